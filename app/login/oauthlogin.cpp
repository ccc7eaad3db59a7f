#include "oauthlogin.h"

#include "applicationsettings.h"
#include "errorcatalogue.h"
#include "errorhandler.h"
#include "logging.h"
#include "networkstatus.h"
#include "oauthglobalrequesthandler.h"
#include "oauthhttpserverreplyhandler.h"
#include "oauthloginreplyfactory.h"
#include "oauthpermissionerrorhandler.h"
#include "oauthrequestsettings.h"
#include "oauthvalidaterequest.h"
#include "request.h"
#include "startupframelog.h"
#include "user.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTimer>

namespace VelmoApp {

using namespace ErrorCatalogue;

namespace {
const QString realmPath = QStringLiteral("/auth/realms/zmr/protocol/openid-connect/");
} // namespace

// The OAuth client's own manager. Qt's client waits for ever for a token answer; here
// every request it sends has the sign-in time limit, and a sign-out drops the token
// answers still under way so they never reach the client.
class OAuthTokenNetwork : public QNetworkAccessManager
{
public:
    explicit OAuthTokenNetwork(QOAuth2AuthorizationCodeFlow* client)
        : QNetworkAccessManager(client)
        , m_client(client)
    {
    }

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    void dropTokenReplies()
    {
        const QList<QPointer<QNetworkReply>> replies = m_tokenReplies;
        m_tokenReplies.clear();
        for (const QPointer<QNetworkReply>& reply : replies) {
            if (!reply || reply->isFinished())
                continue;
            disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
            reply->abort();
            reply->deleteLater();
        }
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkRequest limited(request);
        limited.setTransferTimeout(m_timeoutMs);
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, limited, data);
        m_tokenReplies.removeAll(nullptr);
        if (reply && m_client && request.url() == m_client->accessTokenUrl())
            m_tokenReplies.append(reply);
        return reply;
    }

private:
    QPointer<QOAuth2AuthorizationCodeFlow> m_client;
    QList<QPointer<QNetworkReply>> m_tokenReplies;
    int m_timeoutMs = OAuthLogin::requestTimeoutMs;
};

OAuthClient::OAuthClient(QObject* parent)
    : QOAuth2AuthorizationCodeFlow(parent)
{
}

void OAuthClient::resetStatus()
{
    if (status() != Status::NotAuthenticated)
        setStatus(Status::NotAuthenticated);
}

const QString OAuthLogin::clientIdentifier = QStringLiteral("dorvenapp");
const QString OAuthLogin::codeVerifierAlphabet =
    QStringLiteral("-ABCDEFGHIJKLMNOPQRSTUVWXYZ.1234567890_abcdefghijklmnopqrstuvwxyz~");

OAuthLogin::OAuthLogin(QObject* parent)
    : LoginMethod(parent)
{
    if (ApplicationSettings* settings = ApplicationSettings::instance()) {
        m_identityUrl = settings->keycloakUrl();
        m_ssoLogoutUrl = settings->ssoUrl();
        m_ssoLogoutUrl.setPath(QStringLiteral("/logout"));
        m_userAgent = settings->userAgent();
    }

    setId(ErrorHandler::newSourceId());
    ErrorHandler::addSource(ErrorCatalogue::oauthLogin(id()));
    if (ErrorHandler* reporter = ErrorHandler::instance())
        connect(this, QOverload<int, int, int>::of(&LoginMethod::error), reporter, &ErrorHandler::handle);

    m_user = new User(this);
    m_preferences = new UserPreferences(this);

    m_auth = new OAuthClient(this);
    m_tokenNetwork = new OAuthTokenNetwork(m_auth);
    m_tokenNetwork->setTimeout(m_requestTimeoutMs);
    m_auth->setNetworkAccessManager(m_tokenNetwork);
    m_auth->setModifyParametersFunction(
        [this](QAbstractOAuth::Stage stage, QVariantMap* parameters) { modifyParameters(stage, parameters); });
    m_auth->setScope(QStringLiteral("offline_access openid"));
    m_auth->setUserAgent(m_userAgent);

    m_requestSettings = new OAuthRequestSettings(m_auth, this);

    m_factory = new OAuthLoginReplyFactory(this);
    m_factory->setAuth(m_auth);
    // The operating system's generator: the verifier is a secret of the sign-in.
    m_random = QRandomGenerator::system();
    newCodeVerifier();
    m_factory->setAuthUrl(endpoint(QStringLiteral("auth")));
    m_factory->setTokenUrl(endpoint(QStringLiteral("token")));
    m_factory->setClientId(clientIdentifier);

    m_permissionHandler = new OAuthPermissionErrorHandler(m_auth, this);
    m_handler = new OAuthGlobalRequestHandler(this);
    m_handler->setSettings(m_requestSettings);
    m_handler->setHandler(m_permissionHandler);

    connect(m_factory, &OAuthLoginReplyFactory::error, this, &OAuthLogin::onTokenRequestFailed);
    connect(m_factory, &OAuthLoginReplyFactory::refused, this, &OAuthLogin::onTokenRequestRefused);
    connect(m_factory, &OAuthLoginReplyFactory::authorizationFailed, this, &OAuthLogin::onAuthorizationFailed);
    connect(m_preferences, &UserPreferences::dirtyChanged, this, [this] {
        if (m_preferences->dirty() && isLoggedIn())
            saveUser();
    });
    connect(m_auth, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl& url) {
        // Holds only public values (state and challenge, no code or verifier).
        qCInfo(lcLogin).noquote() << "OAuthLogin sign-in address" << url.toString(QUrl::FullyEncoded);
        emit browser(url);
    });
    connect(m_auth, &QAbstractOAuth::granted, this, &OAuthLogin::onGranted);
    connect(m_auth, &QAbstractOAuth2::error, this, &OAuthLogin::onServerError);
    connect(m_auth, &QAbstractOAuth::tokenChanged, this, &OAuthLogin::onTokenChanged);
}

OAuthLogin::~OAuthLogin()
{
    disconnect(m_pendingContinuation);
}

void OAuthLogin::setRequestTimeout(int milliseconds)
{
    m_requestTimeoutMs = milliseconds;
    m_tokenNetwork->setTimeout(milliseconds);
}

QUrl OAuthLogin::endpoint(const QString& name) const
{
    QUrl url = m_identityUrl;
    url.setPath(realmPath + name);
    return url;
}

// --- PKCE --------------------------------------------------------------------------------

QChar OAuthLogin::codeVerifierCharacter(quint32 random)
{
    const int index = int((quint64(random) * quint64(codeVerifierAlphabet.size())) >> 32);
    return codeVerifierAlphabet.at(index);
}

QString OAuthLogin::codeChallengeFor(const QString& verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void OAuthLogin::newCodeVerifier()
{
    QString verifier;
    verifier.reserve(codeVerifierLength);
    for (int i = 0; i < codeVerifierLength; ++i)
        verifier.append(codeVerifierCharacter(m_random->generate()));
    m_codeVerifier = verifier;
    m_codeChallenge = codeChallengeFor(verifier);
}

void OAuthLogin::modifyParameters(QAbstractOAuth::Stage stage, QVariantMap* parameters)
{
    if (!parameters)
        return;
    parameters->remove(QStringLiteral("client_secret"));
    switch (stage) {
    case QAbstractOAuth::Stage::RequestingAuthorization:
        newCodeVerifier();
        parameters->insert(QStringLiteral("code_challenge"), m_codeChallenge);
        parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        break;
    case QAbstractOAuth::Stage::RequestingAccessToken:
        if (m_codeVerifier.isEmpty())
            qCWarning(lcLogin) << "OAuthLogin no verifier set";
        parameters->insert(QStringLiteral("code_verifier"), m_codeVerifier);
        break;
    case QAbstractOAuth::Stage::RefreshingAccessToken:
        if (!parameters->contains(QStringLiteral("client_id")))
            parameters->insert(QStringLiteral("client_id"), m_factory->clientId());
        break;
    default:
        break;
    }
}

// --- tokens and user ---------------------------------------------------------------------

QJsonObject OAuthLogin::decodeToken(const QString& token)
{
    if (token.isEmpty()) {
        qCWarning(lcLogin) << "OAuthLogin no token, can't load data";
        return {};
    }
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        qCWarning(lcLogin) << "OAuthLogin token is invalid, can't load data";
        return {};
    }
    const auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray header = QByteArray::fromBase64(parts.at(0).toLatin1(), options);
    const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(), options);
    if (header.isEmpty() || payload.isEmpty()) {
        qCWarning(lcLogin) << "OAuthLogin token-data is invalid, can't load data";
        return {};
    }
    const QJsonObject claims = QJsonDocument::fromJson(payload).object();
    if (claims.isEmpty()) {
        qCWarning(lcLogin) << "OAuthLogin token-payload is invalid, can't load data";
        return {};
    }
    return claims;
}

bool OAuthLogin::loadUserFromToken(const QString& token)
{
    const QJsonObject claims = decodeToken(token);
    if (claims.isEmpty())
        return false;
    m_user->setToken(token);
    m_user->setData(claims);
    m_preferences->fromJson(claims.value(QLatin1String("preferences")).toObject());
    return m_user->hasUserId();
}

bool OAuthLogin::loadUserFromTokens()
{
    if (!m_auth) {
        qCWarning(lcLogin) << "OAuthLogin no oauth client, can't load user";
        return false;
    }
    const QVariantMap tokens = m_factory->tokens();
    if (tokens.isEmpty()) {
        qCWarning(lcLogin) << "OAuthLogin tokens are empty";
        return false;
    }
    setCredentials(tokens);
    QString identity = tokens.value(QStringLiteral("id_token")).toString();
    // A refresh answer need not repeat the identity token; the user stays who it was.
    if (identity.isEmpty())
        identity = m_user->token();
    return loadUserFromToken(identity);
}

bool OAuthLogin::loadUser()
{
    if (busy()) {
        qCWarning(lcLogin) << "OAuthLogin already busy";
        return false;
    }
    if (m_readingUser) {
        qCInfo(lcLogin) << "OAuthLogin already reading the user file";
        return false;
    }
    if (!QFile::exists(path())) {
        qCInfo(lcLogin) << "OAuthLogin user file not found" << path();
        return false;
    }
    clearError();
    setStateSilently(Unknown);
    // Decrypting processes events: a sign-out may run meanwhile, and then it wins.
    const quint64 session = m_session;
    m_readingUser = true;
    m_readingSession = session;
    logStartupPhase("reading the user file");
    const QJsonObject stored = ApplicationSettings::readJsonObjectFile(path(), true);
    logStartupPhase("user file read");
    m_readingUser = false;
    if (session != m_session) {
        qCInfo(lcLogin) << "OAuthLogin signed out while the user file was read";
        return false;
    }
    if (stored.isEmpty()) {
        qCWarning(lcLogin) << "OAuthLogin cached user is invalid";
        return false;
    }
    const QString token = stored.value(QLatin1String("token")).toString();
    if (token.isEmpty()) {
        qCWarning(lcLogin) << "OAuthLogin cached token is invalid";
        return false;
    }
    // Without it the sign-in can never be renewed: as good as no stored sign-in.
    const QString refreshToken = stored.value(QLatin1String("refreshtoken")).toString();
    if (refreshToken.isEmpty()) {
        qCWarning(lcLogin) << "OAuthLogin cached refresh token is invalid";
        return false;
    }
    m_auth->setToken(token);
    const QString userToken = stored.value(QLatin1String("usertoken")).toString();
    if (userToken.isEmpty()) {
        qCWarning(lcLogin) << "OAuthLogin user token is invalid";
        return false;
    }
    if (!loadUserFromToken(userToken)) {
        setUserFileError(OAuthLoadUserError, 2);
        return false;
    }
    m_auth->setRefreshToken(refreshToken);
    m_preferences->fromJson(stored.value(QLatin1String("preferences")).toObject());
    setSessionExpired(false);

    if (networkStatus() && isOnline() && isServerKnown()) {
        qCInfo(lcLogin) << "OAuthLogin signing in from the user file with a token refresh";
        // The user becomes Validated through the grant.
        m_auth->refreshAccessToken();
        return true;
    }
    if (m_user->hasUserId()) {
        qCInfo(lcLogin) << "OAuthLogin signed in from the user file, not yet checked";
        setState(Cached);
        emit loggedIn();
    }
    return true;
}

bool OAuthLogin::saveUser()
{
    if (!isLoggedIn())
        return false;
    clearError();
    QJsonObject object;
    object.insert(QStringLiteral("preferences"), m_preferences->toJson(QJsonObject()));
    m_preferences->setDirty(false);
    object.insert(QStringLiteral("token"), m_auth->token());
    object.insert(QStringLiteral("refreshtoken"), m_auth->refreshToken());
    object.insert(QStringLiteral("usertoken"), m_user->token());
    if (!ApplicationSettings::writeJsonFile(path(), object, true)) {
        setUserFileError(OAuthSaveUserError, 2);
        return false;
    }
    qCInfo(lcLogin) << "OAuthLogin saved the user file" << path();
    return true;
}

bool OAuthLogin::clearUser()
{
    // Nothing of this sign-in may come back: answers still under way are dropped.
    ++m_session;
    m_authorizationOpen = false;
    forgetAuthorizationState();
    m_factory->listener()->close();
    m_tokenNetwork->dropTokenReplies();
    disconnect(m_pendingContinuation);
    m_pendingContinuation = {};
    if (m_validation) {
        disconnect(m_validation, nullptr, this, nullptr);
        m_validation->abort();
        m_validation->deleteLater();
    }
    setBusy(false);
    m_auth->setToken(QString());
    m_auth->setRefreshToken(QString());
    // Back to the start, so the next authorization's callback is accepted.
    m_auth->resetStatus();
    endTokenRequest(QStringLiteral("401"));
    m_factory->setTokens(QVariantMap());
    setCredentials(QVariantMap());
    m_user->clear();
    m_preferences->reset();
    // Also drops a save of the user file that is still encrypting.
    if (!path().isEmpty() && !ApplicationSettings::removeJsonFile(path()))
        qCWarning(lcLogin) << "OAuthLogin could not remove the user file" << path();
    setState(Invalid);
    emit browser(m_ssoLogoutUrl);
    emit loggedOut();
    return true;
}

// --- sign-in -----------------------------------------------------------------------------

bool OAuthLogin::openListener(quint16 port)
{
    SimpleNet::OAuthHttpServerReplyHandler* listener = m_factory->listener();
    if (listener->isListening())
        return true;
    if (!listener->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        setServerError(OAuthHttpServerError, 1);
        return false;
    }
    if (!listener->isListening()) {
        setServerError(OAuthHttpServerError, 2);
        return false;
    }
    return true;
}

bool OAuthLogin::login(const QVariantMap&)
{
    if (busy())
        return false;
    // The pages ask again while the user file is being read: that read signs in.
    if (m_readingUser && m_readingSession == m_session)
        return true;
    if (loadUser())
        return true;
    if (networkStatus() && !isOnline()) {
        setBusy(false);
        return false;
    }
    // The pages ask again on every change of the network or the page stack; a new
    // authorization would reload the sign-in page and throw away what the user typed.
    if (m_authorizationOpen && m_factory->listener()->isListening()) {
        qCInfo(lcLogin) << "OAuthLogin sign-in page already open";
        return true;
    }
    return startAuthorization();
}

bool OAuthLogin::startAuthorization()
{
    if (!openListener(0))
        return false;
    // A failed earlier attempt may have left the client waiting for its answer.
    m_auth->resetStatus();
    // Qt keeps one state for the client's life; each authorization gets its own.
    QByteArray state(12, Qt::Uninitialized);
    m_random->fillRange(reinterpret_cast<quint32*>(state.data()), state.size() / int(sizeof(quint32)));
    m_auth->setState(QString::fromLatin1(state.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    // Qt takes over the scope of every token answer; a refresh answered with "openid"
    // alone would make the next sign-in ask for no refresh token, and the day after
    // there would be no start from the file.
    m_auth->setScope(QStringLiteral("offline_access openid"));
    m_auth->grant();
    m_authorizationOpen = true;
    m_port = m_factory->listener()->port();
    qCInfo(lcLogin) << "OAuthLogin authorization started on port" << m_port;
    return true;
}

void OAuthLogin::onGranted()
{
    if (m_pendingContinuation) {
        disconnect(m_pendingContinuation);
        m_pendingContinuation = {};
        qCInfo(lcLogin) << "OAuthLogin continue login";
    }
    if (busy()) {
        qCInfo(lcLogin) << "OAuthLogin already busy \u2013 waiting";
        m_pendingContinuation = connect(this, &LoginMethod::busyChanged, this, &OAuthLogin::onGranted);
        return;
    }
    if (!loadUserFromTokens()) {
        logout();
        return;
    }
    qCInfo(lcLogin) << "OAuthLogin granted";
    m_authorizationOpen = false;
    // The callback that brought this sign-in is spent: no other may use its state.
    forgetAuthorizationState();
    setSessionExpired(false);
    setState(Validated);
    if (!m_runtimeTokenPending)
        emit loggedIn();
    if (!saveUser())
        qCWarning(lcLogin) << "OAuthLogin couldn't save user!";
    SimpleNet::OAuthHttpServerReplyHandler* listener = m_factory->listener();
    listener->close();
    if (listener->isListening())
        setServerError(OAuthHttpServerError, 3);
    answerRuntimeToken(credentials().value(QStringLiteral("access_token")).toString(), QStringLiteral("200 OK"));
}

void OAuthLogin::onServerError(const QString& error, const QString& description, const QUrl& uri)
{
    answerRuntimeToken(QString(), error);
    qCWarning(lcLogin) << "OAuthLogin error:" << error << description << uri;
    setServerError(OAuthHttpServerError, 0);
}

void OAuthLogin::onTokenRequestRefused(const QString& error, const QString& description)
{
    const int httpStatus = m_factory->listener()->lastStatusCode();
    qCWarning(lcLogin) << "OAuthLogin error:" << httpStatus << error << description;
    const bool codeExchange = m_auth->status() == QAbstractOAuth::Status::TemporaryCredentialsReceived;
    // Qt would keep waiting for this answer; free the client for the next attempt.
    m_auth->resetStatus();
    endTokenRequest(error);
    if (codeExchange) {
        // The code is spent; only a new sign-in page can bring another.
        setServerError(OAuthHttpServerError, 0);
        forgetAuthorizationState();
        startAuthorization();
        return;
    }
    // Only the grant itself refused ends the stored sign-in. Anything else (a client or
    // request the server does not take today, a gateway's error page, an error inside a
    // success) says nothing about this user: one such mistake must not sign out a school.
    if (error == QLatin1String("invalid_grant") && (httpStatus == 400 || httpStatus == 401)) {
        endExpiredSignIn(error);
        return;
    }
    qCWarning(lcLogin) << "OAuthLogin token refresh failed, staying signed in:" << httpStatus << error;
    keepSignInAfterFailure();
}

void OAuthLogin::onTokenRequestFailed(int networkError)
{
    qCWarning(lcLogin) << "OAuthLogin reply error:" << networkError;
    const bool codeExchange = m_auth->status() == QAbstractOAuth::Status::TemporaryCredentialsReceived;
    m_auth->resetStatus();
    QString status;
    const int httpStatus = m_factory->listener()->lastStatusCode();
    if (networkError == QNetworkReply::OperationCanceledError || networkError == QNetworkReply::TimeoutError)
        status = QStringLiteral("408");
    else if (networkError == QNetworkReply::ProtocolFailure)
        status = QStringLiteral("502");
    else
        status = httpStatus >= 400 ? QString::number(httpStatus) : QStringLiteral("503");
    endTokenRequest(status);
    if (codeExchange) {
        // The code is spent; only a new sign-in page can bring another.
        setServerError(OAuthHttpServerError, 0);
        forgetAuthorizationState();
        startAuthorization();
        return;
    }
    keepSignInAfterFailure();
}

// A passing failure says nothing about the sign-in: it stays, from the file if need be,
// and the next online change, refresh or token request tries again.
void OAuthLogin::keepSignInAfterFailure()
{
    if (state() == Unknown && m_user->hasUserId()) {
        qCInfo(lcLogin) << "OAuthLogin signed in from the user file, the server did not renew it";
        setState(Cached);
        emit loggedIn();
    }
}

// The identity server refused the stored sign-in. It ends here and the sign-in page
// comes again with a word that only signing in again is needed; the error code goes to
// the log, not to an error pop-up.
void OAuthLogin::endExpiredSignIn(const QString& reason)
{
    qCWarning(lcLogin).noquote() << "OAuthLogin sign-in expired, error" << OAuthHttpServerError << 0 << reason;
    setSessionExpired(true);
    clearUser();
    // The pages may have asked for the sign-in page already (on loggedOut).
    if (!m_authorizationOpen || !m_factory->listener()->isListening())
        startAuthorization();
}

void OAuthLogin::onAuthorizationFailed(const QString& error, const QString& description)
{
    qCWarning(lcLogin) << "OAuthLogin sign-in page error:" << error << description;
    setServerError(OAuthHttpServerError, 0);
    m_factory->listener()->close();
    m_authorizationOpen = false;
    forgetAuthorizationState();
    // Not left on the waiting page: the sign-in page comes again.
    startAuthorization();
}

// However a token request ended without a token: a waiting product gets its answer and
// requests held for it end.
void OAuthLogin::endTokenRequest(const QString& runtimeStatus)
{
    answerRuntimeToken(QString(), runtimeStatus);
    m_permissionHandler->refreshFailed();
}

void OAuthLogin::answerRuntimeToken(const QString& token, const QString& status)
{
    if (!m_runtimeTokenPending)
        return;
    m_runtimeTokenPending = false;
    emit velmoRuntimeAccessTokenReady(token, status);
}

// The listener takes a callback only with the client's current state; without one it
// takes none.
void OAuthLogin::forgetAuthorizationState()
{
    m_auth->setState(QString());
}

void OAuthLogin::onTokenChanged(const QString& token)
{
    // A cleared token (sign-out) is nothing to check or to save.
    if (token.isEmpty())
        return;
    if (state() == Cached && networkStatus() && isOnline()) {
        validate();
        return;
    }
    if (isLoggedIn())
        saveUser();
}

void OAuthLogin::onNetworkStatusChanged()
{
    disconnect(m_onlineConnection);
    if (networkStatus()) {
        m_onlineConnection = connect(networkStatus(), &Tuvo::MobileComponents::NetworkStatus::onlineChanged, this,
                                     &OAuthLogin::onOnlineChanged);
    }
    LoginMethod::onNetworkStatusChanged();
}

void OAuthLogin::onOnlineChanged(bool online)
{
    // A sign-in page shown while the network went away may be an error page by now.
    if (!online)
        m_authorizationOpen = false;
    if (state() == Cached && online && isOnline())
        m_auth->refreshAccessToken();
}

bool OAuthLogin::isServerKnown() const
{
    return apiNetworkStatus() && apiNetworkStatus()->isKnown();
}

QNetworkAccessManager* OAuthLogin::requestNetwork() const
{
    // Without a manager of its own the login uses its client's.
    return network() ? network() : m_auth->networkAccessManager();
}

// A request that gets no answer in time fails, as a lost connection would.
void OAuthLogin::limitTime(SimpleNet::Request* request)
{
    auto* timer = new QTimer(request);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, request, [request] {
        qCWarning(lcLogin) << "OAuthLogin no answer in time:" << request->url().path();
        request->fail();
    });
    connect(request, &SimpleNet::Request::busyChanged, timer, [this, timer](bool busy) {
        if (busy)
            timer->start(m_requestTimeoutMs);
        else
            timer->stop();
    });
}

void OAuthLogin::validate()
{
    if (!networkStatus() || !apiNetworkStatus() || !isOnline() || !isServerKnown())
        return;
    auto* request = new OAuthValidateRequest(this);
    request->setUrl(endpoint(QStringLiteral("userinfo")));
    request->setNetwork(requestNetwork());
    limitTime(request);
    m_validation = request;
    connect(request, &SimpleNet::Request::done, this, [this, request] {
        setBusy(false);
        if (request->status() == SimpleNet::Request::Finished) {
            setState(Validated);
            emit loggedIn();
            saveUser();
        } else if (!request->secondAttempt()) {
            request->reset();
            request->setSecondAttempt(true);
            if (request->request()) {
                setBusy(true);
                return;
            }
            qCWarning(lcLogin) << "OAuthLogin token check could not be sent again";
        } else if (request->statusCode() == 401 && m_auth->status() == QAbstractOAuth::Status::Granted) {
            // The server refuses a token it has just granted: the sign-in is dead. (A
            // refresh that failed for a passing reason leaves the 401 too, but proves nothing.)
            endExpiredSignIn(QStringLiteral("token check refused"));
        } else {
            qCWarning(lcLogin) << "OAuthLogin token check failed, staying signed in from the user file:"
                               << request->networkError() << request->statusCode();
        }
        request->deleteLater();
    });
    if (!request->request()) {
        // Nothing the server said: the user stays signed in from the file.
        qCWarning(lcLogin) << "OAuthLogin token check could not be sent";
        delete request;
        return;
    }
    setBusy(true);
}

void OAuthLogin::requestVelmoRuntimeAccessToken()
{
    if (!m_auth || !m_factory)
        return;
    // A product waits for this answer: every path below gives one.
    if (networkStatus() && !isOnline()) {
        emit velmoRuntimeAccessTokenReady(QString(), QStringLiteral("404"));
        return;
    }
    if (m_runtimeTokenPending)
        return; // the answer under way serves this call too
    // Signed in from the file counts too: the refresh brings a current token (and checks
    // the sign-in on the way). A refresh needs no listener.
    const bool signedIn = state() == Validated || state() == Cached;
    if (!signedIn || busy() || m_auth->refreshToken().isEmpty()) {
        emit velmoRuntimeAccessTokenReady(QString(), QStringLiteral("401"));
        return;
    }
    m_runtimeTokenPending = true;
    // A refresh under way (a held request's) brings the token as well.
    if (m_auth->status() != QAbstractOAuth::Status::RefreshingToken)
        m_auth->refreshAccessToken();
}

void OAuthLogin::update()
{
    if (!m_factory || m_port == 0)
        return;
    // Only rebinds a listener that an authorization has open: outside one the listener
    // stays closed.
    SimpleNet::OAuthHttpServerReplyHandler* listener = m_factory->listener();
    if (!listener->isListening())
        return;
    listener->close();
    openListener(m_port);
}

bool OAuthLogin::logout()
{
    if (busy())
        qCCritical(lcLogin) << "OAuthLogin logging out while busy!";
    // Here first: the next person at this computer must find nobody signed in, however
    // long the identity server takes. The server is told afterwards, with copies.
    const QString accessToken = m_auth->token();
    const QString refreshToken = m_auth->refreshToken();
    setSessionExpired(false);
    clearUser();
    if (networkStatus() && isOnline() && !refreshToken.isEmpty())
        revoke(accessToken, refreshToken);
    return true;
}

// Ends the grant at the identity server. Whatever comes back changes nothing here.
void OAuthLogin::revoke(const QString& accessToken, const QString& refreshToken)
{
    auto* request = new SimpleNet::Request(requestNetwork(), this);
    request->setKeepResponse(true);
    request->setType(SimpleNet::Request::Post);
    request->setBearerAuthorization(accessToken);
    request->setUrl(endpoint(QStringLiteral("logout")));
    // Encoded by hand: a form body must not leave "+" or "&" of a value as they are.
    const QByteArray body = "client_id=" + QUrl::toPercentEncoding(m_factory->clientId())
        + "&refresh_token=" + QUrl::toPercentEncoding(refreshToken) + "&token_type_hint=refresh_token";
    limitTime(request);
    connect(request, &SimpleNet::Request::done, this, [request] {
        if (request->status() == SimpleNet::Request::Finished)
            qCInfo(lcLogin) << "OAuthLogin the identity server ended the sign-in";
        else
            qCWarning(lcLogin) << "OAuthLogin the identity server did not confirm the sign-out:"
                               << request->networkError() << request->statusCode();
        request->deleteLater();
    });
    if (!request->post(body, QStringLiteral("application/x-www-form-urlencoded"))) {
        qCWarning(lcLogin) << "OAuthLogin sign-out could not be sent to the identity server";
        delete request;
    }
}

void OAuthLogin::setUserFileError(int error, int code)
{
    setError(error, code);
}

void OAuthLogin::setServerError(int error, int code)
{
    setError(error, code);
}

} // namespace VelmoApp
