/*
 * Declares the base class of the sign-in methods: the state, busy flag, errors, path, network
 * manager and network status they share, with a change signal for each. Subclasses do the sign-in
 * work by overriding the virtual slots, and react to new settings through the on...Changed hooks
 * that the setters call after emitting. Login drives a method through initialize, activate and
 * deactivate. The user and preferences objects are protected pointers that subclasses set.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include "networkstatus.h"

#include <QNetworkAccessManager>

namespace VelmoApp {

class User;
class UserPreferences;

// Base of the ways to sign in: state, errors and the signed-in user.
class LoginMethod : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(VelmoApp::LoginMethod::LoginState state READ state NOTIFY stateChanged)
    Q_PROPERTY(int error READ error NOTIFY errorChanged)
    Q_PROPERTY(int errorCode READ errorCode NOTIFY errorCodeChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY stateChanged)
    Q_PROPERTY(VelmoApp::User* user READ user NOTIFY userChanged)
    Q_PROPERTY(VelmoApp::UserPreferences* preferences READ preferences NOTIFY preferencesChanged)
    Q_PROPERTY(QVariantMap credentials READ credentials NOTIFY credentialsChanged)
    // The identity server ended the stored sign-in: the sign-in page says so.
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY sessionExpiredChanged)

public:
    // Cached and Validated both count as logged in; a Cached state is signed in again once a
    // network status that says online is set.
    enum LoginState { Unknown = 0, Invalid = 1, Cached = 2, Validated = 3 };
    Q_ENUM(LoginState)

    enum LoginError {
        NoError = 0,
        UnknownError = 1,
        AppError = 2,
        ApiError = 4,
        NetworkError = 8,
        RequestError = 16,
        UserError = 32,
        CustomError = 64
    };
    Q_DECLARE_FLAGS(LoginErrors, LoginError)
    Q_FLAG(LoginErrors)

    explicit LoginMethod(QObject* parent = nullptr);
    ~LoginMethod() override;

    // Set by the first initialize and never reset.
    bool initialized() const { return m_initialized; }
    bool ready() const { return m_ready; }
    bool busy() const { return m_busy; }
    bool active() const { return m_active; }
    LoginState state() const { return m_state; }
    // Sent with each error signal so a listener can tell methods apart; 0 until a subclass calls
    // setId.
    int id() const { return m_id; }
    int error() const { return m_error; }
    int errorCode() const { return m_errorCode; }
    QString path() const { return m_path; }
    Tuvo::MobileComponents::NetworkStatus* networkStatus() const { return m_status; }
    // Follows networkStatus(): setNetworkStatus sets and clears both together.
    Tuvo::MobileComponents::ApiNetworkStatus* apiNetworkStatus() const { return m_apiStatus; }
    QNetworkAccessManager* network() const { return m_network; }
    User* user() const { return m_user; }
    UserPreferences* preferences() const { return m_preferences; }
    QVariantMap credentials() const { return m_credentials; }
    bool sessionExpired() const { return m_sessionExpired; }

    void setBusy(bool busy);
    void setState(LoginState state);
    void setPath(const QString& path);
    void setNetwork(QNetworkAccessManager* network);
    void setCredentials(const QVariantMap& credentials);
    void setNetworkStatus(Tuvo::MobileComponents::NetworkStatus* status);
    void setSessionExpired(bool expired);

signals:
    void initializedChanged();
    void readyChanged();
    void busyChanged();
    void activeChanged();
    void stateChanged();
    void errorChanged();
    void errorCodeChanged();
    void pathChanged();
    void statusChanged();
    void networkChanged();
    void userChanged();
    void preferencesChanged();
    void credentialsChanged();
    void error(int id, int error, int code);
    void loggedIn();
    void loggedOut();
    void browser(const QUrl& url);
    void velmoRuntimeAccessTokenReady(const QString& token, const QString& status);
    void sessionExpiredChanged();

public slots:
    virtual void initialize();
    virtual void activate();
    virtual void deactivate();
    // Virtual so a method can judge its own state; the base needs not busy and a state of Cached
    // or Validated.
    virtual bool isLoggedIn() const;
    virtual bool login(const QVariantMap& data = QVariantMap());
    virtual bool logout();
    virtual void update();
    virtual bool loadUser();
    virtual bool saveUser();
    virtual bool clearUser();
    virtual void requestVelmoRuntimeAccessToken();

protected slots:
    virtual void onActiveChanged();
    virtual void onPathChanged();
    virtual void onNetworkStatusChanged();
    virtual void onNetworkChanged();
    virtual void clearError();
    // Virtual so subclasses can extend it; clearError goes through it too.
    virtual void setError(int error, int code);

protected:
    void setActive(bool active);
    void setId(int id) { m_id = id; }
    // Without the change signal (used while a stored user is read again).
    void setStateSilently(LoginState state) { m_state = state; }
    // Whether the network status says we are online; without one we try.
    bool isOnline() const;

    // Left null by the base; subclasses create and set them, and Login hands them out as its user
    // and preferences.
    User* m_user = nullptr;
    UserPreferences* m_preferences = nullptr;

private:
    bool m_initialized = false;
    bool m_ready = false;
    bool m_busy = false;
    bool m_active = false;
    LoginState m_state = Unknown;
    int m_id = 0;
    int m_error = 0;
    int m_errorCode = 0;
    QString m_path;
    // Guarded, so a destroyed status object reads as none and isOnline() then returns true.
    QPointer<Tuvo::MobileComponents::NetworkStatus> m_status;
    QPointer<Tuvo::MobileComponents::ApiNetworkStatus> m_apiStatus;
    // Guarded like the status: a destroyed manager reads as null.
    QPointer<QNetworkAccessManager> m_network;
    QVariantMap m_credentials;
    bool m_sessionExpired = false;
};

} // namespace VelmoApp

Q_DECLARE_OPERATORS_FOR_FLAGS(VelmoApp::LoginMethod::LoginErrors)
