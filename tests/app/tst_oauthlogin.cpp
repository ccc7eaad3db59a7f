// The OAuth login: PKCE, reading identity tokens, the encrypted user file, sign-out, and
// the whole authorization against a loopback server that plays the identity server
// (the test follows the sign-in address and calls the loopback listener like the web
// view would).

#include "applicationsettings.h"
#include "crypto/keystore.h"
#include "errorhandler.h"
#include "login/login.h"
#include "login/oauthlogin.h"
#include "login/oauthloginreplyfactory.h"
#include "login/user.h"
#include "networkstatus.h"
#include "oauthhttpserverreplyhandler.h"
#include "testhttpserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrlQuery>
#include <QtTest>

using namespace VelmoApp;
using Tuvo::MobileComponents::NetworkStatus;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;

namespace {

// Path prefix of the OpenID Connect endpoints on the loopback server; the tests append "token",
// "userinfo", "logout" and "auth" and compare request and browser paths against the result, so it
// has to match the paths the login builds from the keycloakHost of the deployment file.
const QByteArray realm = "/auth/realms/zmr/protocol/openid-connect/";

// Unpadded URL-safe base64, the form JWT segments use; a two-byte input, for example, gives three
// characters with no '=' appended.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Three dot-separated segments: a fixed header, the compact JSON claims and a constant third
// segment; nothing is signed, which works because decodeToken reads only the payload, as the row
// "signature not checked" shows.
QString jwt(const QJsonObject& claims)
{
    return base64url(R"({"alg":"RS256","typ":"JWT"})") + QLatin1Char('.')
        + base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QStringLiteral(".c2lnbmF0dXJl");
}

QJsonObject claimsOf(const QString& subject)
{
    return QJsonObject{{"sub", subject},
                       {"email", subject + "@schule.example"},
                       {"name", "Erika Muster"},
                       {"customerNumber", "K-100"},
                       {"realm_access", QJsonObject{{"roles", QJsonArray{"lehrer"}}}}};
}

// A token endpoint answer whose id_token carries the given subject; once the login accepts it, its
// user id becomes that subject, as authorization() expects "user-1" from the default route set in
// init().
QByteArray tokenReply(const QString& access, const QString& refresh, const QString& subject)
{
    const QJsonObject object{{"access_token", access},
                             {"refresh_token", refresh},
                             {"id_token", jwt(claimsOf(subject))},
                             {"token_type", "Bearer"},
                             {"expires_in", 300}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The decrypted content of a user file for "user-0", without a preferences key; tests compare the
// file read back against this object to show that a failure left it untouched.
QJsonObject storedSignIn(const QString& refreshToken = QStringLiteral("refresh-0"))
{
    return QJsonObject{{"token", "access-0"}, {"refreshtoken", refreshToken}, {"usertoken", jwt(claimsOf("user-0"))}};
}

// Keeps every thread of the global pool busy until released, so that work handed to
// the pool (the encryption of the user file) cannot end before the test took its step.
class PoolHold
{
public:
    // Reads the pool size once and queues that many tasks, each blocking on the semaphore; with
    // every thread held, work started on the global pool afterwards waits in the queue until
    // release() is called.
    PoolHold()
        : m_count(QThreadPool::globalInstance()->maxThreadCount())
    {
        // Each task captures this and keeps one pool thread until it gets a permit.
        for (int i = 0; i < m_count; ++i)
            QThreadPool::globalInstance()->start([this] { m_gate.acquire(); });
    }
    // A test that returns early on a failed QVERIFY still frees the pool here, so later tests are
    // not left with blocked threads.
    ~PoolHold() { release(); }
    // Hands out exactly as many permits as tasks were started and then zeroes the count, so the
    // explicit call from a test followed by the destructor frees nothing twice: with eight
    // threads, the first call releases 8 and the destructor releases 0.
    void release()
    {
        m_gate.release(m_count);
        m_count = 0;
    }

private:
    // Starts with no permits, so every queued task blocks as soon as it runs.
    QSemaphore m_gate;
    // Number of tasks still waiting for a permit; 0 once release() has run.
    int m_count;
};

// Turns an application/x-www-form-urlencoded request body into a map of fully decoded values, so
// "ref%2Bresh%2F0%3D" comes back as "ref+resh/0="; a repeated key keeps its last value, because
// insert() replaces.
QVariantMap formOf(const QByteArray& body)
{
    QVariantMap map;
    // QUrlQuery keeps a literal '+' as '+' rather than turning it into a space, which is why
    // logoutOnline compares the raw body for the encoded refresh token.
    const QUrlQuery query(QString::fromUtf8(body));
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        map.insert(item.first, item.second);
    return map;
}

} // namespace

// QtTest runs the private slots in declaration order and calls init() and cleanup() around each
// test function and each data row, so every test begins with a fresh login, the default server
// routes and an offline network status.
class TestOAuthLogin : public QObject
{
    Q_OBJECT

private slots:
    // Runs once: it writes the deployment file that points the program at the loopback server and
    // sets the user file path that init() clears.
    void initTestCase();
    void init();
    void cleanup();

    void verifierCharacter_data();
    void verifierCharacter();
    void challengeIsBase64UrlSha256();
    void requestParameters();
    void decodeToken_data();
    void decodeToken();

    void userFile_data();
    void userFile();
    void preferencesAreSavedOnlyWhileSignedIn();
    void failedEncryptionKeepsTheUserFile();
    void userFileWritesEndInTheLastState_data();
    void userFileWritesEndInTheLastState();
    void logoutOffline();
    void logoutOnline();
    void logoutActsHereFirst();
    void signOutDuringTheStartReadWins_data();
    void signOutDuringTheStartReadWins();

    void authorization();
    void refusedCodeExchangeReportsAndAllowsRetry();
    void signInPageErrorStartsANewSignIn_data();
    void signInPageErrorStartsANewSignIn();
    void openSignInPageIsKept();
    void everySignInAsksForARefreshToken();
    void secondStartSignsInFromTheFile();
    void cachedUserIsCheckedWhenOnline_data();
    void cachedUserIsCheckedWhenOnline();
    void refusedRefreshEndsTheSignIn_data();
    void refusedRefreshEndsTheSignIn();
    void passingFailuresKeepTheUser_data();
    void passingFailuresKeepTheUser();
    void answersAfterSignOutAreDropped_data();
    void answersAfterSignOutAreDropped();
    void refreshWithoutIdentityTokenKeepsTheUser();
    void grantWhileBusyWaitsOnce();
    void runtimeToken();
    void cachedUserGetsARuntimeToken();
    void refusedRuntimeTokenEndsTheSignIn();
    void authorizationStateIsUsedOnce();
    void facadeForwardsTheActiveMethod();

private:
    // Every login made here hangs off m_owner, so cleanup() destroys it together with its network
    // status.
    OAuthLogin* newLogin();
    void writeUserFile(const QJsonObject& object);
    void makeServerKnown();
    QUrl startAuthorization(OAuthLogin* login);
    QByteArray callListener(const QUrl& url);

    // Holds the deployment file and the user file; removed with the test object.
    QTemporaryDir m_dir;
    QString m_userFile;
    // Loopback HTTP server that plays both the identity server and the single sign-on host; routes
    // are reset in init(), and tests override them per case.
    TestHttpServer m_server;
    QNetworkAccessManager m_network;
    ErrorHandler* m_errors = nullptr;
    ApplicationSettings* m_settings = nullptr;
    NetworkStatus* m_status = nullptr;
    // Parent of the per-test NetworkStatus and logins; deleting it in cleanup() makes sure nothing
    // from one test reacts to the next test's server or signals.
    QObject* m_owner = nullptr;
};

void TestOAuthLogin::initTestCase()
{
    // Test mode sends the standard locations the program uses to test folders instead of the
    // user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.listen());
    const QString base = m_server.url(QStringLiteral("/")).toString(QUrl::StripTrailingSlash);
    const QString deployment = m_dir.filePath(QStringLiteral("deployment.json"));
    QFile file(deployment);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"keycloakHost", base}, {"ssoHost", base}}).toJson());
    file.close();
    m_errors = new ErrorHandler(this);
    m_settings = new ApplicationSettings(deployment, this);
    // Confirms the settings read the deployment file before any test depends on the URLs taken
    // from it.
    QCOMPARE(m_settings->keycloakUrl(), QUrl(base));
    m_userFile = m_dir.filePath(QStringLiteral("autologin.dat"));
}

void TestOAuthLogin::init()
{
    // Every test starts with no user file; tests that need one write it first through
    // writeUserFile().
    QFile::remove(m_userFile);
    m_server.clearRequests();
    // The root answers 200, which is what makeServerKnown() probes to mark the server as
    // reachable.
    m_server.route("/", HttpReply::text(200, "portal"));
    // Default token answer for "user-1"; routeOnce() entries and later route() calls in a test
    // replace or come before it.
    m_server.route(realm + "token", HttpReply::json(tokenReply("access-1", "refresh-1", "user-1")));
    m_server.route(realm + "userinfo", HttpReply::json(R"({"sub":"user-1"})"));
    m_server.route(realm + "logout", HttpReply::text(204, ""));
    // A new owner per test; the NetworkStatus and every login from newLogin() are its children and
    // die with it in cleanup().
    m_owner = new QObject(this);
    m_status = new NetworkStatus(m_owner);
    // Offline at the start, so login() can only use the user file until a test switches the status
    // to online.
    m_status->change(false);
}

void TestOAuthLogin::cleanup()
{
    delete m_owner;
    m_owner = nullptr;
}

OAuthLogin* TestOAuthLogin::newLogin()
{
    // The path, network and status are set before any test calls login(), which reads the file and
    // chooses between a refresh and a sign-in page based on this status.
    auto* login = new OAuthLogin(m_owner);
    login->setPath(m_userFile);
    login->setNetwork(&m_network);
    login->setNetworkStatus(m_status);
    return login;
}

void TestOAuthLogin::writeUserFile(const QJsonObject& object)
{
    // The third argument writes the file encrypted, in the form the login reads;
    // preferencesAreSavedOnlyWhileSignedIn shows that reading it back without decryption gives an
    // empty object. A failed write is recorded by QVERIFY, which returns only from this helper.
    QVERIFY(ApplicationSettings::writeJsonFile(m_userFile, object, true));
}

void TestOAuthLogin::makeServerKnown()
{
    // Online but with the server unknown, a user from the file stays Cached without a refresh (see
    // logoutOnline), so tests that need a refresh at once point the API probe at the loopback root
    // and wait up to 10 s for it to report a known state.
    auto* probe = m_status->apiNetworkStatus();
    probe->setUrl(m_server.url(QStringLiteral("/")));
    probe->setEnabled(true);
    probe->forceCheck();
    QTRY_VERIFY_WITH_TIMEOUT(probe->isKnown(), 10000);
}

// --- PKCE ---------------------------------------------------------------------------------

void TestOAuthLogin::verifierCharacter_data()
{
    // The rows pin the mapping from a 32-bit random value to a verifier character at both ends of
    // the range and on two neighbouring values where the result changes from '-' to 'A', so an
    // off-by-one in the scaling shows up.
    QTest::addColumn<quint32>("random");
    QTest::addColumn<QChar>("character");
    QTest::newRow("zero") << quint32(0) << QChar('-');
    QTest::newRow("last before A") << quint32(65075262) << QChar('-');
    QTest::newRow("first A") << quint32(65075263) << QChar('A');
    // 1u << 31 is 2147483648, the middle of the quint32 range.
    QTest::newRow("half") << quint32(1u << 31) << QChar('6');
    // Even the largest value must land inside the alphabet, here on '~'.
    QTest::newRow("maximum") << quint32(0xffffffffu) << QChar('~');
}

void TestOAuthLogin::verifierCharacter()
{
    QFETCH(quint32, random);
    QFETCH(QChar, character);
    // A static function, so no login object or network is needed.
    QCOMPARE(OAuthLogin::codeVerifierCharacter(random), character);
}

// The challenge is SHA-256 over the verifier, base64url-encoded without padding: a 32-byte digest
// gives 43 characters, the length of both expected strings.
void TestOAuthLogin::challengeIsBase64UrlSha256()
{
    // Reference values computed with another SHA-256 implementation.
    QCOMPARE(OAuthLogin::codeChallengeFor(QStringLiteral("a~b.c_d-e")),
             QStringLiteral("MJThEGtdf3z6q7i_ZpcLqLGwaERb5GxzsMPP12jT4gY"));
    QCOMPARE(OAuthLogin::codeChallengeFor(
                 QStringLiteral("M25iVXpKU3puUjFaYWg3T1NDTDQtcW1ROUY5YXlwalNoc0hhakxifmZHag")),
             QStringLiteral("qjrzSW9gMiUgpUvqgEPE4_-8swvyCtfOVvg55o5S_es"));
}

void TestOAuthLogin::requestParameters()
{
    // The modify-parameters function is called directly, as Qt's OAuth flow calls it at each
    // stage, so nothing goes over the network here.
    OAuthLogin* login = newLogin();
    const auto modify = login->auth()->modifyParametersFunction();
    QVERIFY(modify);

    QStringList verifiers;
    // In each round the authorization stage is called before the access-token stage, because the
    // verifier sent with the code must be the one whose challenge went out with the authorization.
    for (int round = 0; round < 3; ++round) {
        // The secret is present but empty; the function must drop the key entirely, so the public
        // client never sends a client_secret parameter.
        QVariantMap authorization{{"client_id", "dorvenapp"}, {"client_secret", ""}};
        modify(QAbstractOAuth::Stage::RequestingAuthorization, &authorization);
        QVERIFY(!authorization.contains("client_secret"));
        QCOMPARE(authorization.value("code_challenge_method").toString(), QStringLiteral("S256"));

        QVariantMap token{{"code", "c"}, {"client_secret", ""}};
        modify(QAbstractOAuth::Stage::RequestingAccessToken, &token);
        QVERIFY(!token.contains("client_secret"));
        const QString verifier = token.value("code_verifier").toString();
        // 96 characters, inside the 43 to 128 that PKCE allows, and each one drawn from
        // codeVerifierAlphabet.
        QCOMPARE(verifier.size(), 96);
        for (const QChar c : verifier)
            QVERIFY2(OAuthLogin::codeVerifierAlphabet.contains(c), qPrintable(verifier));
        // The challenge recorded in this round's authorization must be the transform of the
        // verifier sent in the same round.
        QCOMPARE(authorization.value("code_challenge").toString(), OAuthLogin::codeChallengeFor(verifier));
        verifiers << verifier;
    }
    // A new verifier for every authorization.
    verifiers.removeDuplicates();
    // Three rounds and three distinct verifiers once duplicates are removed.
    QCOMPARE(verifiers.size(), 3);

    // At the refresh stage the function adds the client_id when it is missing and removes the
    // empty secret; the next call shows that an existing client_id is kept as it is.
    QVariantMap refresh{{"refresh_token", "r"}, {"client_secret", ""}};
    modify(QAbstractOAuth::Stage::RefreshingAccessToken, &refresh);
    QCOMPARE(refresh.value("client_id").toString(), QStringLiteral("dorvenapp"));
    QVERIFY(!refresh.contains("client_secret"));
    QVariantMap named{{"client_id", "other"}};
    modify(QAbstractOAuth::Stage::RefreshingAccessToken, &named);
    QCOMPARE(named.value("client_id").toString(), QStringLiteral("other"));
    // offline_access is what makes the server issue a refresh token;
    // everySignInAsksForARefreshToken shows that this scope is asked for again after the server
    // granted less.
    QCOMPARE(login->auth()->scope(), QStringLiteral("offline_access openid"));
}

void TestOAuthLogin::decodeToken_data()
{
    // Every row but two must decode to an empty object: a token counts only with exactly three
    // dot-separated parts, a non-empty header and payload, and a payload that is a JSON object.
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("subject");

    const QString header = base64url(R"({"alg":"none"})");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("two parts") << header + ".e30" << QString();
    QTest::newRow("four parts") << header + ".e30.x.y" << QString();
    // The header segment is empty, so the token is refused whatever the payload holds.
    QTest::newRow("empty header") << ".eyJzdWIiOiJ4In0.x" << QString();
    QTest::newRow("empty payload") << header + "..x" << QString();
    QTest::newRow("payload not json") << header + "." + base64url("not json") + ".x" << QString();
    // A valid empty object still decodes to nothing, so the row has no subject.
    QTest::newRow("payload empty object") << header + ".e30.x" << QString();
    QTest::newRow("payload array") << header + "." + base64url("[1]") + ".x" << QString();
    QTest::newRow("claims") << jwt(claimsOf("abc")) << QStringLiteral("abc");
    // The third segment is empty and the claims are still returned, because the signature is never
    // examined.
    QTest::newRow("signature not checked") << header + "." + base64url(R"({"sub":"x"})") + "." << QStringLiteral("x");
}

void TestOAuthLogin::decodeToken()
{
    QFETCH(QString, token);
    QFETCH(QString, subject);
    // The valid rows all carry a sub, so an empty result and an empty expected subject must go
    // together, and a non-empty result must hold exactly that subject.
    const QJsonObject claims = OAuthLogin::decodeToken(token);
    QCOMPARE(claims.isEmpty(), subject.isEmpty());
    QCOMPARE(claims.value("sub").toString(), subject);
}

// --- user file ----------------------------------------------------------------------------

void TestOAuthLogin::userFile_data()
{
    // kind 0 writes nothing, 1 writes raw bytes that cannot be decrypted, 2 writes the content
    // encrypted with this program's keys, and 3 seals it with another folder's keys.
    QTest::addColumn<int>("kind"); // 0 no file, 1 garbage, 2 JSON object, 3 sealed with other keys
    QTest::addColumn<QJsonObject>("content");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("error");

    // The stored sort role 258 and order 1 come back as duaSortRole() 258 and Qt::DescendingOrder,
    // whose value is 1; showDemos false comes back as duaShowDemos() false.
    const QJsonObject preferences{{"previousSortRole", 258}, {"previousSortOrder", 1}, {"showDemos", false}};
    const QJsonObject good{{"token", "access-0"},
                           {"refreshtoken", "refresh-0"},
                           {"usertoken", jwt(claimsOf("user-0"))},
                           {"preferences", preferences}};
    QJsonObject noToken = good;
    noToken.remove("token");
    QJsonObject noUserToken = good;
    noUserToken.remove("usertoken");
    QJsonObject twoParts = good;
    twoParts["usertoken"] = "abc.def";
    QJsonObject noSubject = good;
    noSubject["usertoken"] = jwt(QJsonObject{{"email", "a@b.example"}});

    // error 0 means no error signal is expected: a missing file, unreadable data, missing tokens
    // or another key pair are silent, and only a readable file with both tokens whose user token
    // is unusable reports 65.
    QTest::newRow("missing") << 0 << QJsonObject() << false << 0;
    QTest::newRow("unreadable") << 1 << QJsonObject() << false << 0;
    QTest::newRow("empty object") << 2 << QJsonObject() << false << 0;
    QTest::newRow("without token") << 2 << noToken << false << 0;
    QTest::newRow("without user token") << 2 << noUserToken << false << 0;
    // The user token has two parts, so decodeToken returns an empty object and no user can be
    // built from it.
    QTest::newRow("user token not three parts") << 2 << twoParts << false << 65;
    QTest::newRow("user token without subject") << 2 << noSubject << false << 65;
    // The same good content, but sealed with keys this program does not have: the file cannot be
    // decrypted and is treated like no file at all.
    QTest::newRow("other key pair") << 3 << good << false << 0;
    // It could never be renewed: no stored sign-in.
    QJsonObject emptyRefresh = good;
    // An empty refresh token makes the file unusable even though every other key is good.
    emptyRefresh["refreshtoken"] = "";
    QTest::newRow("empty refresh token") << 2 << emptyRefresh << false << 0;
    QTest::newRow("signed in") << 2 << good << true << 0;
}

void TestOAuthLogin::userFile()
{
    QFETCH(int, kind);
    QFETCH(QJsonObject, content);
    QFETCH(bool, loaded);
    QFETCH(int, error);

    // Written raw by writeDataFile, so the decryption step cannot accept these bytes.
    if (kind == 1)
        QVERIFY(ApplicationSettings::writeDataFile(m_userFile, QByteArray("zz-not-hex-at-all")));
    else if (kind == 2)
        writeUserFile(content);
    if (kind == 3) {
        // As if copied from another user's data folder.
        QTemporaryDir otherFolder;
        // A KeyStore on a fresh folder has keys of its own; encrypt() returns a JSON array, and an
        // empty array means it failed, hence the check before writing.
        KeyStore other(otherFolder.path());
        const QJsonArray sealed = other.encrypt(QJsonDocument(content).toJson(QJsonDocument::Compact));
        QVERIFY(!sealed.isEmpty());
        QVERIFY(ApplicationSettings::writeDataFile(m_userFile, QJsonDocument(sealed).toJson(QJsonDocument::Compact)));
    }

    OAuthLogin* login = newLogin();
    // QOverload picks the three-argument error signal: the login's id, the code, and a third value
    // that the tests compare with 2 or 0.
    QSignalSpy errors(login, QOverload<int, int, int>::of(&LoginMethod::error));
    QSignalSpy reported(m_errors, &ErrorHandler::error);
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QSignalSpy browser(login, &LoginMethod::browser);

    // Offline: start from the file or not at all.
    QCOMPARE(login->login(), loaded);
    QCOMPARE(loggedIn.count(), loaded ? 1 : 0);
    QCOMPARE(login->isLoggedIn(), loaded);
    QCOMPARE(browser.count(), 0);
    QCOMPARE(errors.count(), error ? 1 : 0);
    if (error) {
        // The error names this login by its id, and the ErrorHandler reports the same failure
        // once, with this text as its fifth argument.
        QCOMPARE(errors.first().at(0).toInt(), login->id());
        QCOMPARE(errors.first().at(1).toInt(), error);
        QCOMPARE(errors.first().at(2).toInt(), 2);
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported.first().at(4).toString(), QStringLiteral("OA/LFT: 2"));
    }
    if (loaded) {
        // Cached means signed in from the file and not yet confirmed by the server.
        QCOMPARE(login->state(), LoginMethod::Cached);
        QCOMPARE(login->user()->userId(), QStringLiteral("user-0"));
        QVERIFY(login->user()->isLehrer());
        QCOMPARE(login->preferences()->duaSortRole(), 258);
        QCOMPARE(login->preferences()->duaSortOrder(), Qt::DescendingOrder);
        QVERIFY(!login->preferences()->duaShowDemos());
        QCOMPARE(login->auth()->token(), QStringLiteral("access-0"));
        QCOMPARE(login->auth()->refreshToken(), QStringLiteral("refresh-0"));
    } else if (kind == 2) {
        // Online, an unusable file means a new sign-in, never a refresh.
        m_status->change(true);
        QVERIFY(login->login());
        QCOMPARE(browser.count(), 1);
        QCOMPARE(browser.first().first().toUrl().path(), QString::fromLatin1(realm + "auth"));
        QCOMPARE(m_server.requestCount(realm + "token"), 0);
    }
}

void TestOAuthLogin::preferencesAreSavedOnlyWhileSignedIn()
{
    // The file starts without a preferences key, so the showDemos value read back below, with true
    // as its default, can only be false if the change was written.
    writeUserFile(QJsonObject{{"token", "access-0"}, {"refreshtoken", "refresh-0"},
                              {"usertoken", jwt(claimsOf("user-0"))}});
    OAuthLogin* login = newLogin();
    QVERIFY(login->login());
    QVERIFY(login->isLoggedIn());

    // The preference is saved at once: dirty() is false afterwards, and the file holds the
    // preference next to the unchanged tokens.
    login->preferences()->setDuaShowDemos(false);
    QVERIFY(!login->preferences()->dirty());
    const QJsonObject stored = ApplicationSettings::readJsonObjectFile(m_userFile, true);
    QCOMPARE(stored.value("preferences").toObject().value("showDemos").toBool(true), false);
    QCOMPARE(stored.value("token").toString(), QStringLiteral("access-0"));
    QCOMPARE(stored.value("refreshtoken").toString(), QStringLiteral("refresh-0"));
    QCOMPARE(stored.value("usertoken").toString(), jwt(claimsOf("user-0")));
    // The file is not readable as plain stored JSON: it is encrypted.
    QVERIFY(ApplicationSettings::readJsonObjectFile(m_userFile, false).isEmpty());

    // clearUser() removes the file, and later preference changes must not bring it back while no
    // one is signed in.
    QVERIFY(login->clearUser());
    QVERIFY(!QFile::exists(m_userFile));
    login->preferences()->setDuaSortRole(300);
    QVERIFY(!QFile::exists(m_userFile));
}

void TestOAuthLogin::failedEncryptionKeepsTheUserFile()
{
    writeUserFile(storedSignIn());
    OAuthLogin* login = newLogin();
    QVERIFY(login->login());
    QFile file(m_userFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The encrypted bytes before the failed save, compared byte for byte afterwards.
    const QByteArray before = file.readAll();
    file.close();

    // A public key that does not parse.
    QTemporaryDir keys;
    QFile key(keys.filePath(KeyStore::publicKeyFileName()));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write("-----BEGIN PUBLIC KEY-----\nbm90IGEga2V5\n-----END PUBLIC KEY-----\n");
    key.close();
    KeyStore broken(keys.path(), false);
    // The broken store replaces the instance the login encrypts with; it is reset to nullptr right
    // after saveUser() and before any check, so a failing check cannot leave it in place for later
    // tests.
    KeyStore::setInstance(&broken);
    QSignalSpy errors(login, QOverload<int, int, int>::of(&LoginMethod::error));
    // ignoreMessage also asserts that the warning appears; if it is not logged, the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cipher Could not load public key")));
    const bool saved = login->saveUser();
    KeyStore::setInstance(nullptr);

    QVERIFY(!saved);
    QCOMPARE(errors.count(), 1);
    // A failed save reports 64 with 2 as the third value, returns false and leaves the file
    // exactly as it was, still readable with the earlier content.
    QCOMPARE(errors.first().at(1).toInt(), 64);
    QCOMPARE(errors.first().at(2).toInt(), 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(ApplicationSettings::readJsonObjectFile(m_userFile, true), storedSignIn());
}

void TestOAuthLogin::userFileWritesEndInTheLastState_data()
{
    QTest::addColumn<bool>("signOut");
    QTest::newRow("save overtaken by a save") << false;
    QTest::newRow("save overtaken by a sign-out") << true;
}

// PoolHold keeps the encryption of the first save (sort role 258) waiting, so the zero-delay timer
// runs during the events that save processes; it frees the pool and then asks for a second save or
// a sign-out, and whichever came last must be what ends up on disk.
void TestOAuthLogin::userFileWritesEndInTheLastState()
{
    QFETCH(bool, signOut);
    writeUserFile(storedSignIn());
    OAuthLogin* login = newLogin();
    QVERIFY(login->login());

    // The encryption of one save processes events; what they ask for while it runs (a
    // second change, a sign-out) is what ends on disk.
    PoolHold hold;
    // With login as the context object, the callback is dropped if the login is deleted before the
    // timer fires.
    QTimer::singleShot(0, login, [&hold, login, signOut] {
        hold.release();
        if (signOut)
            login->logout();
        else
            login->preferences()->setDuaSortRole(300);
    });
    login->preferences()->setDuaSortRole(258);
    // Every encryption has run and what it reported has been handled.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    QTRY_VERIFY(signOut ? !QFile::exists(m_userFile)
                        : ApplicationSettings::readJsonObjectFile(m_userFile, true)
                                  .value("preferences").toObject().value("previousSortRole").toInt() == 300);
    // A second wait and an event pass drain any work started by the handling of the second
    // request's result before the final checks.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::processEvents();

    if (signOut) {
        QVERIFY(!QFile::exists(m_userFile));
        QCOMPARE(login->state(), LoginMethod::Invalid);
        // No session comes back at the next start.
        QVERIFY(!newLogin()->login());
    } else {
        const QJsonObject stored = ApplicationSettings::readJsonObjectFile(m_userFile, true);
        QCOMPARE(stored.value("preferences").toObject().value("previousSortRole").toInt(), 300);
        QCOMPARE(login->preferences()->duaSortRole(), 300);
    }
}

void TestOAuthLogin::logoutOffline()
{
    writeUserFile(QJsonObject{{"token", "access-0"}, {"refreshtoken", "refresh-0"},
                              {"usertoken", jwt(claimsOf("user-0"))}});
    OAuthLogin* login = newLogin();
    QVERIFY(login->login());
    QSignalSpy loggedOut(login, &LoginMethod::loggedOut);
    QSignalSpy browser(login, &LoginMethod::browser);

    // Offline, the sign-out acts only locally: state Invalid, tokens, user and file cleared, the
    // browser sent to the single sign-on host's "/logout", and nothing posted to the realm logout
    // endpoint.
    QVERIFY(login->logout());
    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(browser.count(), 1);
    QCOMPARE(browser.first().first().toUrl(), QUrl(m_server.url(QStringLiteral("/logout"))));
    QCOMPARE(login->state(), LoginMethod::Invalid);
    QVERIFY(!login->isLoggedIn());
    QVERIFY(!QFile::exists(m_userFile));
    QVERIFY(login->auth()->token().isEmpty());
    QVERIFY(login->auth()->refreshToken().isEmpty());
    QVERIFY(login->user()->userId().isEmpty());
    QCOMPARE(m_server.requestCount(realm + "logout"), 0);
}

void TestOAuthLogin::logoutOnline()
{
    writeUserFile(QJsonObject{{"token", "access-0"}, {"refreshtoken", "ref+resh/0="},
                              {"usertoken", jwt(claimsOf("user-0"))}});
    // Online but with the server unknown, the login does not refresh, so the access and refresh
    // tokens of the file are the ones sent with the sign-out.
    m_status->change(true); // the server is not known yet: the user stays Cached
    OAuthLogin* login = newLogin();
    QVERIFY(login->login());
    QCOMPARE(login->state(), LoginMethod::Cached);
    QSignalSpy loggedOut(login, &LoginMethod::loggedOut);

    QVERIFY(login->logout());
    QCOMPARE(loggedOut.count(), 1);
    // The login is not busy right after the sign-out: the request to the server does not hold it,
    // and the tests that follow rely on that.
    QVERIFY(!login->busy());
    QVERIFY(!QFile::exists(m_userFile));
    // The server is told afterwards, with the tokens of the sign-in that ended.
    QTRY_COMPARE(m_server.requestCount(realm + "logout"), 1);
    const VelmoTest::RecordedRequest seen = m_server.lastRequest();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.header("Authorization"), QByteArray("Bearer access-0"));
    QCOMPARE(seen.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Form-encoded in the order client_id, refresh_token, token_type_hint; the '+', '/' and '=' of
    // the stored refresh token travel as %2B, %2F and %3D.
    QCOMPARE(seen.body, QByteArray("client_id=dorvenapp&refresh_token=ref%2Bresh%2F0%3D&token_type_hint=refresh_token"));
}

void TestOAuthLogin::logoutActsHereFirst()
{
    writeUserFile(storedSignIn());
    // The logout answer is held for 60 s against a request timeout of 300 ms, so the request can
    // only time out.
    HttpReply stalled = HttpReply::text(204, "");
    stalled.delayMs = 60000;
    m_server.route(realm + "logout", stalled);
    m_status->change(true);
    OAuthLogin* login = newLogin();
    login->setRequestTimeout(300);
    QVERIFY(login->login());
    QCOMPARE(login->state(), LoginMethod::Cached);
    QSignalSpy loggedOut(login, &LoginMethod::loggedOut);
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QSignalSpy browser(login, &LoginMethod::browser);
    QSignalSpy errors(login, QOverload<int, int, int>::of(&LoginMethod::error));

    // Signed out before the identity server has said anything: closing the program now
    // leaves nobody signed in.
    QVERIFY(login->logout());
    QCOMPARE(loggedOut.count(), 1);
    QVERIFY(!login->busy());
    QVERIFY(!login->isLoggedIn());
    QCOMPARE(login->state(), LoginMethod::Invalid);
    QVERIFY(!QFile::exists(m_userFile));
    QVERIFY(login->auth()->token().isEmpty());
    QVERIFY(login->auth()->refreshToken().isEmpty());
    QVERIFY(login->user()->userId().isEmpty());
    QCOMPARE(browser.count(), 1);
    QCOMPARE(browser.first().first().toUrl().path(), QStringLiteral("/logout"));

    // The server still hears of it, and its silence changes nothing.
    QTRY_COMPARE(m_server.requestCount(realm + "logout"), 1);
    const VelmoTest::RecordedRequest seen = m_server.lastRequest();
    QCOMPARE(seen.header("Authorization"), QByteArray("Bearer access-0"));
    QCOMPARE(formOf(seen.body).value("refresh_token").toString(), QStringLiteral("refresh-0"));
    // Twice the timeout: by now the request has given up, and its failure must add no error, no
    // second sign-out page and no sign-in.
    QTest::qWait(600);
    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(loggedIn.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(browser.count(), 1);
    QCOMPARE(login->state(), LoginMethod::Invalid);
    QVERIFY(!QFile::exists(m_userFile));
}

void TestOAuthLogin::signOutDuringTheStartReadWins_data()
{
    QTest::addColumn<bool>("signOut"); // else the pages only ask to sign in again
    QTest::newRow("signed out meanwhile") << true;
    QTest::newRow("asked again meanwhile") << false;
}

// PoolHold keeps the decryption of the user file waiting, so the zero-delay timer runs while
// login() is still reading; a sign-out there must win and login() returns false, while a second
// login() shares the one read and both return true with a single loggedIn.
void TestOAuthLogin::signOutDuringTheStartReadWins()
{
    QFETCH(bool, signOut);
    writeUserFile(storedSignIn());
    OAuthLogin* login = newLogin();
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QSignalSpy loggedOut(login, &LoginMethod::loggedOut);

    // The user file is decrypted while events go on; one of them signs out, or asks again.
    bool askedAgain = false;
    PoolHold hold;
    QTimer::singleShot(0, login, [&hold, &askedAgain, login, signOut] {
        hold.release();
        if (signOut)
            login->logout();
        else
            askedAgain = login->login();
    });
    const bool started = login->login();
    // Gives the queued results of the decryption and of the timer's call time to be handled before
    // the checks.
    QTest::qWait(50);

    if (signOut) {
        QVERIFY(!started);
        QCOMPARE(loggedIn.count(), 0);
        QCOMPARE(loggedOut.count(), 1);
        QCOMPARE(login->state(), LoginMethod::Invalid);
        QVERIFY(!login->isLoggedIn());
        QVERIFY(login->user()->userId().isEmpty());
        QVERIFY(login->auth()->token().isEmpty());
        QVERIFY(!QFile::exists(m_userFile));
    } else {
        // One read, one sign-in.
        QVERIFY(started);
        QVERIFY(askedAgain);
        QCOMPARE(loggedIn.count(), 1);
        QCOMPARE(login->state(), LoginMethod::Cached);
        QCOMPARE(login->user()->userId(), QStringLiteral("user-0"));
    }
}

// --- authorization ------------------------------------------------------------------------

QUrl TestOAuthLogin::startAuthorization(OAuthLogin* login)
{
    // The spy is created before login() because the sign-in page is announced during the call; the
    // result is the URL of exactly one browser signal, or an invalid URL when login() failed or
    // announced no page or more than one.
    QSignalSpy browser(login, &LoginMethod::browser);
    if (!login->login())
        return QUrl();
    if (browser.count() != 1)
        return QUrl();
    return browser.first().first().toUrl();
}

QByteArray TestOAuthLogin::callListener(const QUrl& url)
{
    // Plays the web view following the redirect: a GET to the listener, waiting up to 5 s, with
    // the result returned as status and body, such as "200 <page>" or "400 <page>"; with no reply
    // the status attribute is empty and the result starts with "0 ".
    QNetworkReply* reply = m_network.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(5000);
    // deleteLater takes effect only when events are processed next, so the reply can still be read
    // below.
    reply->deleteLater();
    return QByteArray::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) + ' '
        + reply->readAll();
}

void TestOAuthLogin::authorization()
{
    m_status->change(true);
    OAuthLogin* login = newLogin();
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QSignalSpy errors(login, QOverload<int, int, int>::of(&LoginMethod::error));
    SimpleNet::OAuthHttpServerReplyHandler* listener = login->factory()->listener();
    // The listener opens only while an authorization is waiting for its callback; it is closed
    // before login() and again after the grant.
    QVERIFY(!listener->isListening());

    const QUrl address = startAuthorization(login);
    QVERIFY(address.isValid());
    QVERIFY(listener->isListening());
    QCOMPARE(address.path(), QString::fromLatin1(realm + "auth"));
    const QUrlQuery query(address);
    QCOMPARE(query.queryItemValue("client_id"), QStringLiteral("dorvenapp"));
    QCOMPARE(query.queryItemValue("response_type"), QStringLiteral("code"));
    QCOMPARE(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
    // The scope may arrive percent-encoded with '+' for the space, so both are undone before
    // comparing.
    QCOMPARE(QUrl::fromPercentEncoding(query.queryItemValue("scope").toUtf8()).replace('+', ' '),
             QStringLiteral("offline_access openid"));
    QVERIFY(!query.hasQueryItem("client_secret"));
    const QUrl redirect(QUrl::fromPercentEncoding(query.queryItemValue("redirect_uri", QUrl::FullyDecoded).toUtf8()));
    // The callback goes to the loopback listener on the login's port at the path "/velmolernen".
    QCOMPARE(redirect, QUrl(QStringLiteral("http://127.0.0.1:%1/velmolernen").arg(login->port())));
    const QString state = QUrl::fromPercentEncoding(query.queryItemValue("state").toUtf8());
    QVERIFY(!state.isEmpty());
    // While the authorization is open, update() rebinds the listener on the same port.
    login->update();
    QVERIFY(listener->isListening());
    QCOMPARE(listener->port(), login->port());

    // Visits that are not the callback change nothing.
    QUrl wrong = redirect;
    wrong.setQuery(QStringLiteral("code=stolen&state=guess"));
    // A callback with a guessed state is answered 400 and never reaches the token endpoint; the
    // listener stays open for the real callback.
    QVERIFY(callListener(wrong).startsWith("400 "));
    QCOMPARE(m_server.requestCount(realm + "token"), 0);

    QUrl callback = redirect;
    QUrlQuery answer;
    answer.addQueryItem(QStringLiteral("code"), QStringLiteral("the-code"));
    answer.addQueryItem(QStringLiteral("state"), state);
    callback.setQuery(answer);
    const QByteArray page = callListener(callback);
    QVERIFY2(page.startsWith("200 "), page.constData());
    QVERIFY(page.contains("Bitte warten..."));

    // The code is exchanged after the listener has answered, so the test waits for the sign-in.
    QTRY_COMPARE(loggedIn.count(), 1);
    QCOMPARE(login->state(), LoginMethod::Validated);
    QVERIFY(login->isLoggedIn());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(login->user()->userId(), QStringLiteral("user-1"));
    QCOMPARE(login->user()->displayName(), QStringLiteral("Erika Muster"));
    QCOMPARE(login->credentials().value("access_token").toString(), QStringLiteral("access-1"));
    QVERIFY(!listener->isListening());

    // The code went out with the verifier of this authorization and without a secret.
    QCOMPARE(m_server.requestCount(realm + "token"), 1);
    for (const VelmoTest::RecordedRequest& seen : m_server.requests()) {
        if (seen.path != realm + "token")
            continue;
        const QVariantMap form = formOf(seen.body);
        QCOMPARE(form.value("grant_type").toString(), QStringLiteral("authorization_code"));
        QCOMPARE(form.value("code").toString(), QStringLiteral("the-code"));
        QCOMPARE(OAuthLogin::codeChallengeFor(form.value("code_verifier").toString()),
                 QUrl::fromPercentEncoding(query.queryItemValue("code_challenge").toUtf8()));
        QVERIFY(!form.contains("client_secret"));
    }

    // After the grant the encrypted file holds the new access and refresh tokens and an identity
    // token for "user-1".
    const QJsonObject stored = ApplicationSettings::readJsonObjectFile(m_userFile, true);
    QCOMPARE(stored.value("token").toString(), QStringLiteral("access-1"));
    QCOMPARE(stored.value("refreshtoken").toString(), QStringLiteral("refresh-1"));
    QCOMPARE(OAuthLogin::decodeToken(stored.value("usertoken").toString()).value("sub").toString(),
             QStringLiteral("user-1"));
}

void TestOAuthLogin::refusedCodeExchangeReportsAndAllowsRetry()
{
    m_status->change(true);
    // Every code exchange is refused with 400 invalid_grant until the route is replaced after the
    // first attempt.
    m_server.route(realm + "token", HttpReply::json(R"({"error":"invalid_grant","error_description":"code used"})", 400));
    OAuthLogin* login = newLogin();
    QSignalSpy errors(login, QOverload<int, int, int>::of(&LoginMethod::error));
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QSignalSpy browser(login, &LoginMethod::browser);

    QVERIFY(login->login());
    QStringList states;
    // takeFirst() removes each page from the spy, so a count of 1 again means a new page was
    // announced.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QCOMPARE(browser.count(), 1);
        const QUrlQuery query(browser.takeFirst().first().toUrl());
        states << query.queryItemValue("state");
        QUrl callback(QUrl::fromPercentEncoding(query.queryItemValue("redirect_uri", QUrl::FullyDecoded).toUtf8()));
        QUrlQuery answer;
        answer.addQueryItem(QStringLiteral("code"), QStringLiteral("c%1").arg(attempt));
        answer.addQueryItem(QStringLiteral("state"), QUrl::fromPercentEncoding(query.queryItemValue("state").toUtf8()));
        callback.setQuery(answer);
        QVERIFY(callListener(callback).startsWith("200 "));
        if (attempt == 0) {
            QTRY_COMPARE(errors.count(), 1);
            // A refused exchange reports 68 with 0 as the third value; the login is neither signed
            // in nor busy, and a new sign-in page follows by itself with the listener open.
            QCOMPARE(errors.first().at(1).toInt(), 68);
            QCOMPARE(errors.first().at(2).toInt(), 0);
            QVERIFY(!login->isLoggedIn());
            QVERIFY(!login->busy());
            QCOMPARE(loggedIn.count(), 0);
            // The code is spent: the sign-in page comes again by itself, and that attempt is accepted.
            QTRY_COMPARE(browser.count(), 1);
            QVERIFY(login->factory()->listener()->isListening());
            m_server.route(realm + "token", HttpReply::json(tokenReply("access-2", "refresh-2", "user-2")));
        }
    }
    QTRY_COMPARE(loggedIn.count(), 1);
    QCOMPARE(login->user()->userId(), QStringLiteral("user-2"));
    // Each authorization had its own state.
    QCOMPARE(states.size(), 2);
    QVERIFY(states.at(0) != states.at(1));
    // Only the first attempt reported an error.
    QCOMPARE(errors.count(), 1);
}

void TestOAuthLogin::signInPageErrorStartsANewSignIn_data()
{
    QTest::addColumn<QString>("query"); // after the state
    // Text appended after the state in the callback: an error from the sign-in page, or nothing,
    // which leaves a callback without a code.
    QTest::newRow("access denied") << QStringLiteral("&error=access_denied");
    QTest::newRow("no code") << QString();
}

void TestOAuthLogin::signInPageErrorStartsANewSignIn()
{
    QFETCH(QString, query);
    m_status->change(true);
    OAuthLogin* login = newLogin();
    QSignalSpy errors(login, QOverload<int, int, int>::of(&LoginMethod::error));
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    const QUrlQuery first(startAuthorization(login));
    // Created after startAuthorization(), so it counts only the page announced after the failed
    // callback.
    QSignalSpy browser(login, &LoginMethod::browser);

    QUrl callback(QUrl::fromPercentEncoding(first.queryItemValue("redirect_uri", QUrl::FullyDecoded).toUtf8()));
    callback.setQuery(QStringLiteral("state=") + first.queryItemValue("state") + query);
    const QByteArray page = callListener(callback);
    // Such a callback gets a 400 page without the waiting text, reports 68 with 0, sends nothing
    // to the token endpoint, and a new page with its own state comes up on an open listener.
    QVERIFY2(page.startsWith("400 "), page.constData());
    QVERIFY(!page.contains("Bitte warten..."));

    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(1).toInt(), 68);
    QCOMPARE(errors.first().at(2).toInt(), 0);
    // A new sign-in page, with a state of its own, on an open listener.
    QCOMPARE(browser.count(), 1);
    const QUrlQuery second(browser.first().first().toUrl());
    QVERIFY(second.queryItemValue("state") != first.queryItemValue("state"));
    QVERIFY(login->factory()->listener()->isListening());
    QCOMPARE(m_server.requestCount(realm + "token"), 0);

    // ... and that one signs in.
    callback = QUrl(QUrl::fromPercentEncoding(second.queryItemValue("redirect_uri", QUrl::FullyDecoded).toUtf8()));
    callback.setQuery(QStringLiteral("code=c&state=") + second.queryItemValue("state"));
    QVERIFY(callListener(callback).startsWith("200 "));
    QTRY_COMPARE(loggedIn.count(), 1);
    QCOMPARE(errors.count(), 1);
}

void TestOAuthLogin::openSignInPageIsKept()
{
    m_status->change(true);
    OAuthLogin* login = newLogin();
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QSignalSpy browser(login, &LoginMethod::browser);
    // The pages ask again whenever the network or the page stack changes: the open
    // sign-in page stays, a new one would throw away what the user typed.
    QVERIFY(login->login());
    // A second login() while the page is open announces nothing new.
    QVERIFY(login->login());
    QCOMPARE(browser.count(), 1);
    const QUrlQuery first(browser.takeFirst().first().toUrl());
    // Offline in between, the page may show an error by now: the next ask starts afresh.
    m_status->change(false);
    m_status->change(true);
    QVERIFY(login->login());
    QCOMPARE(browser.count(), 1);
    const QUrlQuery second(browser.takeFirst().first().toUrl());
    QVERIFY(first.queryItemValue("state") != second.queryItemValue("state"));
    // The new page has a new state but the same redirect_uri, because the listener keeps its port.
    QCOMPARE(first.queryItemValue("redirect_uri"), second.queryItemValue("redirect_uri"));
    const QUrl redirect(QUrl::fromPercentEncoding(second.queryItemValue("redirect_uri", QUrl::FullyDecoded).toUtf8()));

    // The old page's callback is refused, the new one signs in.
    for (const QUrlQuery* query : {&first, &second}) {
        QUrl callback = redirect;
        QUrlQuery answer;
        answer.addQueryItem(QStringLiteral("code"), QStringLiteral("c"));
        answer.addQueryItem(QStringLiteral("state"), QUrl::fromPercentEncoding(query->queryItemValue("state").toUtf8()));
        callback.setQuery(answer);
        // The first five characters of the result are the status and the space after it: "400 "
        // for the old page's state, "200 " for the new one.
        QCOMPARE(callListener(callback).left(4), query == &first ? QByteArray("400 ") : QByteArray("200 "));
    }
    QTRY_COMPARE(loggedIn.count(), 1);
    // Only the callback with the current state led to a code exchange.
    QCOMPARE(m_server.requestCount(realm + "token"), 1);
}

void TestOAuthLogin::everySignInAsksForARefreshToken()
{
    // The server grants less than asked; the client must not ask for less next time.
    QJsonObject reply = QJsonDocument::fromJson(tokenReply("access-1", "refresh-1", "user-1")).object();
    // The token answer reports that only "openid" was granted.
    reply.insert(QStringLiteral("scope"), QStringLiteral("openid"));
    m_server.route(realm + "token", HttpReply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    m_status->change(true);
    OAuthLogin* login = newLogin();
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    const QUrlQuery first(startAuthorization(login));
    QUrl callback(QUrl::fromPercentEncoding(first.queryItemValue("redirect_uri", QUrl::FullyDecoded).toUtf8()));
    callback.setQuery(QStringLiteral("code=c&state=") + first.queryItemValue("state"));
    QVERIFY(callListener(callback).startsWith("200 "));
    QTRY_COMPARE(loggedIn.count(), 1);

    // Going offline first keeps the sign-out local, so the next authorization starts without
    // waiting on the realm logout endpoint.
    m_status->change(false);
    QVERIFY(login->logout());
    m_status->change(true);
    const QUrlQuery second(startAuthorization(login));
    QCOMPARE(QUrl::fromPercentEncoding(second.queryItemValue("scope").toUtf8()).replace('+', ' '),
             QStringLiteral("offline_access openid"));
}

void TestOAuthLogin::secondStartSignsInFromTheFile()
{
    writeUserFile(QJsonObject{{"token", "access-0"}, {"refreshtoken", "refresh-0"},
                              {"usertoken", jwt(claimsOf("user-0"))}});
    m_status->change(true);
    makeServerKnown();
    OAuthLogin* login = newLogin();
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QSignalSpy browser(login, &LoginMethod::browser);

    // Online with a known server: the stored refresh token is used at once.
    QVERIFY(login->login());
    // Online with a known server, the stored refresh token is sent at once and the login becomes
    // Validated with the user from the new identity token, without any sign-in page.
    QTRY_COMPARE(login->state(), LoginMethod::Validated);
    // At least one loggedIn; the test does not fix how many.
    QTRY_VERIFY(loggedIn.count() >= 1);
    QCOMPARE(browser.count(), 0);
    QCOMPARE(login->user()->userId(), QStringLiteral("user-1"));
    // The first request to the token endpoint, or an empty record if there was none, in which case
    // the form checks below fail.
    const VelmoTest::RecordedRequest refresh = [this] {
        for (const VelmoTest::RecordedRequest& seen : m_server.requests())
            if (seen.path == realm + "token")
                return seen;
        return VelmoTest::RecordedRequest();
    }();
    const QVariantMap form = formOf(refresh.body);
    QCOMPARE(form.value("grant_type").toString(), QStringLiteral("refresh_token"));
    QCOMPARE(form.value("refresh_token").toString(), QStringLiteral("refresh-0"));
    QCOMPARE(form.value("client_id").toString(), QStringLiteral("dorvenapp"));
    QTRY_COMPARE(ApplicationSettings::readJsonObjectFile(m_userFile, true).value("token").toString(),
                 QStringLiteral("access-1"));
}

void TestOAuthLogin::cachedUserIsCheckedWhenOnline_data()
{
    // Number of failing answers queued with routeOnce() for the user information address before
    // the default 200.
    QTest::addColumn<int>("failures"); // answers of the user information address before a 200
    QTest::addColumn<HttpReply>("failure");
    // For example, "second check passes" queues one 500, so the address sees a failing request and
    // then a passing one: 2.
    QTest::addColumn<int>("checks");   // requests the user information address sees
    QTest::addColumn<bool>("tokenDown"); // the token endpoint fails after the first refresh
    QTest::addColumn<bool>("kept");

    HttpReply silent = HttpReply::json(R"({"sub":"user-1"})");
    silent.delayMs = 60000;
    QTest::newRow("first check passes") << 0 << HttpReply() << 1 << false << true;
    QTest::newRow("second check passes") << 1 << HttpReply::text(500, "down") << 2 << false << true;
    // A server in trouble says nothing about the sign-in.
    QTest::newRow("both checks fail") << 2 << HttpReply::text(500, "down") << 2 << false << true;
    // The answer comes after 60 s, far beyond the 300 ms request timeout, so both checks time out.
    QTest::newRow("both checks get no answer") << 2 << silent << 2 << false << true;
    // Refused even with a fresh token (each refusal is refreshed and sent once more).
    QTest::newRow("both checks refused") << 4 << HttpReply::text(401, "no") << 4 << false << false;
    // Refused, but the refreshes that would tell fail: nothing is known.
    QTest::newRow("refused while the token endpoint is down") << 4 << HttpReply::text(401, "no") << 2 << true << true;
}

void TestOAuthLogin::cachedUserIsCheckedWhenOnline()
{
    QFETCH(int, failures);
    QFETCH(HttpReply, failure);
    QFETCH(int, checks);
    QFETCH(bool, tokenDown);
    QFETCH(bool, kept);

    writeUserFile(storedSignIn());
    for (int i = 0; i < failures; ++i)
        m_server.routeOnce(realm + "userinfo", failure);
    if (tokenDown) {
        m_server.routeOnce(realm + "token", HttpReply::json(tokenReply("access-1", "refresh-1", "user-1")));
        m_server.route(realm + "token", HttpReply::text(503, "down"));
    }
    OAuthLogin* login = newLogin();
    login->setRequestTimeout(300);
    // Offline at first, so the login reads the file and is Cached before the server is made known
    // and the network comes back.
    QVERIFY(login->login());
    QCOMPARE(login->state(), LoginMethod::Cached);
    QSignalSpy browser(login, &LoginMethod::browser);
    QSignalSpy loggedOut(login, &LoginMethod::loggedOut);

    makeServerKnown();
    m_status->change(true); // the network comes back: refresh, and the new token is checked
    QTRY_COMPARE(m_server.requestCount(realm + "userinfo"), checks);
    QTRY_VERIFY(!login->busy());
    QTest::qWait(50);
    // The count is checked again after a short wait, to show that no further check was started
    // once the login was idle.
    QCOMPARE(m_server.requestCount(realm + "userinfo"), checks);
    for (const VelmoTest::RecordedRequest& seen : m_server.requests()) {
        if (seen.path == realm + "userinfo")
            QCOMPARE(seen.header("Authorization"), QByteArray("Bearer access-1"));
    }
    if (kept) {
        // The refresh itself went through, so the sign-in is current.
        QTRY_COMPARE(login->state(), LoginMethod::Validated);
        QCOMPARE(loggedOut.count(), 0);
        QVERIFY(QFile::exists(m_userFile));
        QCOMPARE(browser.count(), 0);
    } else {
        // Cleared, and a new authorization shows the sign-in page again.
        QCOMPARE(loggedOut.count(), 1);
        QCOMPARE(login->state(), LoginMethod::Invalid);
        QVERIFY(!QFile::exists(m_userFile));
        // Two pages: first the single sign-on "/logout", then the realm's sign-in page, announced
        // in that order.
        QCOMPARE(browser.count(), 2);
        QCOMPARE(browser.at(0).first().toUrl().path(), QStringLiteral("/logout"));
        QCOMPARE(browser.at(1).first().toUrl().path(), QString::fromLatin1(realm + "auth"));
        QVERIFY(login->factory()->listener()->isListening());
    }
}

void TestOAuthLogin::refusedRefreshEndsTheSignIn_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("400") << 400;
    QTest::newRow("401") << 401;
}

void TestOAuthLogin::refusedRefreshEndsTheSignIn()
{
    QFETCH(int, status);
    writeUserFile(storedSignIn());
    // A refused refresh with invalid_grant; passingFailuresKeepTheUser shows that the same error
    // with status 200 or 503, or other errors with 400 or 401, keep the user.
    m_server.route(realm + "token", HttpReply::json(R"({"error":"invalid_grant","error_description":"revoked"})", status));
    m_status->change(true);
    makeServerKnown();
    OAuthLogin* login = newLogin();
    QSignalSpy errors(login, QOverload<int, int, int>::of(&LoginMethod::error));
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QSignalSpy loggedOut(login, &LoginMethod::loggedOut);
    QSignalSpy browser(login, &LoginMethod::browser);
    QSignalSpy expired(login, &LoginMethod::sessionExpiredChanged);

    // Not an error to show: the sign-in page says why it is back; the code goes to the log.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^OAuthLogin sign-in expired, error 68 0 invalid_grant")));
    QVERIFY(login->login());
    QTRY_COMPARE(loggedOut.count(), 1);
    QCOMPARE(loggedIn.count(), 0);
    QCOMPARE(login->state(), LoginMethod::Invalid);
    QVERIFY(!QFile::exists(m_userFile));
    QVERIFY(login->auth()->refreshToken().isEmpty());
    // sessionExpired turns true once, with no error signal, and exactly one request reached the
    // token endpoint.
    QVERIFY(login->sessionExpired());
    QCOMPARE(expired.count(), 1);
    // The sign-in page comes again at once.
    QCOMPARE(browser.count(), 2);
    QCOMPARE(browser.at(0).first().toUrl().path(), QStringLiteral("/logout"));
    QCOMPARE(browser.at(1).first().toUrl().path(), QString::fromLatin1(realm + "auth"));
    QVERIFY(login->factory()->listener()->isListening());
    QTest::qWait(50);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_server.requestCount(realm + "token"), 1);

    // Signing in again ends the notice.
    m_server.route(realm + "token", HttpReply::json(tokenReply("access-2", "refresh-2", "user-2")));
    const QUrlQuery query(browser.at(1).first().toUrl());
    QUrl callback(QUrl::fromPercentEncoding(query.queryItemValue("redirect_uri", QUrl::FullyDecoded).toUtf8()));
    callback.setQuery(QStringLiteral("code=c&state=") + query.queryItemValue("state"));
    QVERIFY(callListener(callback).startsWith("200 "));
    QTRY_COMPARE(loggedIn.count(), 1);
    // A new grant clears the notice.
    QVERIFY(!login->sessionExpired());
    QCOMPARE(errors.count(), 0);
}

void TestOAuthLogin::passingFailuresKeepTheUser_data()
{
    QTest::addColumn<HttpReply>("reply");

    HttpReply dropped = HttpReply::json(tokenReply("access-1", "refresh-1", "user-1"));
    // The answer is cut off partway through, so the connection breaks without a complete reply.
    dropped.dropAfter = 5;
    HttpReply silent = HttpReply::json(tokenReply("access-1", "refresh-1", "user-1"));
    silent.delayMs = 60000;
    QTest::newRow("dropped connection") << dropped;
    QTest::newRow("server error") << HttpReply::json(R"({"error":"server_error"})", 500);
    QTest::newRow("proxy page") << HttpReply::text(502, "<html>Proxy</html>", "text/html");
    QTest::newRow("no answer") << silent;
    // Odd answers Qt's client would wait on for ever.
    QTest::newRow("redirect") << HttpReply::redirect("/elsewhere");
    QTest::newRow("unknown content type") << HttpReply::text(200, tokenReply("access-1", "refresh-1", "user-1"));
    // Errors that say nothing about this user's sign-in.
    QTest::newRow("too many requests") << HttpReply::json(R"({"error":"slow_down"})", 429);
    QTest::newRow("too many requests, no body") << HttpReply::text(429, "busy");
    QTest::newRow("unknown client") << HttpReply::json(R"({"error":"invalid_client"})", 401);
    QTest::newRow("bad request") << HttpReply::json(R"({"error":"invalid_request"})", 400);
    QTest::newRow("client not allowed") << HttpReply::json(R"({"error":"unauthorized_client"})", 400);
    // invalid_grant ends a sign-in only with 400 or 401 (refusedRefreshEndsTheSignIn); under 200
    // or 503 it is a passing failure.
    QTest::newRow("refused grant inside a success") << HttpReply::json(R"({"error":"invalid_grant"})", 200);
    QTest::newRow("refused grant from a gateway") << HttpReply::json(R"({"error":"invalid_grant"})", 503);
}

void TestOAuthLogin::passingFailuresKeepTheUser()
{
    QFETCH(HttpReply, reply);
    writeUserFile(storedSignIn());
    m_server.route(realm + "token", reply);
    m_status->change(true);
    makeServerKnown();
    OAuthLogin* login = newLogin();
    // The 300 ms timeout ends the rows that never get a usable answer, so loggedIn comes well
    // within the 3 s wait below.
    login->setRequestTimeout(300);
    QSignalSpy errors(login, QOverload<int, int, int>::of(&LoginMethod::error));
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QSignalSpy loggedOut(login, &LoginMethod::loggedOut);
    QSignalSpy browser(login, &LoginMethod::browser);

    // The refresh at the start fails: signed in from the file as before.
    QVERIFY(login->login());
    // The user from the file is signed in, Cached and unchanged, with no sign-out, no page, no
    // error and the file exactly as written.
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 3000);
    QCOMPARE(login->state(), LoginMethod::Cached);
    QVERIFY(login->isLoggedIn());
    QCOMPARE(login->user()->userId(), QStringLiteral("user-0"));
    QCOMPARE(loggedOut.count(), 0);
    QCOMPARE(browser.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(ApplicationSettings::readJsonObjectFile(m_userFile, true), storedSignIn());

    // The client takes the next refresh: when the network comes back it goes through.
    m_server.route(realm + "token", HttpReply::json(tokenReply("access-1", "refresh-1", "user-1")));
    // Going offline and online again starts the next refresh, which now succeeds and renews the
    // file.
    m_status->change(false);
    m_status->change(true);
    QTRY_COMPARE(login->state(), LoginMethod::Validated);
    QTRY_COMPARE(ApplicationSettings::readJsonObjectFile(m_userFile, true).value("refreshtoken").toString(),
                 QStringLiteral("refresh-1"));
    QCOMPARE(loggedOut.count(), 0);
}

void TestOAuthLogin::answersAfterSignOutAreDropped_data()
{
    // "refresh" and "grant" delay the token endpoint, "check" delays the user information address;
    // the logout answer is delayed the same 300 ms.
    QTest::addColumn<QString>("late"); // what is under way when the user signs out
    QTest::newRow("token refresh") << "refresh";
    QTest::newRow("token check") << "check";
    // A grant that waits for a busy step: the sign-out's own end must not run it.
    QTest::newRow("grant waiting for a busy step") << "grant";
}

void TestOAuthLogin::answersAfterSignOutAreDropped()
{
    QFETCH(QString, late);
    const bool check = late == QLatin1String("check");
    writeUserFile(storedSignIn());
    HttpReply answer = check ? HttpReply::json(R"({"sub":"user-1"})")
                             : HttpReply::json(tokenReply("access-1", "refresh-1", "user-1"));
    answer.delayMs = 300;
    const QByteArray latePath = check ? realm + "userinfo" : realm + "token";
    m_server.route(latePath, answer);
    HttpReply logoutAnswer = HttpReply::text(204, "");
    logoutAnswer.delayMs = 300;
    m_server.route(realm + "logout", logoutAnswer);
    if (late == QLatin1String("grant"))
        m_status->change(true); // online, the server not yet known: the sign-out tells the server
    OAuthLogin* login = newLogin();
    QVERIFY(login->login());
    QCOMPARE(login->state(), LoginMethod::Cached);

    if (late == QLatin1String("grant")) {
        // Stores tokens and emits granted while the login is busy, which leaves a continuation
        // waiting for busy to end (as grantWhileBusyWaitsOnce shows); the sign-out must discard it
        // and not run it when it ends busy.
        login->factory()->setTokens(QJsonDocument::fromJson(tokenReply("a", "r", "user-7")).object().toVariantMap());
        login->setBusy(true);
        emit login->auth()->granted();
    } else if (check) {
        // Back online: the refresh is answered, its token is being checked.
        makeServerKnown();
        m_status->change(true);
        QTRY_VERIFY(login->busy());
        m_status->change(false);
    } else {
        // The refresh is started directly, and the test waits until it has reached the server.
        login->auth()->refreshAccessToken();
        QTRY_COMPARE(m_server.requestCount(realm + "token"), 1);
    }
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    QVERIFY(login->logout());
    QCOMPARE(login->state(), LoginMethod::Invalid);

    // The late request reached the server (for the grant, the sign-out's own message
    // did), and its answer has gone out (or the program closed the connection): nothing
    // is left that could still come.
    QTRY_COMPARE(m_server.requestCount(late == QLatin1String("grant") ? realm + "logout" : latePath), 1);
    // No open connection is left, so no answer can still arrive.
    QTRY_COMPARE(m_server.openConnections(), 0);
    // What the network thread received is handed to this thread in the next events.
    QTest::qWait(50);
    // Nothing late signed anyone in again, left the login busy, restored a token or rewrote the
    // file.
    QCOMPARE(loggedIn.count(), 0);
    QCOMPARE(login->state(), LoginMethod::Invalid);
    QVERIFY(!login->busy());
    QVERIFY(login->auth()->token().isEmpty());
    QVERIFY(!QFile::exists(m_userFile));
}

void TestOAuthLogin::refreshWithoutIdentityTokenKeepsTheUser()
{
    writeUserFile(QJsonObject{{"token", "access-0"}, {"refreshtoken", "refresh-0"},
                              {"usertoken", jwt(claimsOf("user-0"))}});
    // The answer carries no identity token and no refresh token.
    m_server.route(realm + "token", HttpReply::json(R"({"access_token":"access-9","token_type":"Bearer"})"));
    m_status->change(true);
    makeServerKnown();
    OAuthLogin* login = newLogin();
    QSignalSpy loggedOut(login, &LoginMethod::loggedOut);
    QVERIFY(login->login());
    QTRY_COMPARE(login->state(), LoginMethod::Validated);
    // The user still comes from the stored user token, and the file keeps it next to the new
    // access token.
    QCOMPARE(login->user()->userId(), QStringLiteral("user-0"));
    QCOMPARE(loggedOut.count(), 0);
    const QJsonObject stored = ApplicationSettings::readJsonObjectFile(m_userFile, true);
    QCOMPARE(stored.value("token").toString(), QStringLiteral("access-9"));
    // Qt keeps the refresh token when the answer brings no new one.
    QCOMPARE(stored.value("refreshtoken").toString(), QStringLiteral("refresh-0"));
    QCOMPARE(stored.value("usertoken").toString(), jwt(claimsOf("user-0")));
}

void TestOAuthLogin::grantWhileBusyWaitsOnce()
{
    OAuthLogin* login = newLogin();
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    login->factory()->setTokens(QJsonDocument::fromJson(tokenReply("a", "r", "user-7")).object().toVariantMap());
    login->setBusy(true);
    // Emitted twice while busy; the continuation runs once, when busy ends.
    emit login->auth()->granted();
    emit login->auth()->granted();
    QCOMPARE(loggedIn.count(), 0);
    // Unknown: no file was read and nothing has happened yet.
    QCOMPARE(login->state(), LoginMethod::Unknown);
    login->setBusy(false);
    QCOMPARE(loggedIn.count(), 1);
    QCOMPARE(login->state(), LoginMethod::Validated);
    QCOMPARE(login->user()->userId(), QStringLiteral("user-7"));
    // No continuation is left behind.
    login->setBusy(true);
    login->setBusy(false);
    // A later busy cycle has nothing left to run.
    QCOMPARE(loggedIn.count(), 1);
}

void TestOAuthLogin::runtimeToken()
{
    writeUserFile(storedSignIn());
    OAuthLogin* login = newLogin();
    login->setRequestTimeout(300);
    QSignalSpy ready(login, &LoginMethod::velmoRuntimeAccessTokenReady);
    // Returns the token and the status of the one answer and clears the spy, so the next request
    // starts from zero.
    const auto answer = [&ready] {
        const QStringList pair{ready.first().at(0).toString(), ready.first().at(1).toString()};
        ready.clear();
        return pair;
    };
    QVERIFY(login->login());
    QCOMPARE(login->state(), LoginMethod::Cached);

    // Every call is answered: offline at once.
    login->requestVelmoRuntimeAccessToken();
    QCOMPARE(ready.count(), 1);
    QCOMPARE(answer(), QStringList({QString(), QStringLiteral("404")}));
    login->setState(LoginMethod::Validated);
    login->requestVelmoRuntimeAccessToken();
    QCOMPARE(answer(), QStringList({QString(), QStringLiteral("404")}));

    // Online: a refresh, and the token comes with the grant.
    m_status->change(true);
    login->requestVelmoRuntimeAccessToken();
    QTRY_COMPARE(ready.count(), 1);
    // Online, a refresh runs and its access token comes back with "200 OK", without opening the
    // listener.
    QCOMPARE(answer(), QStringList({QStringLiteral("access-1"), QStringLiteral("200 OK")}));
    QVERIFY(!login->factory()->listener()->isListening());

    // A refresh that fails or gets no answer gives an empty token and a status; the
    // next call is served again.
    HttpReply silent = HttpReply::json(tokenReply("access-2", "refresh-2", "user-1"));
    silent.delayMs = 60000;
    const QList<QPair<HttpReply, QString>> failures{{HttpReply::text(500, "down"), QStringLiteral("500")},
                                                    {silent, QStringLiteral("408")}};
    for (const auto& failure : failures) {
        m_server.route(realm + "token", failure.first);
        login->requestVelmoRuntimeAccessToken();
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(answer(), QStringList({QString(), failure.second}));
        QVERIFY(!login->busy());
        QVERIFY(login->isLoggedIn());
        QVERIFY(!login->factory()->listener()->isListening());
    }

    // A sign-out answers a call still waiting.
    HttpReply late = HttpReply::json(tokenReply("access-3", "refresh-3", "user-1"));
    // The 2 s delay keeps the refresh open while clearUser() runs; the waiting request is answered
    // with "401" at once.
    late.delayMs = 2000;
    m_server.route(realm + "token", late);
    login->requestVelmoRuntimeAccessToken();
    QCOMPARE(ready.count(), 0);
    QVERIFY(login->clearUser());
    QCOMPARE(ready.count(), 1);
    QCOMPARE(answer(), QStringList({QString(), QStringLiteral("401")}));
    // Signed out: answered at once.
    login->requestVelmoRuntimeAccessToken();
    // Signed out, a request is answered "401" at once.
    QCOMPARE(answer(), QStringList({QString(), QStringLiteral("401")}));

    // update() does not open a closed listener.
    login->update();
    QVERIFY(!login->factory()->listener()->isListening());
}

void TestOAuthLogin::cachedUserGetsARuntimeToken()
{
    // Online, but the server is not known yet: signed in from the file, not yet renewed.
    writeUserFile(storedSignIn());
    m_status->change(true);
    OAuthLogin* login = newLogin();
    // Online with the server unknown, login() signs in from the file without contacting the token
    // endpoint.
    QVERIFY(login->login());
    QCOMPARE(login->state(), LoginMethod::Cached);
    QCOMPARE(m_server.requestCount(realm + "token"), 0);
    QSignalSpy ready(login, &LoginMethod::velmoRuntimeAccessTokenReady);

    // A product asks for the token: the stored sign-in is renewed for it.
    login->requestVelmoRuntimeAccessToken();
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(ready.first().at(0).toString(), QStringLiteral("access-1"));
    QCOMPARE(ready.first().at(1).toString(), QStringLiteral("200 OK"));
    QCOMPARE(login->state(), LoginMethod::Validated);
    QVERIFY(!login->factory()->listener()->isListening());
    QTRY_COMPARE(ApplicationSettings::readJsonObjectFile(m_userFile, true).value("token").toString(),
                 QStringLiteral("access-1"));
}

void TestOAuthLogin::refusedRuntimeTokenEndsTheSignIn()
{
    writeUserFile(storedSignIn());
    m_status->change(true);
    makeServerKnown();
    OAuthLogin* login = newLogin();
    QVERIFY(login->login());
    QTRY_COMPARE(login->state(), LoginMethod::Validated);
    QSignalSpy ready(login, &LoginMethod::velmoRuntimeAccessTokenReady);
    QSignalSpy loggedOut(login, &LoginMethod::loggedOut);

    // After the refresh at the start, the next refresh is refused with 400 invalid_grant.
    m_server.route(realm + "token", HttpReply::json(R"({"error":"invalid_grant","error_description":"expired"})", 400));
    login->requestVelmoRuntimeAccessToken();
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(ready.first().at(0).toString(), QString());
    // The error name is the status, the token is empty, and the sign-in ends with the file
    // removed.
    QCOMPARE(ready.first().at(1).toString(), QStringLiteral("invalid_grant"));
    QCOMPARE(loggedOut.count(), 1);
    QVERIFY(!QFile::exists(m_userFile));
    // The listener is open again, for the new sign-in.
    QVERIFY(login->factory()->listener()->isListening());
}

void TestOAuthLogin::authorizationStateIsUsedOnce()
{
    m_status->change(true);
    OAuthLogin* login = newLogin();
    QSignalSpy loggedIn(login, &LoginMethod::loggedIn);
    const QUrlQuery first(startAuthorization(login));
    QUrl callback(QUrl::fromPercentEncoding(first.queryItemValue("redirect_uri", QUrl::FullyDecoded).toUtf8()));
    callback.setQuery(QStringLiteral("code=c1&state=") + first.queryItemValue("state"));
    QVERIFY(callListener(callback).startsWith("200 "));
    QTRY_COMPARE(loggedIn.count(), 1);
    // Spent with the grant.
    QVERIFY(login->auth()->state().isEmpty());

    // A refresh needs no listener: none opens, and the old callback finds no one (or a
    // refusal) while the refresh is under way.
    HttpReply late = HttpReply::json(tokenReply("access-2", "refresh-2", "user-1"));
    late.delayMs = 1000;
    m_server.route(realm + "token", late);
    QSignalSpy ready(login, &LoginMethod::velmoRuntimeAccessTokenReady);
    login->requestVelmoRuntimeAccessToken();
    // Two requests: the code exchange, then the refresh held for 1 s.
    QTRY_COMPARE(m_server.requestCount(realm + "token"), 2);
    QVERIFY(!login->factory()->listener()->isListening());
    QUrl replay = callback;
    replay.setQuery(QStringLiteral("code=c2&state=") + first.queryItemValue("state"));
    // During the refresh the listener is closed, so the replay fails either because the connection
    // is refused or with a 400.
    QVERIFY(!callListener(replay).startsWith("200 "));
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(ready.first().at(1).toString(), QStringLiteral("200 OK"));
    // Only the refresh reached the token endpoint after the first code.
    int codes = 0;
    for (const VelmoTest::RecordedRequest& seen : m_server.requests())
        codes += seen.path == realm + "token" && formOf(seen.body).value("grant_type") == "authorization_code" ? 1 : 0;
    QCOMPARE(codes, 1);

    // A listener open for the next sign-in takes no callback of an old one either.
    QVERIFY(login->logout());
    QVERIFY(login->login());
    QVERIFY(login->factory()->listener()->isListening());
    // The listener opened for the next sign-in may use another port, so the replay is sent there;
    // it carries the old state and must get a 400.
    replay.setPort(login->factory()->listener()->port());
    QVERIFY(callListener(replay).startsWith("400 "));
    QCOMPARE(loggedIn.count(), 1);
}

void TestOAuthLogin::facadeForwardsTheActiveMethod()
{
    // The facade registers itself as the instance and, with no active method, reports no user and
    // a failing login().
    Login facade;
    QCOMPARE(Login::instance(), &facade);
    QVERIFY(!facade.isLoggedIn());
    QVERIFY(!facade.user());
    QVERIFY(!facade.login());

    writeUserFile(QJsonObject{{"token", "access-0"}, {"refreshtoken", "refresh-0"},
                              {"usertoken", jwt(claimsOf("user-0"))}});
    OAuthLogin* method = newLogin();
    QSignalSpy active(&facade, &Login::activeChanged);
    QSignalSpy loggedIn(&facade, &Login::loggedIn);
    QSignalSpy errors(&facade, QOverload<int, int>::of(&Login::error));
    // Setting the method emits activeChanged once and marks the method active and initialized.
    facade.setActive(method);
    QCOMPARE(active.count(), 1);
    QVERIFY(method->active());
    QVERIFY(method->initialized());

    QVERIFY(facade.login());
    QCOMPARE(loggedIn.count(), 1);
    QVERIFY(facade.isLoggedIn());
    // The facade passes the method's state on as an int and shows the same user object.
    QCOMPARE(facade.state(), int(LoginMethod::Cached));
    QCOMPARE(facade.userId(), QStringLiteral("user-0"));
    QVERIFY(facade.hasUser());
    QCOMPARE(facade.user(), method->user());

    // The facade forwards the method's error signal as the two-argument error, with the code
    // first.
    emit method->error(method->id(), 64, 2);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toInt(), 64);

    // Once deactivated, signals from the old method are no longer forwarded, so loggedIn stays at
    // 1.
    facade.setActive(nullptr);
    QVERIFY(!method->active());
    QVERIFY(!facade.isLoggedIn());
    emit method->loggedIn();
    QCOMPARE(loggedIn.count(), 1);
}

// Supplies main(), creates the application object and runs the test slots.
QTEST_MAIN(TestOAuthLogin)
#include "tst_oauthlogin.moc"
