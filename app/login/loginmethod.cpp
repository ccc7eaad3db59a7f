/*
 * Implements the state every sign-in method shares: each setter stores a value only when it
 * differs, emits its change signal and, for path, network, network status and active, then calls a
 * virtual hook that subclasses override. The default sign-in actions do nothing and report false.
 */
#include "loginmethod.h"

#include "logging.h"
#include "networkstatus.h"

#include <QNetworkAccessManager>

namespace VelmoApp {

LoginMethod::LoginMethod(QObject* parent)
    : QObject(parent)
{
}

LoginMethod::~LoginMethod() = default;

void LoginMethod::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void LoginMethod::setState(LoginState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void LoginMethod::setPath(const QString& path)
{
    if (m_path == path)
        return;
    m_path = path;
    emit pathChanged();
    onPathChanged();
}

void LoginMethod::setNetwork(QNetworkAccessManager* network)
{
    if (m_network == network)
        return;
    m_network = network;
    emit networkChanged();
    onNetworkChanged();
}

void LoginMethod::setCredentials(const QVariantMap& credentials)
{
    if (m_credentials == credentials)
        return;
    m_credentials = credentials;
    emit credentialsChanged();
}

void LoginMethod::setSessionExpired(bool expired)
{
    if (m_sessionExpired == expired)
        return;
    m_sessionExpired = expired;
    emit sessionExpiredChanged();
}

void LoginMethod::setNetworkStatus(Tuvo::MobileComponents::NetworkStatus* status)
{
    if (m_status == status)
        return;
    m_status = status;
    // The API status is taken from the new network status, and becomes null together with it.
    m_apiStatus = status ? status->apiNetworkStatus() : nullptr;
    emit statusChanged();
    onNetworkStatusChanged();
}

void LoginMethod::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    onActiveChanged();
}

bool LoginMethod::isOnline() const
{
    // With no network status set, the method counts as online and tries.
    return !m_status || m_status->isOnline();
}

void LoginMethod::initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    emit initializedChanged();
}

void LoginMethod::activate()
{
    setActive(true);
}

void LoginMethod::deactivate()
{
    setActive(false);
}

bool LoginMethod::isLoggedIn() const
{
    // A busy method is not logged in, even with a cached or validated state.
    return !m_busy && (m_state == Cached || m_state == Validated);
}

bool LoginMethod::login(const QVariantMap&)
{
    // The base has no way to sign in; subclasses provide it.
    return false;
}

bool LoginMethod::logout()
{
    return false;
}

void LoginMethod::update()
{
}

bool LoginMethod::loadUser()
{
    return false;
}

bool LoginMethod::saveUser()
{
    return false;
}

bool LoginMethod::clearUser()
{
    return false;
}

void LoginMethod::requestVelmoRuntimeAccessToken()
{
}

void LoginMethod::onActiveChanged()
{
}

void LoginMethod::onPathChanged()
{
}

void LoginMethod::onNetworkStatusChanged()
{
    // Given a network status that says online while only a cached sign-in exists, sign in again
    // with no data so the cached one gets validated.
    if (m_status && m_status->isOnline() && m_state == Cached)
        login(QVariantMap());
}

void LoginMethod::onNetworkChanged()
{
}

void LoginMethod::clearError()
{
    setError(0, 0);
}

void LoginMethod::setError(int error, int code)
{
    if (m_error != error) {
        m_error = error;
        emit errorChanged();
    }
    if (m_errorCode != code) {
        m_errorCode = code;
        emit errorCodeChanged();
    }
    // Clearing with (0, 0) updates the properties but logs nothing and emits no error signal; a
    // non-zero pair also emits error with this method's id.
    if (error != 0 || code != 0) {
        qCWarning(lcLogin).noquote() << metaObject()->className() << "error" << error << code;
        emit this->error(m_id, error, code);
    }
}

} // namespace VelmoApp
