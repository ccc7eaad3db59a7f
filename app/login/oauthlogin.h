#pragma once

#include "loginmethod.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QOAuth2AuthorizationCodeFlow>
#include <QUrl>

class QRandomGenerator;

namespace SimpleNet {
class Request;
}

namespace VelmoApp {

class OAuthGlobalRequestHandler;
class OAuthLoginReplyFactory;
class OAuthPermissionErrorHandler;
class OAuthRequestSettings;
class OAuthTokenNetwork;
class OAuthValidateRequest;

// The OAuth client of the login. Qt leaves it in a waiting status when a token request
// fails; the login puts it back so that the next sign-in or refresh is accepted.
class OAuthClient : public QOAuth2AuthorizationCodeFlow
{
    Q_OBJECT

public:
    explicit OAuthClient(QObject* parent = nullptr);

    void resetStatus();
};

// Sign-in with the publisher's identity server: authorization code flow with PKCE and a
// loopback redirect, the user read from the identity token, and the tokens kept in the
// encrypted user file so that the next start signs in at once.
class OAuthLogin : public LoginMethod
{
    Q_OBJECT
    Q_PROPERTY(QOAuth2AuthorizationCodeFlow* auth READ auth CONSTANT)
    Q_PROPERTY(VelmoApp::OAuthLoginReplyFactory* factory READ factory CONSTANT)
    Q_PROPERTY(VelmoApp::OAuthGlobalRequestHandler* handler READ handler CONSTANT)
    // The page that ends the web session of the sign-in page (shown by the login view).
    Q_PROPERTY(QUrl ssoLogoutUrl READ ssoLogoutUrl CONSTANT)

public:
    static const QString clientIdentifier;
    static const QString codeVerifierAlphabet;
    static constexpr int codeVerifierLength = 96;
    // How long a sign-in request (token, check, logout) may go without an answer.
    static constexpr int requestTimeoutMs = 30000;

    // The identity server, SSO address and user agent come from the application settings.
    explicit OAuthLogin(QObject* parent = nullptr);
    ~OAuthLogin() override;

    QOAuth2AuthorizationCodeFlow* auth() const { return m_auth; }
    OAuthLoginReplyFactory* factory() const { return m_factory; }
    OAuthGlobalRequestHandler* handler() const { return m_handler; }
    OAuthPermissionErrorHandler* permissionHandler() const { return m_permissionHandler; }
    OAuthRequestSettings* requestSettings() const { return m_requestSettings; }
    QUrl identityServerUrl() const { return m_identityUrl; }
    QUrl ssoLogoutUrl() const { return m_ssoLogoutUrl; }
    quint16 port() const { return m_port; }
    QString codeChallenge() const { return m_codeChallenge; }
    QString codeVerifier() const { return m_codeVerifier; }
    int requestTimeout() const { return m_requestTimeoutMs; }
    void setRequestTimeout(int milliseconds);

    // The character a 32-bit random value picks from the verifier alphabet.
    static QChar codeVerifierCharacter(quint32 random);
    // Base64url (no padding) of the SHA-256 digest of the verifier.
    static QString codeChallengeFor(const QString& verifier);
    // The claims of a JWT; the signature is not checked. Empty when it cannot be read.
    static QJsonObject decodeToken(const QString& token);

    QUrl endpoint(const QString& name) const;

public slots:
    bool login(const QVariantMap& data = QVariantMap()) override;
    bool logout() override;
    void update() override;
    bool loadUser() override;
    bool saveUser() override;
    bool clearUser() override;
    void requestVelmoRuntimeAccessToken() override;

protected slots:
    void onNetworkStatusChanged() override;
    virtual void setUserFileError(int error, int code);
    virtual void setServerError(int error, int code);

private:
    void modifyParameters(QAbstractOAuth::Stage stage, QVariantMap* parameters);
    void newCodeVerifier();
    void onGranted();
    void onServerError(const QString& error, const QString& description, const QUrl& uri);
    void onTokenChanged(const QString& token);
    void onOnlineChanged(bool online);
    void onTokenRequestRefused(const QString& error, const QString& description);
    void onTokenRequestFailed(int networkError);
    void onAuthorizationFailed(const QString& error, const QString& description);
    void endTokenRequest(const QString& runtimeStatus);
    void keepSignInAfterFailure();
    void endExpiredSignIn(const QString& reason);
    void answerRuntimeToken(const QString& token, const QString& status);
    void forgetAuthorizationState();
    void revoke(const QString& accessToken, const QString& refreshToken);
    void limitTime(SimpleNet::Request* request);
    bool loadUserFromTokens();
    bool loadUserFromToken(const QString& token);
    bool openListener(quint16 port);
    // Opens the listener and shows the sign-in page: a new grant always needs both.
    bool startAuthorization();
    void validate();
    bool isServerKnown() const;
    QNetworkAccessManager* requestNetwork() const;

    QUrl m_identityUrl;
    QUrl m_ssoLogoutUrl;
    QString m_userAgent;
    quint16 m_port = 0;
    OAuthClient* m_auth = nullptr;
    OAuthTokenNetwork* m_tokenNetwork = nullptr;
    OAuthRequestSettings* m_requestSettings = nullptr;
    OAuthLoginReplyFactory* m_factory = nullptr;
    OAuthGlobalRequestHandler* m_handler = nullptr;
    OAuthPermissionErrorHandler* m_permissionHandler = nullptr;
    QMetaObject::Connection m_pendingContinuation;
    QMetaObject::Connection m_onlineConnection;
    QRandomGenerator* m_random = nullptr;
    QString m_codeVerifier;
    QString m_codeChallenge;
    bool m_runtimeTokenPending = false;
    // A sign-in page is out and its callback not yet in: another login() leaves it be.
    bool m_authorizationOpen = false;
    int m_requestTimeoutMs = requestTimeoutMs;
    // Counts sign-outs: an answer that arrives for an earlier sign-in is dropped.
    quint64 m_session = 0;
    // The user file is being read (decrypting, events go on); the sign-in it was read for.
    bool m_readingUser = false;
    quint64 m_readingSession = 0;
    QPointer<OAuthValidateRequest> m_validation;
};

} // namespace VelmoApp
