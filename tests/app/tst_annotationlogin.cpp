/*
 * Checks the annotation service login of one product: reading its product file, the two-step
 * network login, reuse of the session, error codes, and when a login may start. All requests go to
 * a local test HTTP server that plays both the bridge (/bridge/session) and the annotation service
 * (/anno/annotation/rest/login). initTestCase writes a deployment file that points both hosts at
 * that server. init then empties the product folders, resets the server's routes and recorded
 * requests, and sets the network status to online before every test. Each test writes a
 * produkt.xml with writeProduct and builds the object under test with makeLogin, so every test
 * starts with a fresh login object and no stored session.
 */
#include "applicationsettings.h"
#include "networkstatus.h"
#include "runtime/annotationlogin.h"
#include "testhttpserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

using VelmoApp::AnnotationLogin;
using VelmoTest::HttpReply;
using Tuvo::MobileComponents::NetworkStatus;

// The annotation service login of one product against a local HTTP server standing in
// for the bridge and the annotation service.
class TestAnnotationLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadReadsTheProductInfo_data();
    void loadReadsTheProductInfo();
    void loginGetsASessionThenLogsIn();
    void sessionIsReusedAndOneLoginRunsAtATime();
    void failuresBecomeErrorCodes_data();
    void failuresBecomeErrorCodes();
    void offlineDoesNothing();
    void automaticStartNeedsProtectOptions();

private:
    void writeProduct(const QString &id, const QByteArray &xml);
    std::unique_ptr<AnnotationLogin> makeLogin(const QString &id);

    // Shared by all tests; init restores the default routes, and a test or data row may replace
    // one route with route or routeOnce.
    VelmoTest::TestHttpServer m_server;
    QNetworkAccessManager m_network;
    QTemporaryDir m_dir;
    // Lives for the whole run. The requests that arrive under /bridge and /anno, and the Basic
    // credentials on the POST, show that the login takes its hosts and auth values from these
    // settings.
    std::unique_ptr<ApplicationSettings> m_settings;
    // Owned by the test object through its parent, so it outlives every login made in the tests;
    // init switches it back online before each test.
    NetworkStatus *m_status = nullptr;
};

namespace {

// A product file with every annotation server field and annoconnect_possible set to true. The
// login test expects service_key as dienstPassword, bookshelf_id, mandant_id and version in the
// POST body, and the product id "100" (not service_id) as dienstId.
const QByteArray fullInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<produkt>
  <titel>Mathe</titel>
  <inhalt>
    <annotation_server>
      <version>2.1</version>
      <service_id>S-100</service_id>
      <service_key>geheim</service_key>
      <bookshelf_id>BS-100</bookshelf_id>
      <mandant_id>velmo</mandant_id>
    </annotation_server>
  </inhalt>
  <protect_options><annoconnect_possible>true</annoconnect_possible></protect_options>
</produkt>
)";

// The bridge answer; its sessionId is sent as loginToken in the login body and is kept for later
// logins.
const QByteArray sessionReply = R"({"sessionId":"sitzung-1"})";
// A successful login; the success signal carries userSSO as its first argument and userId as its
// second.
const QByteArray successReply = R"({"responseMessage":"success","userSSO":"sso-7","userId":"anno-7"})";

} // namespace

void TestAnnotationLogin::initTestCase()
{
    // Test mode moves the standard writable locations into a test area, so the duaPath folders
    // removed in init are not the user's real data.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("velmo_annotationlogin_test"));
    // The server URLs contain the port it picked, so the deployment file can only be written after
    // listen succeeds.
    QVERIFY(m_server.listen());
    QFile deployment(m_dir.filePath(QStringLiteral("deployment.json")));
    QVERIFY(deployment.open(QIODevice::WriteOnly));
    // The colon in the password is passed through as it stands: the login test expects the base64
    // of notiz:pass:wort, that is user and password joined by one colon.
    const QJsonObject values{
        {QStringLiteral("bridgeHost"), m_server.url(QStringLiteral("/bridge")).toString()},
        {QStringLiteral("annotationHost"), m_server.url(QStringLiteral("/anno")).toString()},
        {QStringLiteral("annotationBasicAuthUser"), QStringLiteral("notiz")},
        {QStringLiteral("annotationBasicAuthPassword"), QStringLiteral("pass:wort")},
    };
    deployment.write(QJsonDocument(values).toJson());
    deployment.close();
    // The settings read the file when they are constructed, so the file is written and closed
    // first.
    m_settings.reset(new ApplicationSettings(deployment.fileName()));
    m_status = new NetworkStatus(this);
}

void TestAnnotationLogin::init()
{
    // An empty id gives the folder that holds all products, so each test starts with no product
    // file on disk.
    QDir(ApplicationSettings::duaPath(QString())).removeRecursively();
    m_server.clearRequests();
    // Default replies for both steps; failuresBecomeErrorCodes overrides one of them per row.
    m_server.route("/bridge/session", HttpReply::json(sessionReply));
    m_server.route("/anno/annotation/rest/login", HttpReply::json(successReply));
    // offlineDoesNothing switches the status off; resetting it here keeps the tests that follow
    // online.
    m_status->change(true);
}

void TestAnnotationLogin::writeProduct(const QString &id, const QByteArray &xml)
{
    // The product folder is gone after init, so it is made again before writing.
    QVERIFY(QDir().mkpath(ApplicationSettings::duaPath(id)));
    QFile file(ApplicationSettings::duaPath(id) + QStringLiteral("/produkt.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(xml);
}

// Network, status and product id are set, the three things a login needs; offlineDoesNothing shows
// that without a status login returns false and sends nothing.
std::unique_ptr<AnnotationLogin> TestAnnotationLogin::makeLogin(const QString &id)
{
    auto login = std::make_unique<AnnotationLogin>();
    login->setNetwork(&m_network);
    login->setStatus(m_status);
    login->setDuaId(id);
    return login;
}

void TestAnnotationLogin::loadReadsTheProductInfo_data()
{
    // An empty xml means no file is written at all, which is how the "no file" row is produced.
    QTest::addColumn<QByteArray>("xml");  // empty: no file at all
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("connectionPossible");
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("complete") << fullInfo << true << "2.1" << true << QByteArray();
    QTest::newRow("no file") << QByteArray() << false << "" << true << QByteArray("AnnotationLogin product info not found");
    QTest::newRow("not xml") << QByteArray("<produkt><annotation_server>") << false << "" << true
                             << QByteArray("AnnotationLogin couldn't load document");
    // Parseable XML without annotation_server does not load and logs a warning.
    QTest::newRow("no server") << QByteArray("<produkt><version>1</version></produkt>") << false << "" << true
                               << QByteArray("AnnotationLogin no server in product info");
    // Without protect_options the product still loads, but connectionPossible is false.
    QTest::newRow("no protect options")
        << QByteArray("<produkt><annotation_server><version>3</version></annotation_server></produkt>") << true << "3"
        << false << QByteArray();
    QTest::newRow("connection not allowed")
        << QByteArray("<produkt><annotation_server><version>3</version></annotation_server>"
                      "<protect_options><annoconnect_possible>false</annoconnect_possible></protect_options></produkt>")
        << true << "3" << false << QByteArray();
    // Loads, but the page treats a missing version as a corrupt product.
    QTest::newRow("no version") << QByteArray("<produkt><annotation_server/></produkt>") << true << "" << false
                                << QByteArray();
}

void TestAnnotationLogin::loadReadsTheProductInfo()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, loads);
    QFETCH(QString, version);
    QFETCH(bool, connectionPossible);
    QFETCH(QByteArray, logged);

    if (!xml.isEmpty())
        writeProduct(QStringLiteral("100"), xml);
    auto login = makeLogin(QStringLiteral("100"));
    QSignalSpy data(login.get(), &AnnotationLogin::dataChanged);
    QSignalSpy loaded(login.get(), &AnnotationLogin::loadedChanged);
    if (!logged.isEmpty()) {
        // Of these messages, only the one for an unparseable document is logged at critical level;
        // the others are warnings.
        const QtMsgType level = logged.contains("load document") ? QtCriticalMsg : QtWarningMsg;
        // Escaped so that the expected text is matched literally as part of the log line.
        QTest::ignoreMessage(level, QRegularExpression(QRegularExpression::escape(QString::fromLatin1(logged))));
    }
    QCOMPARE(login->load(), loads);
    QCOMPARE(login->loaded(), loads);
    // dataChanged and loadedChanged each fire exactly once on a successful load and never on a
    // failed one.
    QCOMPARE(data.count(), loads ? 1 : 0);
    QCOMPARE(loaded.count(), loads ? 1 : 0);
    QCOMPARE(login->version(), version);
    QCOMPARE(login->connectionPossible(), connectionPossible);
    if (xml == fullInfo)
        QCOMPARE(login->serviceId(), QStringLiteral("S-100"));
    // Nothing went on the wire.
    QCOMPARE(m_server.requestCount(), 0);
}

void TestAnnotationLogin::loginGetsASessionThenLogsIn()
{
    writeProduct(QStringLiteral("100"), fullInfo);
    auto login = makeLogin(QStringLiteral("100"));
    QSignalSpy success(login.get(), &AnnotationLogin::success);
    QSignalSpy error(login.get(), &AnnotationLogin::error);

    // Not loaded and no token yet: loads, asks the bridge, and continues on its answer.
    QVERIFY(!login->login());
    // Five seconds covers both round trips to the local server.
    QVERIFY(success.wait(5000));
    QCOMPARE(success.first().at(0).toString(), QStringLiteral("sso-7"));
    QCOMPARE(success.first().at(1).toString(), QStringLiteral("anno-7"));
    QCOMPARE(error.count(), 0);
    QVERIFY(!login->busy());

    const QList<VelmoTest::RecordedRequest> requests = m_server.requests();
    // Exactly two requests in this order: the bridge GET, then the service POST.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).path, QByteArray("/bridge/session"));
    QCOMPARE(requests.at(0).header("Accept"), QByteArray("application/json"));
    const VelmoTest::RecordedRequest &post = requests.at(1);
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.path, QByteArray("/anno/annotation/rest/login"));
    // The expected value is "Basic " followed by the base64 of the deployment's user and password.
    QCOMPARE(post.header("Authorization"), QByteArray("Basic ") + QByteArray("notiz:pass:wort").toBase64());
    QCOMPARE(post.header("User-Agent"), m_settings->userAgent().toUtf8());
    const QJsonObject body = QJsonDocument::fromJson(post.body).object();
    const QJsonObject expected{
        {QStringLiteral("bookshelfId"), QStringLiteral("BS-100")}, {QStringLiteral("dienstId"), QStringLiteral("100")},
        {QStringLiteral("dienstPassword"), QStringLiteral("geheim")}, {QStringLiteral("loginToken"), QStringLiteral("sitzung-1")},
        {QStringLiteral("mandant"), QStringLiteral("velmo")},     {QStringLiteral("version"), QStringLiteral("2.1")},
    };
    QCOMPARE(body, expected);
}

void TestAnnotationLogin::sessionIsReusedAndOneLoginRunsAtATime()
{
    writeProduct(QStringLiteral("100"), fullInfo);
    auto login = makeLogin(QStringLiteral("100"));
    QSignalSpy success(login.get(), &AnnotationLogin::success);
    QSignalSpy error(login.get(), &AnnotationLogin::error);
    // The first complete login stores the session "sitzung-1" for the calls below.
    login->login();
    QVERIFY(success.wait(5000));

    // A refused login keeps the session; the next one goes straight to the service.
    m_server.clearRequests();
    // routeOnce answers only the next request, so the third login below gets the default success
    // reply again.
    m_server.routeOnce("/anno/annotation/rest/login",
                       HttpReply::json(R"({"responseMessage":"error","messageCode":"12","errorMessage":"abgelaufen"})"));
    // A refused login is logged at critical level.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("AnnotationLogin login failed:")));
    QSignalSpy busy(login.get(), &AnnotationLogin::busyChanged);
    QVERIFY(login->login());
    QVERIFY(login->busy());
    // A second login while the first runs sends nothing.
    QVERIFY(!login->login());
    QVERIFY(error.wait(5000));
    // A refused login is reported as "AL/L: " followed by the service's messageCode.
    QCOMPARE(error.first().at(0).toString(), QStringLiteral("AL/L: 12"));
    // busy went true when the request was sent and false when the refusal arrived: two changes,
    // and none from the second call that was turned away.
    QCOMPARE(busy.count(), 2);
    // The session is still there, so this call posts directly and returns true.
    QVERIFY(login->login());
    QVERIFY(success.wait(5000));
    // Counted since clearRequests: no bridge request, and two posts (the refused one and the
    // successful one). The call made while busy added nothing.
    QCOMPARE(m_server.requestCount("/bridge/session"), 0);
    QCOMPARE(m_server.requestCount("/anno/annotation/rest/login"), 2);
}

void TestAnnotationLogin::failuresBecomeErrorCodes_data()
{
    // Each row replaces one route. code and message are the error's two arguments, and
    // loginRequests is how many posts reached the service.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("loginRequests");

    // A bridge reply with no sessionId, or an empty one, stops before the service and is reported
    // as code 401.
    QTest::newRow("bridge without session") << QByteArray("/bridge/session") << HttpReply::json(R"({"other":1})")
                                            << "401" << "Missing bridge token" << 0;
    QTest::newRow("bridge empty session") << QByteArray("/bridge/session") << HttpReply::json(R"({"sessionId":""})")
                                          << "401" << "Missing bridge token" << 0;
    // An HTTP error from the bridge becomes "AL/B: " plus the status. The empty message column
    // means only that some non-empty text is required.
    QTest::newRow("bridge server error") << QByteArray("/bridge/session") << HttpReply::text(500, "kaputt") << "AL/B: 500"
                                         << "" << 0;
    QTest::newRow("refused, code as text")
        << QByteArray("/anno/annotation/rest/login")
        << HttpReply::json(R"({"responseMessage":"error","messageCode":"17","errorMessage":"Dienstschlüssel ungültig"})")
        << "AL/L: 17" << "Dienstschlüssel ungültig" << 1;
    // A numeric messageCode produces the same code as the string form.
    QTest::newRow("refused, code as number")
        << QByteArray("/anno/annotation/rest/login")
        << HttpReply::json(R"({"responseMessage":"error","messageCode":17,"errorMessage":"x"})") << "AL/L: 17" << "x" << 1;
    // An HTTP 401 from the service is reported as "AL/LR: " plus the status, not as an AL/L code,
    // even though the body says "error".
    QTest::newRow("login status 401") << QByteArray("/anno/annotation/rest/login")
                                      << HttpReply::json(R"({"responseMessage":"error"})", 401) << "AL/LR: 401" << "" << 1;
}

void TestAnnotationLogin::failuresBecomeErrorCodes()
{
    QFETCH(QByteArray, path);
    QFETCH(HttpReply, reply);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(int, loginRequests);

    writeProduct(QStringLiteral("100"), fullInfo);
    // Only this row's path is overridden; the other step keeps its default reply.
    m_server.route(path, reply);
    auto login = makeLogin(QStringLiteral("100"));
    QSignalSpy success(login.get(), &AnnotationLogin::success);
    QSignalSpy error(login.get(), &AnnotationLogin::error);
    // False because no session exists yet, as in loginGetsASessionThenLogsIn.
    QVERIFY(!login->login());
    QVERIFY(error.wait(5000));
    QCOMPARE(error.first().at(0).toString(), code);
    if (!message.isEmpty())
        QCOMPARE(error.first().at(1).toString(), message);
    else
        QVERIFY(!error.first().at(1).toString().isEmpty());
    // A short pause so that a second error or a late success would be counted.
    QTest::qWait(50);
    QCOMPARE(error.count(), 1);
    QCOMPARE(success.count(), 0);
    QCOMPARE(m_server.requestCount("/anno/annotation/rest/login"), loginRequests);
    QVERIFY(!login->busy());
}

void TestAnnotationLogin::offlineDoesNothing()
{
    writeProduct(QStringLiteral("100"), fullInfo);
    auto login = makeLogin(QStringLiteral("100"));
    QSignalSpy error(login.get(), &AnnotationLogin::error);
    // While the status reports offline, login returns false and sends nothing.
    m_status->change(false);
    QVERIFY(!login->login());
    // Without a status object or while inactive nothing happens either.
    m_status->change(true);
    // An inactive login is refused even when the network is online.
    login->setActive(false);
    QVERIFY(!login->login());
    // Built without setStatus, so login has no status to consult.
    auto without = std::make_unique<AnnotationLogin>();
    without->setNetwork(&m_network);
    without->setDuaId(QStringLiteral("100"));
    QVERIFY(!without->login());
    QTest::qWait(50);
    QCOMPARE(error.count(), 0);
    QCOMPARE(m_server.requestCount(), 0);
}

void TestAnnotationLogin::automaticStartNeedsProtectOptions()
{
    writeProduct(QStringLiteral("100"), fullInfo);
    // Product 200 has no protect_options, so its connectionPossible is false.
    writeProduct(QStringLiteral("200"), "<produkt><annotation_server><version>1</version></annotation_server></produkt>");

    auto without = makeLogin(QStringLiteral("200"));
    // Switching active off and then on loads the product without any login call, but for this
    // product it sends nothing.
    without->setActive(false);
    without->setActive(true);
    QVERIFY(without->loaded());
    QTest::qWait(100);
    QCOMPARE(m_server.requestCount(), 0);

    auto allowed = makeLogin(QStringLiteral("100"));
    QSignalSpy success(allowed.get(), &AnnotationLogin::success);
    allowed->setActive(false);
    // For the product that allows a connection, switching it on starts the bridge request without
    // a call to login.
    allowed->setActive(true);
    // The session arrives on its own and the login follows.
    QVERIFY(success.wait(5000));
    QCOMPARE(m_server.requestCount("/bridge/session"), 1);
    // Only the first switch on starts it.
    allowed->setActive(false);
    allowed->setActive(true);
    // A pause long enough for a second bridge request to have arrived, had one been sent.
    QTest::qWait(100);
    QCOMPARE(m_server.requestCount("/bridge/session"), 1);
}

QTEST_MAIN(TestAnnotationLogin)
#include "tst_annotationlogin.moc"
