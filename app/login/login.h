/*
 * Declares the Login singleton QML uses: it holds a guarded pointer to the active LoginMethod, the
 * network manager handed to methods that have none, and the connections that forward the method's
 * signals as its own. Its properties mirror the method's properties of the same names, so QML
 * binds once to Login and keeps working when the active method changes.
 */
#pragma once

#include "loginmethod.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QNetworkAccessManager;

namespace VelmoApp {

// What QML sees as the singleton Login: everything goes to the active login method.
class Login : public QObject
{
    Q_OBJECT
    Q_PROPERTY(VelmoApp::LoginMethod* active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(uint error READ error NOTIFY errorChanged)
    Q_PROPERTY(int errorCode READ errorCode NOTIFY errorCodeChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY stateChanged)
    Q_PROPERTY(VelmoApp::User* user READ user NOTIFY userChanged)
    Q_PROPERTY(VelmoApp::UserPreferences* preferences READ preferences NOTIFY preferencesChanged)
    Q_PROPERTY(QVariantMap credentials READ credentials NOTIFY credentialsChanged)
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged)

public:
    explicit Login(QObject* parent = nullptr);
    ~Login() override;

    static Login* instance();

    // Null when no method is set or the method was destroyed, since the pointer is guarded.
    LoginMethod* active() const { return m_active; }
    void setActive(LoginMethod* method);
    QNetworkAccessManager* network() const { return m_network; }
    // Only affects methods activated later; the active one keeps the manager it has.
    void setNetwork(QNetworkAccessManager* network) { m_network = network; }

    bool ready() const;
    bool busy() const;
    int state() const;
    uint error() const;
    int errorCode() const;
    bool isLoggedIn() const;
    User* user() const;
    UserPreferences* preferences() const;
    QVariantMap credentials() const;
    bool sessionExpired() const;

    // For the product manager.
    QString token() const;
    QString userId() const;
    bool hasUser() const;

    Q_INVOKABLE bool login(const QVariantMap& data = QVariantMap());
    Q_INVOKABLE bool logout();
    Q_INVOKABLE void update();
    Q_INVOKABLE void requestVelmoRuntimeAccessToken();

signals:
    void activeChanged();
    void readyChanged();
    void busyChanged();
    void stateChanged();
    void errorChanged();
    void errorCodeChanged();
    void userChanged();
    void preferencesChanged();
    void credentialsChanged();
    void sessionExpiredChanged();
    void error(int error, int errorCode);
    void loggedIn();
    void loggedOut();
    void browser(const QUrl& url);

private:
    // A QPointer, so a destroyed method reads as no active method rather than a dangling pointer.
    QPointer<LoginMethod> m_active;
    QPointer<QNetworkAccessManager> m_network;
    // Exactly the connections made by the last setActive, undone before the next method is wired.
    QList<QMetaObject::Connection> m_connections;
    // Set by the first constructed Login and cleared by its destructor.
    static Login* s_instance;
};

} // namespace VelmoApp
