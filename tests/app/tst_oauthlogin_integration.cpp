// Sign-in against the real identity server of the local publisher services: the test
// plays the login web view (it follows the address of browser(url), fills in the
// sign-in form and lands on the program's loopback listener).

#include "applicationsettings.h"
#include "errorhandler.h"
#include "login/oauthlogin.h"
#include "login/oauthloginreplyfactory.h"
#include "login/oauthpermissionerrorhandler.h"
#include "login/user.h"
#include "networkstatus.h"
#include "oauthhttpserverreplyhandler.h"
#include "request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include "signinbrowser.h"

using namespace VelmoApp;
using Tuvo::MobileComponents::NetworkStatus;

using Visit = VelmoTest::SignInBrowser::Visit;

// The slots run in declaration order, which is QtTest's rule, and they share one OAuthLogin, one
// sign-in browser and one stored user file. Each test therefore starts from the state the previous
// one left: signed in after the first, signed out after logoutRevokesTheGrant, and so on. Most
// slots check that this state holds before they start.
class TestOAuthLoginIntegration : public QObject
{
    Q_OBJECT

private slots:
    // Installs the log capture before anything else logs. It reads the services' base address from
    // the fixture's urls.json, checks that the deployment settings point at the same server, marks
    // the network as up and clears any fault switches left on the server.
    void initTestCase();
    void wrongPasswordThenSignIn();
    void secondStartFromTheFile();
    void expiredTokenIsRefreshedAndRequestReplayed();
    void runtimeTokenAndPassingFailures_data();
    void runtimeTokenAndPassingFailures();
    void onlyARealRefusalEndsTheSignIn_data();
    void onlyARealRefusalEndsTheSignIn();
    void refusedRefreshEndsTheSignIn();
    void logoutRevokesTheGrant();
    void answerAfterSignOutIsDropped();
    void signOutWhileTheServerHangs();
    // Last: over everything the run logged.
    void noSecretInAnyLogLine();

private:
    // Every line logged during the run, and every secret the run has seen.
    static void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // Static because the message handler is a plain function with no object to reach; it collects
    // lines from every test until the run ends.
    static QStringList s_log;
    // The handler that was installed before captureMessage; non-debug lines still go to it, so
    // warnings show as usual.
    static QtMessageHandler s_previousHandler;
    // Collects a value that must never appear in the log; empty values and duplicates are skipped.
    void keepSecret(const QString& secret);
    bool signInThrough(const QUrl& address);
    // Signs in through the sign-in page that is open or a new one; true once signed in.
    bool signInAgain();
    QStringList m_secrets;
    QUrl m_signInAddress; // the last sign-in page

    // Blocks until the reply finishes and returns its body; when status is given, the HTTP status
    // code is written there.
    static QByteArray wait(QNetworkReply* reply, int* status = nullptr)
    {
        return VelmoTest::SignInBrowser::wait(reply, status);
    }
    // Submits the sign-in form at the address. The authorization code in the query of the address
    // the browser was sent on to is kept as a secret. When the form refuses, leftTo is empty, its
    // code is empty and keepSecret drops it.
    Visit signIn(const QUrl& address, const QString& email, const QString& password)
    {
        const Visit visit = m_browser->submit(address, email, password);
        keepSecret(QUrlQuery(visit.leftTo).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
        return visit;
    }
    // Every instance gets the same user file, network manager and network status, so a new
    // instance picks up what an earlier one stored.
    OAuthLogin* newLogin();
    // Posts JSON to one of the server's admin paths; true only for a 200 answer.
    bool admin(const QByteArray& path, const QByteArray& json);
    // The services' answer to a request that carries this access token (401 once it expired).
    int statusWithToken(const QString& token);
    // Fault switches still waiting to be used.
    int faultsLeft();
    // A request of the sign-in (token endpoint and the like) still under way.
    bool loginRequestRunning() const;
    QUrl endpoint(const QString& path) const { return QUrl(m_base + path); }

    // Directory named by VELMO_DEVSERVICES_STATE; it holds urls.json and deployment.json.
    QString m_state;
    QString m_base;
    // Removed with the test object; the user file lives inside it, so separate runs never see each
    // other's stored sign-in.
    QTemporaryDir m_dir;
    QString m_userFile;
    // Shared by the test's own requests, the login and the SimpleNet requests.
    QNetworkAccessManager m_network;
    // Created by wrongPasswordThenSignIn, the first test; later tests rely on it being there.
    VelmoTest::SignInBrowser* m_browser = nullptr;
    ErrorHandler* m_errors = nullptr;
    ApplicationSettings* m_settings = nullptr;
    NetworkStatus* m_status = nullptr;
    OAuthLogin* m_login = nullptr;
};

QStringList TestOAuthLoginIntegration::s_log;
QtMessageHandler TestOAuthLoginIntegration::s_previousHandler = nullptr;

void TestOAuthLoginIntegration::captureMessage(QtMsgType type, const QMessageLogContext& context,
                                               const QString& message)
{
    s_log.append(QString::fromLatin1(context.category ? context.category : "default") + QLatin1String(": ") + message);
    // Debug lines are only kept, the rest shows as usual.
    if (type != QtDebugMsg && s_previousHandler)
        s_previousHandler(type, context, message);
}

void TestOAuthLoginIntegration::keepSecret(const QString& secret)
{
    // An empty value is never a secret and would match every line, so it is never kept.
    if (!secret.isEmpty() && !m_secrets.contains(secret))
        m_secrets.append(secret);
}

void TestOAuthLoginIntegration::initTestCase()
{
    // Every category at every level, Qt's own included.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    // Installed first so that nothing logged later escapes the capture; the return value is the
    // handler that was active before.
    s_previousHandler = qInstallMessageHandler(captureMessage);
    // Makes QStandardPaths use test locations, so the program's settings code does not touch real
    // user data.
    QStandardPaths::setTestModeEnabled(true);
    m_state = qEnvironmentVariable("VELMO_DEVSERVICES_STATE");
    QVERIFY2(!m_state.isEmpty(), "VELMO_DEVSERVICES_STATE is not set; run through CTest with the devservices fixture");
    QFile urls(m_state + "/urls.json");
    QVERIFY(urls.open(QIODevice::ReadOnly));
    // The base address is the "base" key of urls.json; when it is missing the string is empty and
    // the next check fails.
    m_base = QJsonDocument::fromJson(urls.readAll()).object().value("base").toString();
    QVERIFY(!m_base.isEmpty());
    QVERIFY(m_dir.isValid());
    m_userFile = m_dir.filePath("autologin.dat");
    m_errors = new ErrorHandler(this);
    m_settings = new ApplicationSettings(m_state + "/deployment.json", this);
    // The login reads its server from these settings, while the test talks to m_base; both must be
    // the same server.
    QCOMPARE(m_settings->keycloakUrl(), QUrl(m_base));
    m_status = new NetworkStatus(this);
    // Starts online; secondStartFromTheFile switches the network off for its cached start.
    m_status->change(true);
    // Clears fault switches that an earlier, aborted run may have left on the server.
    QVERIFY(admin("/__admin/reset", "{}"));
}

OAuthLogin* TestOAuthLoginIntegration::newLogin()
{
    auto* login = new OAuthLogin(this);
    login->setPath(m_userFile);
    login->setNetwork(&m_network);
    login->setNetworkStatus(m_status);
    // 1500 ms is well under the 10-second waits that the fault tests use while the server hangs.
    login->setRequestTimeout(1500);
    // Both token signals carry the new value, so keepSecret is connected to them directly.
    connect(login->auth(), &QAbstractOAuth::tokenChanged, this, &TestOAuthLoginIntegration::keepSecret);
    connect(login->auth(), &QAbstractOAuth2::refreshTokenChanged, this, &TestOAuthLoginIntegration::keepSecret);
    connect(login, &LoginMethod::credentialsChanged, this, [this, login] {
        // Every stored credential is kept, whatever its type, in its string form.
        for (const QVariant& value : login->credentials())
            keepSecret(value.toString());
    });
    // The verifier of an authorization exists from its sign-in address on.
    connect(login, &LoginMethod::browser, this, [this, login](const QUrl& address) {
        // The code verifier is read as the sign-in address goes out, since the verifier exists
        // from that point.
        keepSecret(login->codeVerifier());
        // The logout address also comes through this signal; only an address whose path ends in
        // "/auth" is remembered as the sign-in page.
        if (address.path().endsWith(QLatin1String("/auth")))
            m_signInAddress = address;
    });
    return login;
}

// Signs in with the test account and then follows the redirect to the loopback listener, which
// hands the code to the login. It returns false when the form refuses and does not wait for
// loggedIn.
bool TestOAuthLoginIntegration::signInThrough(const QUrl& address)
{
    const Visit done = signIn(address, "lehrerin@velmo.test", "Tafel2024");
    if (!done.leftTo.isValid())
        return false;
    m_browser->get(done.leftTo);
    return true;
}

bool TestOAuthLoginIntegration::signInAgain()
{
    // The spy exists before login(), so a loggedIn emitted while the redirect is followed is
    // counted; the wait covers one that comes later.
    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    // login() emits the browser signal, whose handler sets m_signInAddress before signInThrough
    // reads it.
    if (!m_login->login() || !signInThrough(m_signInAddress))
        return false;
    return loggedIn.count() > 0 || loggedIn.wait(15000);
}

bool TestOAuthLoginIntegration::admin(const QByteArray& path, const QByteArray& json)
{
    QNetworkRequest request(endpoint(QString::fromLatin1(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    int status = 0;
    wait(m_network.post(request, json), &status);
    return status == 200;
}

// The holdings endpoint serves as a probe: a 401 there shows that the token has expired.
int TestOAuthLoginIntegration::statusWithToken(const QString& token)
{
    QNetworkRequest request(endpoint("/drm/api/1.0/holdings"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    int status = 0;
    wait(m_network.get(request), &status);
    return status;
}

int TestOAuthLoginIntegration::faultsLeft()
{
    // The admin state lists the fault switches not yet used under "faults".
    const QByteArray state = wait(m_network.get(QNetworkRequest(endpoint("/__admin/state"))));
    const QJsonValue faults = QJsonDocument::fromJson(state).object().value("faults");
    // Returns -1 when the answer has no faults array, for example on an error page, so a wait for
    // 0 keeps waiting.
    return faults.isArray() ? faults.toArray().size() : -1;
}

bool TestOAuthLoginIntegration::loginRequestRunning() const
{
    // Only replies parented, at any depth, to the login are found; findChildren searches
    // recursively.
    const QList<QNetworkReply*> replies = m_login->findChildren<QNetworkReply*>();
    return std::any_of(replies.begin(), replies.end(), [](QNetworkReply* reply) { return reply->isRunning(); });
}

void TestOAuthLoginIntegration::wrongPasswordThenSignIn()
{
    m_browser = new VelmoTest::SignInBrowser(m_base, this);
    m_login = newLogin();
    QSignalSpy browser(m_login, &LoginMethod::browser);
    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    // The error signal is overloaded, so QOverload picks the three-int form.
    QSignalSpy errors(m_login, QOverload<int, int, int>::of(&LoginMethod::error));

    // Nothing is stored yet, so login() opens the sign-in page once and starts the loopback
    // listener.
    QVERIFY(m_login->login());
    QCOMPARE(browser.count(), 1);
    const QUrl address = browser.first().first().toUrl();
    QVERIFY(address.toString().startsWith(m_base + "/auth/realms/zmr/protocol/openid-connect/auth?"));
    QVERIFY(m_login->factory()->listener()->isListening());

    // The form says so and nothing breaks.
    const Visit refused = signIn(address, "lehrerin@velmo.test", "falsch");
    QVERIFY(refused.leftTo.isEmpty());
    QCOMPARE(refused.status, 200);
    QVERIFY(QString::fromUtf8(refused.page).contains(QStringLiteral("falsches Passwort")));
    QCOMPARE(loggedIn.count(), 0);

    // Garbage on the loopback port changes nothing either.
    QTcpSocket garbage;
    garbage.connectToHost(QHostAddress::LocalHost, m_login->port());
    QVERIFY(garbage.waitForConnected(5000));
    garbage.write("\x16\x03\x01 not http\r\n\r\n");
    QByteArray answer;
    // The comma expression reads what has arrived before it tests the state, because the listener
    // may close right after writing its answer.
    QTRY_VERIFY_WITH_TIMEOUT((answer += garbage.readAll(), garbage.state() == QAbstractSocket::UnconnectedState), 5000);
    // Collects anything that arrived together with the close.
    answer += garbage.readAll();
    // A request that is not HTTP gets a 400 and a closed connection, while the sign-in stays open.
    QVERIFY2(answer.startsWith("HTTP/1.1 400 "), answer.constData());

    const Visit done = signIn(address, "lehrerin@velmo.test", "Tafel2024");
    QVERIFY2(done.leftTo.isValid(), done.page.left(400).constData());
    // The redirect leads to the listener on this login's own port, at the path the login
    // registered.
    QCOMPARE(done.leftTo.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(done.leftTo.port(), int(m_login->port()));
    QCOMPARE(done.leftTo.path(), QStringLiteral("/velmolernen"));
    int status = 0;
    // Following the redirect delivers the code; the listener answers with its waiting page while
    // the token exchange runs.
    const QByteArray page = m_browser->get(done.leftTo, &status);
    QCOMPARE(status, 200);
    QVERIFY(page.contains("Bitte warten..."));

    // The token exchange runs asynchronously, so the test waits for loggedIn.
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 15000);
    QCOMPARE(m_login->state(), LoginMethod::Validated);
    QVERIFY(m_login->isLoggedIn());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_login->user()->email(), QStringLiteral("lehrerin@velmo.test"));
    QVERIFY(m_login->user()->isLehrer());
    QVERIFY(!m_login->user()->userId().isEmpty());
    // Once the sign-in is done the listener is closed.
    QVERIFY(!m_login->factory()->listener()->isListening());

    // true reads the file decrypted; all three tokens must equal those held in memory.
    const QJsonObject stored = ApplicationSettings::readJsonObjectFile(m_userFile, true);
    QCOMPARE(stored.value("token").toString(), m_login->auth()->token());
    QCOMPARE(stored.value("refreshtoken").toString(), m_login->auth()->refreshToken());
    QCOMPARE(stored.value("usertoken").toString(), m_login->user()->token());
    QVERIFY(!stored.value("refreshtoken").toString().isEmpty());
    // Encrypted: not readable as plain stored JSON.
    QVERIFY(ApplicationSettings::readJsonObjectFile(m_userFile, false).isEmpty());
}

void TestOAuthLoginIntegration::secondStartFromTheFile()
{
    QVERIFY(m_login);
    const QString userId = m_login->user()->userId();
    // Deleting the first login makes the new instance start from the user file alone.
    delete m_login;
    m_login = nullptr;

    // With the network down, login() cannot reach the server, so it signs in from the file at
    // once: state Cached, loggedIn emitted and no sign-in page.
    m_status->change(false);
    m_login = newLogin();
    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    QSignalSpy browser(m_login, &LoginMethod::browser);
    QVERIFY(m_login->login());
    QCOMPARE(m_login->state(), LoginMethod::Cached);
    QCOMPARE(loggedIn.count(), 1);
    QCOMPARE(m_login->user()->userId(), userId);
    QCOMPARE(browser.count(), 0);

    // The server becomes known and the network comes back: checked and Validated.
    auto* probe = m_status->apiNetworkStatus();
    // The probe must know the server before the network comes back, since the switch to online is
    // what starts the check.
    probe->setUrl(QUrl(m_base));
    probe->setEnabled(true);
    probe->forceCheck();
    QTRY_VERIFY_WITH_TIMEOUT(probe->isKnown(), 15000);
    const QString before = m_login->auth()->token();
    m_status->change(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_login->state(), LoginMethod::Validated, 15000);
    QTRY_VERIFY(!m_login->busy());
    // The check refreshed the token, with no new sign-in page, and the new token reaches the file
    // afterwards, which is why the comparison below retries.
    QVERIFY(m_login->auth()->token() != before);
    QCOMPARE(browser.count(), 0);
    QTRY_COMPARE(ApplicationSettings::readJsonObjectFile(m_userFile, true).value("token").toString(),
                 m_login->auth()->token());
}

void TestOAuthLoginIntegration::expiredTokenIsRefreshedAndRequestReplayed()
{
    QVERIFY(m_login && m_login->isLoggedIn());
    const QString before = m_login->auth()->token();
    // The instance hands out access tokens that live a few seconds: wait until it refuses ours.
    QTRY_COMPARE_WITH_TIMEOUT(statusWithToken(before), 401, 15000);

    // The test gives the request no token. A 200 with a sessionId, a new token and a single done
    // show that the request went through after the login had refreshed the expired token.
    SimpleNet::Request request(this);
    request.setNetwork(&m_network);
    request.setUrl(endpoint("/session"));
    QSignalSpy done(&request, &SimpleNet::Request::done);
    QVERIFY(request.request());
    QVERIFY(done.wait(20000));
    QCOMPARE(request.status(), SimpleNet::Request::Finished);
    QCOMPARE(request.statusCode(), 200);
    QVERIFY(QJsonDocument::fromJson(request.response()).object().contains("sessionId"));
    QVERIFY(m_login->auth()->token() != before);
    QCOMPARE(done.count(), 1);
    // No request is left queued in the permission handler after the replay.
    QCOMPARE(m_login->permissionHandler()->pendingCount(), 0);
}

void TestOAuthLoginIntegration::runtimeTokenAndPassingFailures_data()
{
    // The status column is the second argument that velmoRuntimeAccessTokenReady carries.
    QTest::addColumn<QByteArray>("kind"); // the switch on the token endpoint, empty for none
    QTest::addColumn<QString>("status");
    QTest::newRow("granted") << QByteArray() << QStringLiteral("200 OK");
    QTest::newRow("server error") << QByteArray("500") << QStringLiteral("500");
    QTest::newRow("connection dropped") << QByteArray("drop") << QStringLiteral("503");
    QTest::newRow("no answer") << QByteArray("hang") << QStringLiteral("408");
}

void TestOAuthLoginIntegration::runtimeTokenAndPassingFailures()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, status);
    QVERIFY(m_login && m_login->isLoggedIn());
    QCOMPARE(m_login->state(), LoginMethod::Validated);
    // Until reset: the network stack sends a request again by itself once after a dropped connection.
    if (!kind.isEmpty())
        QVERIFY(admin("/__admin/fault", R"({"endpoint":"token","kind":")" + kind + R"("})"));
    QSignalSpy ready(m_login, &LoginMethod::velmoRuntimeAccessTokenReady);
    QSignalSpy loggedOut(m_login, &LoginMethod::loggedOut);
    const QString before = m_login->auth()->token();

    // The answer comes by signal, as a token and a status string.
    m_login->requestVelmoRuntimeAccessToken();
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    QCOMPARE(ready.first().at(1).toString(), status);
    if (kind.isEmpty()) {
        QVERIFY(!ready.first().at(0).toString().isEmpty());
        // A granted request hands out the login's own new token.
        QCOMPARE(ready.first().at(0).toString(), m_login->auth()->token());
        QVERIFY(m_login->auth()->token() != before);
    } else {
        // A passing failure: nothing changes, and the next request gets its token.
        QCOMPARE(ready.first().at(0).toString(), QString());
        QCOMPARE(m_login->auth()->token(), before);
        QVERIFY(m_login->isLoggedIn());
        QVERIFY(QFile::exists(m_userFile));
        // With the switch gone, the next request is granted again.
        QVERIFY(admin("/__admin/reset", "{}"));
        ready.clear();
        m_login->requestVelmoRuntimeAccessToken();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
        QCOMPARE(ready.first().at(1).toString(), QStringLiteral("200 OK"));
        QVERIFY(!ready.first().at(0).toString().isEmpty());
    }
    QCOMPARE(loggedOut.count(), 0);
    // A passing failure does not start a new sign-in, so the listener stays closed.
    QVERIFY(!m_login->factory()->listener()->isListening());
    // The file is written after the signal, so the comparison is retried.
    QTRY_COMPARE(ApplicationSettings::readJsonObjectFile(m_userFile, true).value("token").toString(),
                 m_login->auth()->token());
}

void TestOAuthLoginIntegration::onlyARealRefusalEndsTheSignIn_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("ends");
    // Only a 401 with invalid_grant ends the sign-in. The same error inside a 200 answer, and
    // every other code, are passing failures; the ending row comes last, so later tests still
    // start signed in.
    QTest::newRow("unknown client") << 401 << "invalid_client" << false;
    QTest::newRow("bad request") << 400 << "invalid_request" << false;
    QTest::newRow("client not allowed") << 400 << "unauthorized_client" << false;
    QTest::newRow("too many requests") << 429 << "slow_down" << false;
    QTest::newRow("refused grant inside a success") << 200 << "invalid_grant" << false;
    QTest::newRow("refused grant") << 401 << "invalid_grant" << true;
}

void TestOAuthLoginIntegration::onlyARealRefusalEndsTheSignIn()
{
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(bool, ends);
    QVERIFY(m_login && m_login->isLoggedIn());
    // times 1 makes only the first token request fail, so the retry in the passing branch is
    // answered normally.
    QVERIFY(admin("/__admin/fault", QStringLiteral(R"({"endpoint":"token","kind":"oauth-error","status":%1,"error":"%2","times":1})")
                                        .arg(status).arg(error).toUtf8()));
    QSignalSpy ready(m_login, &LoginMethod::velmoRuntimeAccessTokenReady);
    QSignalSpy loggedOut(m_login, &LoginMethod::loggedOut);
    QSignalSpy errors(m_login, QOverload<int, int, int>::of(&LoginMethod::error));
    const QString before = m_login->auth()->token();

    m_login->requestVelmoRuntimeAccessToken();
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    QCOMPARE(ready.first().at(0).toString(), QString());
    // Here the second argument carries the OAuth error code instead of an HTTP status.
    QCOMPARE(ready.first().at(1).toString(), error);
    // Never an error pop-up for it: the log has the code.
    QCOMPARE(errors.count(), 0);
    if (!ends) {
        QCOMPARE(loggedOut.count(), 0);
        QVERIFY(m_login->isLoggedIn());
        QCOMPARE(m_login->auth()->token(), before);
        QVERIFY(QFile::exists(m_userFile));
        QVERIFY(!m_login->sessionExpired());
        // Asked again later, the server renews it.
        ready.clear();
        m_login->requestVelmoRuntimeAccessToken();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
        QCOMPARE(ready.first().at(1).toString(), QStringLiteral("200 OK"));
        return;
    }
    // A real refusal signs out: the file is deleted and sessionExpired is set until the next
    // sign-in.
    QCOMPARE(loggedOut.count(), 1);
    QVERIFY(!QFile::exists(m_userFile));
    QVERIFY(m_login->sessionExpired());
    // login() sends a new sign-in address through the browser signal, and signInAgain uses that
    // address.
    QVERIFY(signInAgain());
    QVERIFY(!m_login->sessionExpired());
}

void TestOAuthLoginIntegration::refusedRefreshEndsTheSignIn()
{
    QVERIFY(m_login && m_login->isLoggedIn());
    // Only the refresh is refused, once; the sign-in afterwards gets a normal token.
    QVERIFY(admin("/__admin/fault", R"({"endpoint":"token","kind":"refuse-refresh","times":1})"));
    QSignalSpy errors(m_login, QOverload<int, int, int>::of(&LoginMethod::error));
    QSignalSpy loggedOut(m_login, &LoginMethod::loggedOut);
    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    QSignalSpy browser(m_login, &LoginMethod::browser);
    // The access token has expired: the next request needs the (refused) refresh.
    QTRY_COMPARE_WITH_TIMEOUT(statusWithToken(m_login->auth()->token()), 401, 15000);

    SimpleNet::Request request(this);
    request.setNetwork(&m_network);
    request.setUrl(endpoint("/session"));
    QSignalSpy done(&request, &SimpleNet::Request::done);
    QSignalSpy failed(&request, &SimpleNet::Request::failed);
    QVERIFY(request.request());
    QVERIFY(done.wait(20000));
    // The request ends once as Failed, with nothing left queued behind it.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(request.status(), SimpleNet::Request::Failed);
    QCOMPARE(m_login->permissionHandler()->pendingCount(), 0);
    // The stored sign-in is dead: cleared, and the sign-in page comes with the notice
    // (no error pop-up).
    QTRY_COMPARE(loggedOut.count(), 1);
    QCOMPARE(errors.count(), 0);
    QVERIFY(m_login->sessionExpired());
    QVERIFY(!m_login->busy());
    QVERIFY(!m_login->isLoggedIn());
    QVERIFY(!QFile::exists(m_userFile));
    // Two pages open: first the server's logout address, then a new sign-in page whose answer the
    // reopened listener waits for.
    QCOMPARE(browser.count(), 2);
    QCOMPARE(browser.at(0).first().toUrl(), QUrl(m_base + "/logout"));
    QVERIFY(m_login->factory()->listener()->isListening());

    // That page signs in again.
    QVERIFY(signInThrough(browser.at(1).first().toUrl()));
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 15000);
    QVERIFY(m_login->isLoggedIn());
    QVERIFY(QFile::exists(m_userFile));
    QCOMPARE(errors.count(), 0);
    QVERIFY(!m_login->sessionExpired());
}

void TestOAuthLoginIntegration::logoutRevokesTheGrant()
{
    QVERIFY(m_login && m_login->isLoggedIn());
    const QString refreshToken = m_login->auth()->refreshToken();
    QSignalSpy loggedOut(m_login, &LoginMethod::loggedOut);
    QSignalSpy browser(m_login, &LoginMethod::browser);
    // The local sign-out happens at once: loggedOut, the deleted file, state Invalid and the
    // logout page are all checked without waiting.
    QVERIFY(m_login->logout());
    QCOMPARE(loggedOut.count(), 1);
    QVERIFY(!QFile::exists(m_userFile));
    QCOMPARE(m_login->state(), LoginMethod::Invalid);
    QCOMPARE(browser.count(), 1);
    QCOMPARE(browser.first().first().toUrl(), QUrl(m_base + "/logout"));

    // The refresh token is gone at the server, once it has answered in the background.
    QTRY_VERIFY_WITH_TIMEOUT(!s_log.filter(QStringLiteral("OAuthLogin the identity server ended the sign-in")).isEmpty(),
                             10000);
    // The old refresh token is tried directly at the token endpoint; a 400 shows that the server
    // no longer accepts it.
    QNetworkRequest request(endpoint("/auth/realms/zmr/protocol/openid-connect/token"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    int status = 0;
    wait(m_network.post(request, "grant_type=refresh_token&client_id=dorvenapp&refresh_token="
                                     + QUrl::toPercentEncoding(refreshToken)),
         &status);
    QCOMPARE(status, 400);
}

void TestOAuthLoginIntegration::answerAfterSignOutIsDropped()
{
    QVERIFY(m_login && !m_login->isLoggedIn());
    QSignalSpy browser(m_login, &LoginMethod::browser);
    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    // Signed out, login() opens a fresh sign-in page, which is then followed.
    QVERIFY(m_login->login());
    QCOMPARE(browser.count(), 1);
    QVERIFY(signInThrough(browser.first().first().toUrl()));
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 15000);

    // The refresh for a product is answered late; the user signs out meanwhile.
    QVERIFY(admin("/__admin/reset", "{}"));
    // The token endpoint answers the one refresh 1500 ms late.
    QVERIFY(admin("/__admin/fault", R"({"endpoint":"token","kind":"slow","intervalMs":1500,"times":1})"));
    QSignalSpy ready(m_login, &LoginMethod::velmoRuntimeAccessTokenReady);
    QSignalSpy loggedOut(m_login, &LoginMethod::loggedOut);
    m_login->requestVelmoRuntimeAccessToken();
    // The refresh has reached the identity server (it took the slow switch) and waits there.
    QTRY_COMPARE_WITH_TIMEOUT(faultsLeft(), 0, 10000);
    QVERIFY(m_login->logout());
    QTRY_COMPARE_WITH_TIMEOUT(loggedOut.count(), 1, 10000);
    // By the time the sign-out is done, the pending request has already answered once, with an
    // empty token.
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().at(0).toString(), QString());

    // The late answer has come (or its request was dropped): nothing is left that could.
    QTRY_VERIFY_WITH_TIMEOUT(!loginRequestRunning(), 10000);
    QCoreApplication::processEvents();
    // The late answer changed nothing: no second loggedIn, no token, no file and no second ready.
    QCOMPARE(loggedIn.count(), 1);
    QVERIFY(!m_login->isLoggedIn());
    QCOMPARE(m_login->state(), LoginMethod::Invalid);
    QVERIFY(m_login->auth()->token().isEmpty());
    QVERIFY(!QFile::exists(m_userFile));
    QCOMPARE(ready.count(), 1);
}

void TestOAuthLoginIntegration::signOutWhileTheServerHangs()
{
    QVERIFY(m_login && !m_login->isLoggedIn());
    QVERIFY(signInAgain());
    QVERIFY(QFile::exists(m_userFile));
    QVERIFY(admin("/__admin/fault", R"({"endpoint":"logout","kind":"hang","times":1})"));
    QSignalSpy loggedOut(m_login, &LoginMethod::loggedOut);
    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    QSignalSpy errors(m_login, QOverload<int, int, int>::of(&LoginMethod::error));
    // Lines logged by earlier tests are counted, so that only a new one counts below.
    const int unconfirmed = s_log.filter(QStringLiteral("did not confirm the sign-out")).size();

    // Signed out here at once; the server's silence ends in the log only.
    QVERIFY(m_login->logout());
    QCOMPARE(loggedOut.count(), 1);
    QVERIFY(!QFile::exists(m_userFile));
    QVERIFY(!m_login->isLoggedIn());
    QVERIFY(m_login->auth()->token().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(s_log.filter(QStringLiteral("did not confirm the sign-out")).size() > unconfirmed, 10000);
    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(loggedIn.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_login->state(), LoginMethod::Invalid);
    QVERIFY(!QFile::exists(m_userFile));
    // Clears any switch left so the server is back to normal for the next test.
    QVERIFY(admin("/__admin/reset", "{}"));
}

void TestOAuthLoginIntegration::noSecretInAnyLogLine()
{
    // Sign-in, refresh, runtime token and sign-out all happened above.
    QVERIFY(m_secrets.size() >= 8);
    // The capture worked: the login's lines and Qt's own debug lines are there.
    QVERIFY(s_log.filter(QStringLiteral("velmo.login: OAuthLogin granted")).size() >= 3);
    QVERIFY(!s_log.filter(QStringLiteral("qt.networkauth")).isEmpty());
    QStringList needles;
    for (const QString& secret : qAsConst(m_secrets)) {
        // Each secret is searched raw and percent-encoded, as it would appear in a logged URL.
        needles << secret << QString::fromLatin1(QUrl::toPercentEncoding(secret));
        // A part of a token (the signature of an identity token, say) is just as bad.
        for (const QString& part : secret.split(QLatin1Char('.')))
            if (part.size() >= 16)
                needles << part;
    }
    for (const QString& line : qAsConst(s_log)) {
        for (const QString& needle : qAsConst(needles)) {
            // The message shows the line up to the secret, not the secret.
            if (needle.size() >= 8 && line.contains(needle))
                QFAIL(qPrintable(QStringLiteral("a secret in the log after: ") + line.left(line.indexOf(needle))));
        }
    }
}

// QTEST_MAIN creates the application and runs the slots; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TestOAuthLoginIntegration)
#include "tst_oauthlogin_integration.moc"
