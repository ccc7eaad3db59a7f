/*
 * Forwards every property, signal and call of QML's Login to whichever LoginMethod is active.
 * setActive rewires the forwarding connections, deactivates the old method, then prepares and
 * activates the new one; each getter returns a neutral value (false, 0, null or empty) while no
 * method is active.
 */
#include "login.h"

#include "user.h"

namespace VelmoApp {

Login* Login::s_instance = nullptr;

Login::Login(QObject* parent)
    : QObject(parent)
{
    // The first Login constructed becomes the instance; later ones do not replace it.
    if (!s_instance)
        s_instance = this;
}

Login::~Login()
{
    // Only the instance clears the pointer, so destroying another Login leaves instance() intact.
    if (s_instance == this)
        s_instance = nullptr;
}

Login* Login::instance()
{
    return s_instance;
}

void Login::setActive(LoginMethod* method)
{
    if (m_active == method)
        return;
    // Disconnected before the old method is deactivated, so nothing it emits while deactivating
    // reaches Login's listeners.
    for (const QMetaObject::Connection& connection : qAsConst(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_active)
        m_active->deactivate();
    m_active = method;
    if (method) {
        // The connections are stored so the next switch can undo exactly these; the error forward
        // drops the method's id and passes on only error and code.
        m_connections << connect(method, &LoginMethod::readyChanged, this, &Login::readyChanged)
                      << connect(method, &LoginMethod::busyChanged, this, &Login::busyChanged)
                      << connect(method, &LoginMethod::stateChanged, this, &Login::stateChanged)
                      << connect(method, &LoginMethod::errorChanged, this, &Login::errorChanged)
                      << connect(method, &LoginMethod::errorCodeChanged, this, &Login::errorCodeChanged)
                      << connect(method, &LoginMethod::userChanged, this, &Login::userChanged)
                      << connect(method, &LoginMethod::preferencesChanged, this, &Login::preferencesChanged)
                      << connect(method, &LoginMethod::credentialsChanged, this, &Login::credentialsChanged)
                      << connect(method, &LoginMethod::sessionExpiredChanged, this, &Login::sessionExpiredChanged)
                      << connect(method, &LoginMethod::loggedIn, this, &Login::loggedIn)
                      << connect(method, &LoginMethod::loggedOut, this, &Login::loggedOut)
                      << connect(method, &LoginMethod::browser, this, &Login::browser)
                      << connect(method, QOverload<int, int, int>::of(&LoginMethod::error), this,
                                 [this](int, int error, int code) { emit this->error(error, code); });
        // A method without its own network manager gets Login's; one it already has is kept.
        if (!method->network() && m_network)
            method->setNetwork(m_network);
        // initialize runs once per method, however often the method becomes active again.
        if (!method->initialized())
            method->initialize();
        method->activate();
    }
    // Every forwarded value may read differently after the switch, so listeners are told to read
    // them again.
    emit activeChanged();
    emit readyChanged();
    emit busyChanged();
    emit stateChanged();
    emit errorChanged();
    emit errorCodeChanged();
    emit sessionExpiredChanged();
}

bool Login::ready() const
{
    return m_active && m_active->ready();
}

bool Login::busy() const
{
    return m_active && m_active->busy();
}

int Login::state() const
{
    return m_active ? int(m_active->state()) : 0;
}

uint Login::error() const
{
    return m_active ? uint(m_active->error()) : 0;
}

int Login::errorCode() const
{
    return m_active ? m_active->errorCode() : 0;
}

bool Login::isLoggedIn() const
{
    return m_active && m_active->isLoggedIn();
}

User* Login::user() const
{
    return m_active ? m_active->user() : nullptr;
}

UserPreferences* Login::preferences() const
{
    return m_active ? m_active->preferences() : nullptr;
}

QVariantMap Login::credentials() const
{
    return m_active ? m_active->credentials() : QVariantMap();
}

bool Login::sessionExpired() const
{
    return m_active && m_active->sessionExpired();
}

QString Login::token() const
{
    User* current = user();
    return current ? current->token() : QString();
}

QString Login::userId() const
{
    User* current = user();
    return current ? current->userId() : QString();
}

bool Login::hasUser() const
{
    User* current = user();
    // A user object with an empty id counts as no user.
    return current && !current->userId().isEmpty();
}

bool Login::login(const QVariantMap& data)
{
    // False without an active method, so a call before setActive does nothing.
    return m_active && m_active->login(data);
}

bool Login::logout()
{
    return m_active && m_active->logout();
}

void Login::update()
{
    if (m_active)
        m_active->update();
}

void Login::requestVelmoRuntimeAccessToken()
{
    if (m_active)
        m_active->requestVelmoRuntimeAccessToken();
}

} // namespace VelmoApp
