// Request core against a real loopback HTTP server: states and signals, outcomes and
// their texts, headers, plug-in points, abort/fail and reuse.

#include "globalrequesthandler.h"
#include "replyfactory.h"
#include "request.h"
#include "requesterrorhandler.h"
#include "requestsettings.h"
#include "testhttpserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace SimpleNet;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;


namespace {

// Opens the protected knobs that subclasses use.
class ProbeRequest : public Request
{
public:
    using Request::Request;
    using Request::onDownloadProgress;
    using Request::setRedirects;
};

// Adds a header and then lets the next settings object (or the request) continue.
class HeaderSettings : public RequestSettings
{
public:
    // Marks itself ready at once; a RequestSettings that is not ready makes apply() return false,
    // and the request then refuses to send, as unsendableRequestReturnsToIdle shows.
    explicit HeaderSettings(QObject* parent = nullptr) : RequestSettings(parent) { setReady(true); }
    bool apply(Request* request, QNetworkRequest* networkRequest, RequestSettings* caller) override
    {
        // The base apply runs first so that any refusal by it or by a chained next settings object
        // wins; the header is then added only to a request that will really go out, and false
        // passes straight back to the request.
        const bool ok = RequestSettings::apply(request, networkRequest, caller);
        if (ok)
            networkRequest->setRawHeader("X-Settings", "applied");
        return ok;
    }
};

// Answers each reply with a fixed result; on Handled it parks the request like a
// token refresh would (not busy, no reply, no done()).
class FixedHandler : public RequestErrorHandler
{
public:
    // None means the request evaluates the reply as usual, so a 403 still ends as Failed (see
    // errorHandlerResults_data).
    HandlerResult result = None;
    // Counts every call to handle(), and handle() is also called for successful replies:
    // heldRequestCanBeReplayedOrFailed reaches 3 after two 401 replies and one 200.
    int calls = 0;
    // The two bool arguments are ignored; only the request is used.
    HandlerResult handle(Request* request, bool, bool) override
    {
        ++calls;
        if (result == Handled) {
            // Clearing busy and dropping the reply without an outcome leaves the request in
            // AboutToFinish, still ready, so request() may send it again.
            setRequestBusy(request, false);
            deleteRequestReply(request);
        }
        return result;
    }
    // Exposes the protected failRequestNow so a test can end a held request; it emits failed() and
    // done() before returning, since the test checks both counts right after the call.
    void giveUp(Request* request) { failRequestNow(request); }
};

// Follows another request; refuses to follow itself.
class FollowingRequest : public Request
{
public:
    using Request::Request;
    QStringList seen;
    // Returning false for itself makes setSource(this) a no-op: source() stays null and
    // sourceChanged is not emitted.
    bool acceptSource(Request*, Request* next) override { return next != this; }
    // Each source callback is logged as a string, so one list comparison checks both which
    // callbacks came and in what order.
    void onSourceFinished() override { seen << QStringLiteral("finished"); }
    void onSourceFailed() override { seen << QStringLiteral("failed"); }
    // Progress is logged as its number, so a finished source shows "100" ahead of "finished".
    void onSourceProgressChanged(int progress) override { seen << QString::number(progress); }
};

// Keeps raw pointers only to compare them; entries in destroyed point to objects that are already
// gone and must not be dereferenced.
class CountingGlobalHandler : public GlobalRequestHandler
{
public:
    QList<Request*> created;
    QList<Request*> destroyed;
    void requestCreated(Request* request) override { created.append(request); }
    void requestDestroyed(Request* request) override { destroyed.append(request); }
};

} // namespace

// Every test function shares one loopback server and one network manager; each test sets its own
// routes and reads back what the server recorded.
class TestRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void notReadyRefusesToStart_data();
    void notReadyRefusesToStart();
    void runGoesThroughStatesAndIsReusable();
    void outcomes_data();
    void outcomes();
    void dropMidBodyWithStatus200IsNoErrorOutcome();
    void unreachableServer_data();
    void unreachableServer();
    void redirects_data();
    void redirects();
    void headersAndBodyReachTheServer();
    void authorizationHeadersReplaceEachOther();
    void postJsonValue();
    void unsendableRequestReturnsToIdle();
    void settingsChainAndFactory();
    void pluginPointersClearWhenDestroyed();
    void failAndAbortRules();
    void abortAfterHeadersEndsAborted();
    void errorHandlerResults_data();
    void errorHandlerResults();
    void heldRequestCanBeReplayedOrFailed();
    void stallLimit_data();
    void stallLimit();
    void replyLimits_data();
    void replyLimits();
    void keepResponseAndKeepReply();
    void resetAndResetSettings();
    void progressIgnoresUnknownTotal();
    void nameSetsObjectName();
    void globalHandlerSeesCreationAndDestruction();
    void childRequestTakesParentsNetwork();
    void sourceIsFollowed();
    void texts_data();
    void texts();
    void errorPicksTheRightText_data();
    void errorPicksTheRightText();

private:
    // Waits for one done() of the run that was just started.
    bool waitDone(Request& request, int timeoutMs = 10000);

    // Created in initTestCase with this test object as parent, so Qt deletes it along with the
    // test object.
    TestHttpServer* m_server = nullptr;
    // Shared by every Request built with m_network; childRequestTakesParentsNetwork also checks
    // that child requests inherit it.
    QNetworkAccessManager* m_network = nullptr;
};

void TestRequest::initTestCase()
{
    // QStandardPaths test mode sends standard locations to test-only directories, so nothing a
    // request writes lands in the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
    m_server = new TestHttpServer(this);
    // If listening fails, initTestCase fails and QtTest skips every other test function.
    QVERIFY(m_server->listen());
    m_network = new QNetworkAccessManager(this);
}

void TestRequest::init()
{
    // init() runs before every test function and every data row, so requestCount() and
    // lastRequest() only reflect the current row.
    m_server->clearRequests();
}

// The request must already be started: the spy is created here, and a done() emitted before this
// point would not be seen, so the wait would time out and return false.
bool TestRequest::waitDone(Request& request, int timeoutMs)
{
    QSignalSpy done(&request, &Request::done);
    // wait() returns on the first done() or returns false after timeoutMs.
    if (!done.wait(timeoutMs))
        return false;
    // A second done() for the same run would be a fault; give it a chance to show.
    QTest::qWait(20);
    // True only when exactly one done() arrived, counting both the wait and the extra 20 ms.
    return done.count() == 1;
}

void TestRequest::notReadyRefusesToStart_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("withNetwork");
    // Each row leaves the request not ready: an empty URL, a URL that fails to parse (unclosed
    // IPv6 bracket), or a valid URL but no network manager.
    QTest::newRow("empty url") << QUrl() << true;
    QTest::newRow("invalid url") << QUrl(QStringLiteral("http://[::1")) << true;
    QTest::newRow("no network") << QUrl(QStringLiteral("http://127.0.0.1/")) << false;
}

void TestRequest::notReadyRefusesToStart()
{
    QFETCH(QUrl, url);
    QFETCH(bool, withNetwork);
    // The second argument is the QObject parent; passing a null network is the "no network" case.
    Request request(withNetwork ? m_network : nullptr, nullptr);
    request.setUrl(url);
    // Created before the refused calls to prove that busyChanged never fires for them.
    QSignalSpy busy(&request, &Request::busyChanged);
    QVERIFY(!request.ready());
    QVERIFY(!request.request());
    // get() is refused the same way as request(), and it changes neither status nor busy.
    QVERIFY(!request.get());
    QCOMPARE(request.status(), Request::Idle);
    QVERIFY(!request.busy());
    QCOMPARE(busy.count(), 0);
    // Proves nothing reached the wire: the server recorded no request at all.
    QCOMPARE(m_server->requestCount(), 0);
}

void TestRequest::runGoesThroughStatesAndIsReusable()
{
    m_server->route("/ok", HttpReply::text(200, "hello"));
    Request request(m_network, nullptr);
    // Setting a valid URL on a request that already has a network flips ready exactly once.
    QSignalSpy readyChanged(&request, &Request::readyChanged);
    request.setUrl(m_server->url(QStringLiteral("/ok")));
    QVERIFY(request.ready());
    QCOMPARE(readyChanged.count(), 1);

    QStringList order;
    connect(&request, &Request::statusChanged, this,
            [&](Request::Status s) { order << QStringLiteral("status:%1").arg(int(s)); });
    connect(&request, &Request::busyChanged, this,
            [&](bool b) { order << QStringLiteral("busy:%1").arg(b); });
    // A failing QCOMPARE inside the lambda only returns from the lambda, but QtTest still records
    // the failure; this checks that the body is already there while finished() is emitted.
    connect(&request, &Request::finished, this, [&]() {
        order << QStringLiteral("finished");
        QCOMPARE(request.response(), QByteArray("hello"));
    });
    connect(&request, &Request::done, this, [&]() { order << QStringLiteral("done"); });

    // Two runs on the same object show it can be reused and that the second run first steps back
    // to Idle.
    for (int run = 0; run < 2; ++run) {
        order.clear();
        // Straight after request() returns, the run is busy, not ready and not useable, so a
        // second start is refused until the run ends.
        QVERIFY(request.request());
        QVERIFY(request.busy());
        QVERIFY(!request.ready());
        QVERIFY(!request.useable());
        QCOMPARE(request.status(), Request::Busy);
        QVERIFY(waitDone(request));

        // Signals are logged by their int status value; busy drops to false before the final
        // status is set, and finished() comes before done().
        const QStringList expected = run == 0
            ? QStringList{ "busy:1", "status:1", "status:2", "busy:0", "status:4", "finished", "done" }
            // A new run from an end state first resets to Idle.
            : QStringList{ "status:0", "busy:1", "status:1", "status:2", "busy:0", "status:4", "finished", "done" };
        QCOMPARE(order, expected);
        QCOMPARE(request.status(), Request::Finished);
        QVERIFY(request.isFinished());
        QCOMPARE(request.statusCode(), 200);
        QCOMPARE(request.progress(), 100);
        QCOMPARE(request.requestError(), Request::NoError);
        // A successful run still has an errorMessage(): the short no-error text, not the longer
        // one from requestErrorMessage(NoError) in texts_data.
        QCOMPARE(request.errorMessage(), QStringLiteral("Kein Fehler"));
        QVERIFY(!request.busy());
        // After the run the request is ready again but not useable, and holds no reply because
        // keepReply is off by default.
        QVERIFY(request.ready());
        QVERIFY(!request.useable());
        QVERIFY(!request.reply());
    }
    // Both runs reached the server, so the second run was really sent and not served from an
    // earlier reply.
    QCOMPARE(m_server->requestCount("/ok"), 2);
}

void TestRequest::outcomes_data()
{
    // Each row has its own path, so routes from earlier rows cannot answer it.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<bool>("responseRequired");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requestError");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<int>("statusCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("200 with body") << QByteArray("/a") << HttpReply::text(200, "x") << true
                                   << int(Request::Finished) << int(Request::NoError) << 0 << 200
                                   << "Kein Fehler";
    // An empty body is fine unless a response is required.
    QTest::newRow("200 empty, not required") << QByteArray("/b") << HttpReply::text(200, "") << false
                                             << int(Request::Finished) << int(Request::NoError) << 0 << 200
                                             << "Kein Fehler";
    // With responseRequired, an empty 200 body fails with NoResponse while the network error stays
    // 0 and the status code stays 200.
    QTest::newRow("200 empty, required") << QByteArray("/c") << HttpReply::text(200, "") << true
                                         << int(Request::Failed) << int(Request::NoResponse) << 0 << 200
                                         << "Keine Antwort erhalten";
    // An HTTP error status turns into the matching QNetworkReply error, and the message adds that
    // error's number in parentheses, matching texts_data.
    QTest::newRow("404 with body") << QByteArray("/d") << HttpReply::text(404, "missing") << false
                                   << int(Request::Failed) << int(Request::NetworkOrStatusCode)
                                   << int(QNetworkReply::ContentNotFoundError) << 404
                                   << "Inhalt nicht gefunden (203)";
    QTest::newRow("401 without body") << QByteArray("/e") << HttpReply::text(401, "", "") << false
                                      << int(Request::Failed) << int(Request::NetworkOrStatusCode)
                                      << int(QNetworkReply::AuthenticationRequiredError) << 401
                                      << "Authentifizierung erforderlich (204)";
    QTest::newRow("500 without body") << QByteArray("/f") << HttpReply::text(500, "", "") << false
                                      << int(Request::Failed) << int(Request::NetworkOrStatusCode)
                                      << int(QNetworkReply::InternalServerError) << 500
                                      << "Interner Serverfehler (401)";
    // A body on a 503 does not help: the status error decides before responseRequired matters.
    QTest::newRow("503 with body") << QByteArray("/g") << HttpReply::text(503, "later") << true
                                   << int(Request::Failed) << int(Request::NetworkOrStatusCode)
                                   << int(QNetworkReply::ServiceUnavailableError) << 503
                                   << "Service nicht verfügbar (403)";
    // 5000 bytes in 700-byte chunks gives seven full chunks (4900 bytes) and one of 100, with no
    // Content-Length sent.
    HttpReply chunked = HttpReply::text(200, QByteArray(5000, 'c'));
    chunked.framing = HttpReply::Chunked;
    chunked.chunkSize = 700;
    QTest::newRow("chunked without length") << QByteArray("/h") << chunked << true
                                            << int(Request::Finished) << int(Request::NoError) << 0 << 200
                                            << "Kein Fehler";
    // With no length and no chunking, only the connection closing marks the end of the body, and
    // the run still finishes with NoError.
    HttpReply closeDelimited = HttpReply::text(200, QByteArray(3000, 'd'));
    closeDelimited.framing = HttpReply::CloseDelimited;
    QTest::newRow("body ended by close") << QByteArray("/i") << closeDelimited << true
                                         << int(Request::Finished) << int(Request::NoError) << 0 << 200
                                         << "Kein Fehler";
}

void TestRequest::outcomes()
{
    QFETCH(QByteArray, path);
    QFETCH(HttpReply, reply);
    QFETCH(bool, responseRequired);
    // route() keeps the reply for the whole run; these paths differ per row because init() only
    // clears recorded requests.
    m_server->route(path, reply);

    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QString::fromLatin1(path)));
    // Set before request() so it applies to this run.
    request.setResponseRequired(responseRequired);
    QSignalSpy finished(&request, &Request::finished);
    QSignalSpy failed(&request, &Request::failed);
    QVERIFY(request.request());
    QVERIFY(waitDone(request));

    QTEST(int(request.status()), "status");
    QTEST(int(request.requestError()), "requestError");
    QTEST(int(request.networkError()), "networkError");
    QTEST(request.statusCode(), "statusCode");
    QTEST(request.errorMessage(), "message");
    // Exactly one of finished() and failed() per run, never both and never neither.
    QCOMPARE(finished.count() + failed.count(), 1);
    QVERIFY(!request.busy());
    // The body is compared only on success, because failed runs such as the 404 row are not
    // expected to keep theirs.
    if (request.status() == Request::Finished)
        QCOMPARE(request.response(), reply.body);
}

void TestRequest::dropMidBodyWithStatus200IsNoErrorOutcome()
{
    // A network error that comes with status 200 is not an error outcome of a plain
    // request (downloads guard against the short body themselves).
    HttpReply dropped = HttpReply::text(200, QByteArray(4000, 'z'));
    // The server cuts the connection partway through the 4000-byte body.
    dropped.dropAfter = 1000;
    // Paced, so the client is reading when the connection ends (a close that arrives
    // before the client starts reading makes the network layer quietly resend instead).
    dropped.chunkSize = 500;
    // Chunks of 500 bytes, 100 ms apart, keep the transfer going long enough for the cut to land
    // during the read.
    dropped.chunkDelayMs = 100;
    m_server->route("/dropped", dropped);
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/dropped")));
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(request.statusCode(), 200);
    // The network error is recorded, yet the outcome stays Finished because the status code is
    // 200.
    QCOMPARE(request.networkError(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(request.status(), Request::Finished);
}

void TestRequest::unreachableServer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<QString>("message");
    // The messages carry the network error number in parentheses, as listed in texts_data.
    QTest::newRow("refused") << "refused" << int(QNetworkReply::ConnectionRefusedError)
                             << "Verbindung verweigert (1)";
    QTest::newRow("unknown host") << "unknown" << int(QNetworkReply::HostNotFoundError)
                                  << "Host nicht gefunden (3)";
}

void TestRequest::unreachableServer()
{
    QFETCH(QString, kind);
    QUrl url;
    // Binding to LocalHost without a port lets the system pick a free one; closing the probe
    // leaves that port with nobody listening, so the connection is refused.
    if (kind == QLatin1String("refused")) {
        // A port that was free a moment ago: nobody listens there now.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
        probe.close();
    } else {
        // ".invalid" never resolves; a resolver that has to ask a slow server first
        // only makes the answer come later.
        url = QUrl(QStringLiteral("http://velmo-no-such-host.invalid/"));
    }
    Request request(m_network, nullptr);
    request.setUrl(url);
    QVERIFY(request.request());
    // 60 s instead of the default 10 s leaves room for a slow resolver.
    QVERIFY(waitDone(request, 60000));
    QCOMPARE(request.status(), Request::Failed);
    QCOMPARE(request.requestError(), Request::NetworkOrStatusCode);
    QTEST(int(request.networkError()), "networkError");
    // No HTTP exchange happened, so the status code stays 0.
    QCOMPARE(request.statusCode(), 0);
    QTEST(request.errorMessage(), "message");
    QVERIFY(!request.busy());
    // A failed run leaves the request ready, so it can be started again.
    QVERIFY(request.ready());
}

void TestRequest::redirects_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("statusCode");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // With policy 0 the 302 comes back as the final answer: status Finished, an empty body, and
    // the unknown-error text that errorPicksTheRightText also gives for a non-200 status with no
    // error set.
    QTest::newRow("not followed without a policy") << QByteArray("/moved") << 0 << int(Request::Finished)
                                                   << 302 << QByteArray() << "Unbekannter Fehler";
    QTest::newRow("followed") << QByteArray("/moved") << int(QNetworkRequest::NoLessSafeRedirectPolicy)
                              << int(Request::Finished) << 200 << QByteArray("arrived") << "Kein Fehler";
    // Under the user-verified policy the request still reaches the target, with nothing in this
    // test confirming the redirect.
    QTest::newRow("user verified") << QByteArray("/moved") << int(QNetworkRequest::UserVerifiedRedirectPolicy)
                                   << int(Request::Finished) << 200 << QByteArray("arrived") << "Kein Fehler";
    // /loop points back to itself, so following it ends in too many redirects; the status code
    // stays 302 from the last hop.
    QTest::newRow("loop") << QByteArray("/loop") << int(QNetworkRequest::NoLessSafeRedirectPolicy)
                          << int(Request::Failed) << 302 << QByteArray() << "Zu viele Weiterleitungen (10)";
}

void TestRequest::redirects()
{
    QFETCH(QByteArray, start);
    QFETCH(int, policy);
    // All three routes are set in every row; only start picks which chain is walked.
    m_server->route("/moved", HttpReply::redirect("/target"));
    m_server->route("/target", HttpReply::text(200, "arrived"));
    m_server->route("/loop", HttpReply::redirect("/loop"));

    ProbeRequest request(m_network, nullptr);
    // setRedirects is protected and reached through ProbeRequest; it takes the policy as a plain
    // int.
    request.setRedirects(policy);
    request.setUrl(m_server->url(QString::fromLatin1(start)));
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QTEST(int(request.status()), "status");
    QTEST(request.statusCode(), "statusCode");
    QTEST(request.response(), "body");
    QTEST(request.errorMessage(), "message");
}

void TestRequest::headersAndBodyReachTheServer()
{
    m_server->route("/echo", HttpReply::text(200, "ok"));
    Request request(m_network, nullptr);
    // The query string is sent as part of the path the server records.
    request.setUrl(m_server->url(QStringLiteral("/echo?x=1")));
    request.setType(Request::Post);
    request.setPayload("a=b&c=d");
    request.setContentType(QStringLiteral("application/x-www-form-urlencoded"));
    request.setUseragent(QStringLiteral("VelmoTest/1.0"));
    request.setHeader(QStringLiteral("X-One"), QStringLiteral("Ä"));
    // The QByteArray overload sends its bytes unchanged.
    request.setHeader(QByteArray("X-Two"), QByteArray("2"));
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(request.status(), Request::Finished);

    const VelmoTest::RecordedRequest seen = m_server->lastRequest();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.path, QByteArray("/echo?x=1"));
    QCOMPARE(seen.body, QByteArray("a=b&c=d"));
    // Header names are looked up in lower case on the server side, while the request set
    // mixed-case names.
    QCOMPARE(seen.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(seen.header("user-agent"), QByteArray("VelmoTest/1.0"));
    QCOMPARE(seen.header("x-one"), QStringLiteral("Ä").toUtf8());
    QCOMPARE(seen.header("x-two"), QByteArray("2"));

    // clearHeaders: the next run goes out without them; HEAD sends no body.
    request.clearHeaders();
    // head() switches the type to Head and starts the run in one call.
    QVERIFY(request.head());
    QCOMPARE(request.type(), Request::Head);
    QVERIFY(waitDone(request));
    QCOMPARE(m_server->lastRequest().method, QByteArray("HEAD"));
    // clearHeaders() drops the custom headers, so X-Two is missing from the next request.
    QVERIFY(!m_server->lastRequest().hasHeader("x-two"));
}

void TestRequest::authorizationHeadersReplaceEachOther()
{
    m_server->route("/auth", HttpReply::text(200, "ok"));
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/auth")));

    // Setting Basic authorization twice keeps only the second value; headers() holds a single
    // entry, and the server sees one Authorization header.
    request.setBasicAuthorization(QStringLiteral("anna"), QStringLiteral("first"));
    request.setBasicAuthorization(QStringLiteral("anna"), QStringLiteral("sec:ret"));
    QCOMPARE(request.headers().size(), 1);
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(m_server->lastRequest().headerCount("authorization"), 1);
    // The value is Base64 of user and password joined by one colon; the colon inside the password
    // is kept as it is.
    QCOMPARE(m_server->lastRequest().header("authorization"),
             QByteArray("Basic ") + QByteArray("anna:sec:ret").toBase64());

    // Bearer replaces the earlier Basic header instead of adding a second one; the token is sent
    // as UTF-8.
    request.setBearerAuthorization(QStringLiteral("tökén"));
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(m_server->lastRequest().headerCount("authorization"), 1);
    QCOMPARE(m_server->lastRequest().header("authorization"),
             QByteArray("Bearer ") + QStringLiteral("tökén").toUtf8());
}

void TestRequest::postJsonValue()
{
    m_server->route("/json", HttpReply::json("{}"));
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/json")));

    // JSON scalars are refused: post() returns false, status stays Idle, busy stays false and the
    // server gets nothing.
    QVERIFY(!request.post(QJsonValue(42)));
    QVERIFY(!request.post(QJsonValue(QStringLiteral("text"))));
    QCOMPARE(request.status(), Request::Idle);
    QVERIFY(!request.busy());
    QCOMPARE(m_server->requestCount(), 0);

    // An object is serialized compactly, with no spaces, and sent with Content-Type
    // application/json.
    QVERIFY(request.post(QJsonValue(QJsonObject{ { "a", 1 }, { "b", QJsonArray{ 1, 2 } } })));
    QCOMPARE(request.type(), Request::Post);
    QVERIFY(waitDone(request));
    QCOMPARE(m_server->lastRequest().body, QByteArray(R"({"a":1,"b":[1,2]})"));
    QCOMPARE(m_server->lastRequest().header("content-type"), QByteArray("application/json"));

    // request() afterwards sends the same body again (e.g. a replay).
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(m_server->lastRequest().method, QByteArray("POST"));
    QCOMPARE(m_server->lastRequest().body, QByteArray(R"({"a":1,"b":[1,2]})"));
}

void TestRequest::unsendableRequestReturnsToIdle()
{
    m_server->route("/x", HttpReply::text(200, "x"));

    // Settings that are not ready refuse the request after it became busy.
    RequestSettings refusing;
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/x")));
    request.setSettings(&refusing);
    QSignalSpy done(&request, &Request::done);
    // request() returns false once the settings refuse, and nothing is left half-started: status
    // goes back to Idle, busy to false, and ready stays true.
    QVERIFY(!request.request());
    QCOMPARE(request.status(), Request::Idle);
    QVERIFY(!request.busy());
    QVERIFY(request.ready());
    // reset() succeeds because the refused attempt did not leave the request busy.
    QVERIFY(request.reset());

    // A factory has no HEAD: no reply, the request goes back to Idle.
    request.setSettings(nullptr);
    ReplyFactory factory;
    request.setFactory(&factory);
    request.setType(Request::Head);
    // The factory makes no HEAD reply, so request() fails and the request returns to Idle.
    QVERIFY(!request.request());
    QCOMPARE(request.status(), Request::Idle);
    QVERIFY(!request.busy());

    // CustomType is not sent and changes nothing.
    Request custom(m_network, nullptr);
    custom.setUrl(m_server->url(QStringLiteral("/x")));
    custom.setType(Request::CustomType);
    // setType(CustomType) is ignored and the type keeps its default, Get.
    QCOMPARE(custom.type(), Request::Get); // refused: not supported

    // Gives any delayed done() time to arrive before the count is checked; only the first request
    // is spied.
    QTest::qWait(50);
    QCOMPARE(done.count(), 0);
    QCOMPARE(m_server->requestCount(), 0);

    // Still usable afterwards.
    request.setFactory(nullptr);
    request.setType(Request::Get);
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(request.status(), Request::Finished);
}

void TestRequest::settingsChainAndFactory()
{
    m_server->route("/s", HttpReply::text(200, "s"));
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/s")));
    // An own header set on the request and the header added by the settings both reach the server,
    // so the settings add to the request's headers instead of replacing them.
    request.setHeader(QByteArray("X-Own"), QByteArray("own"));

    HeaderSettings settings;
    request.setSettings(&settings);
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(m_server->lastRequest().header("x-settings"), QByteArray("applied"));
    QCOMPARE(m_server->lastRequest().header("x-own"), QByteArray("own"));

    // Called by another settings object: the chain goes on to `next`, and one that is
    // not ready stops it.
    RequestSettings first;
    first.setReady(true);
    RequestSettings second;
    first.setNext(&second);
    QNetworkRequest target;
    QVERIFY(!first.apply(&request, &target, &first));
    second.setReady(true);
    // With both ready, the whole chain accepts.
    QVERIFY(first.apply(&request, &target, &first));
    // A null request and caller make apply() return false even though both objects are ready.
    QVERIFY(!first.apply(nullptr, &target, nullptr));

    // The base factory creates GET and POST replies through the request's network.
    request.setSettings(nullptr);
    ReplyFactory factory;
    request.setFactory(&factory);
    // This post() overload takes the body and content type, and the factory builds the POST
    // through the request's network.
    QVERIFY(request.post(QByteArray("body"), QStringLiteral("text/plain")));
    QVERIFY(waitDone(request));
    QCOMPARE(request.status(), Request::Finished);
    QCOMPARE(m_server->lastRequest().method, QByteArray("POST"));
    QCOMPARE(m_server->lastRequest().body, QByteArray("body"));
    QVERIFY(request.get());
    QVERIFY(waitDone(request));
    QCOMPARE(m_server->lastRequest().method, QByteArray("GET"));
}

void TestRequest::pluginPointersClearWhenDestroyed()
{
    Request request(m_network, nullptr);
    // Created without a parent so each can be deleted by hand.
    auto* settings = new RequestSettings;
    auto* factory = new ReplyFactory;
    auto* handler = new RequestErrorHandler;
    request.setSettings(settings);
    request.setFactory(factory);
    request.setHandler(handler);
    // The spies start after the pointers were set, so they count only the clearing caused by each
    // delete.
    QSignalSpy settingsChanged(&request, &Request::settingsChanged);
    QSignalSpy factoryChanged(&request, &Request::factoryChanged);
    QSignalSpy handlerChanged(&request, &Request::handlerChanged);
    delete settings;
    delete factory;
    delete handler;
    QVERIFY(!request.settings());
    QVERIFY(!request.factory());
    QVERIFY(!request.handler());
    // Deleting a plug-in clears the request's pointer and emits its changed signal exactly once.
    QCOMPARE(settingsChanged.count(), 1);
    QCOMPARE(factoryChanged.count(), 1);
    QCOMPARE(handlerChanged.count(), 1);
}

void TestRequest::failAndAbortRules()
{
    HttpReply slow = HttpReply::text(200, "late");
    // The 3000 ms delay keeps the run pending while fail() and abort() are called.
    slow.delayMs = 3000;
    m_server->route("/slow", slow);

    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/slow")));
    // With no run in progress there is nothing to fail or abort, and both return false.
    QVERIFY(!request.fail());
    QVERIFY(!request.abort());

    // fail(): the outcome is Failed even though the reply would have succeeded.
    QSignalSpy failed(&request, &Request::failed);
    QVERIFY(request.request());
    // fail() works once per run; right after it, abort() and a second fail() are refused.
    QVERIFY(request.fail());
    QVERIFY(!request.abort());
    QVERIFY(!request.fail());
    // QTRY_COMPARE allows the Failed status to be set after fail() returns.
    QTRY_COMPARE(request.status(), Request::Failed);
    QCOMPARE(failed.count(), 1);
    // A failure forced by fail() carries no request error code; only the status shows it.
    QCOMPARE(request.requestError(), Request::NoError);
    QVERIFY(!request.busy());

    // abort() before any answer: the cancellation is a network error without status.
    QSignalSpy done(&request, &Request::done);
    QSignalSpy aborted(&request, &Request::aborted);
    QVERIFY(request.request());
    QCOMPARE(request.status(), Request::Busy);
    // The first abort() is accepted and any later one is refused.
    QVERIFY(request.abort());
    QVERIFY(!request.abort());
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(request.status(), Request::Failed);
    QCOMPARE(request.requestError(), Request::NetworkOrStatusCode);
    // An abort before any headers is reported as a cancelled network operation: status Failed, not
    // Aborted, and aborted() is not emitted.
    QCOMPARE(request.networkError(), QNetworkReply::OperationCanceledError);
    QCOMPARE(request.errorMessage(), QStringLiteral("Operation abgebrochen (5)"));
    QCOMPARE(aborted.count(), 0);
    QVERIFY(!request.busy());
    // Once the run has ended there is nothing left to abort.
    QVERIFY(!request.abort());
}

void TestRequest::abortAfterHeadersEndsAborted()
{
    HttpReply drip = HttpReply::text(200, QByteArray(100, 'p'));
    // 100 bytes in ten chunks 200 ms apart takes about 2 s, which leaves time to see partial
    // progress.
    drip.chunkSize = 10;
    drip.chunkDelayMs = 200;
    m_server->route("/drip", drip);

    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/drip")));
    QSignalSpy aborted(&request, &Request::aborted);
    QSignalSpy done(&request, &Request::done);
    QVERIFY(request.request());
    // Waiting for progress above 0 ensures that headers with status 200 and at least one chunk
    // have arrived before the abort.
    QTRY_VERIFY(request.progress() > 0);
    QVERIFY(request.progress() < 100);
    QVERIFY(request.abort());
    QTRY_COMPARE(done.count(), 1);
    // Cancelled after status 200: no error outcome, so the abort shows as Aborted.
    QCOMPARE(request.status(), Request::Aborted);
    QCOMPARE(aborted.count(), 1);
    QCOMPARE(request.statusCode(), 200);
}

void TestRequest::errorHandlerResults_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("signal");
    // None lets the 403 be evaluated normally, so the run fails; the other results force the
    // matching outcome whatever the status was.
    QTest::newRow("None: normal evaluation") << int(RequestErrorHandler::None) << int(Request::Failed) << "failed";
    QTest::newRow("Finished") << int(RequestErrorHandler::Finished) << int(Request::Finished) << "finished";
    QTest::newRow("Aborted") << int(RequestErrorHandler::Aborted) << int(Request::Aborted) << "aborted";
    QTest::newRow("Failed") << int(RequestErrorHandler::Failed) << int(Request::Failed) << "failed";
}

void TestRequest::errorHandlerResults()
{
    QFETCH(int, result);
    m_server->route("/denied", HttpReply::text(403, "no"));
    FixedHandler handler;
    handler.result = RequestErrorHandler::HandlerResult(result);
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/denied")));
    request.setHandler(&handler);

    QStringList signalsSeen;
    connect(&request, &Request::finished, this, [&]() { signalsSeen << "finished"; });
    connect(&request, &Request::failed, this, [&]() { signalsSeen << "failed"; });
    connect(&request, &Request::aborted, this, [&]() { signalsSeen << "aborted"; });
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    // The handler is asked once per reply, and this run has only one reply.
    QCOMPARE(handler.calls, 1);
    QTEST(int(request.status()), "status");
    QFETCH(QString, signal);
    // Exactly one outcome signal is emitted, and it is the one that matches the handler's result.
    QCOMPARE(signalsSeen, QStringList{ signal });
    QVERIFY(!request.busy());
    // The reply is gone in every case, so the handler's choice leaves nothing behind.
    QVERIFY(!request.reply());
}

void TestRequest::heldRequestCanBeReplayedOrFailed()
{
    // The one-shot route answers the first call with 401; later calls fall through to the lasting
    // 200 route.
    m_server->routeOnce("/token", HttpReply::text(401, "refresh me"));
    m_server->route("/token", HttpReply::text(200, "welcome"));
    FixedHandler handler;
    handler.result = RequestErrorHandler::Handled;
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/token")));
    request.setHandler(&handler);
    QSignalSpy done(&request, &Request::done);

    QVERIFY(request.request());
    // QTRY is needed because the handler runs only once the 401 reply has arrived.
    QTRY_COMPARE(handler.calls, 1);
    // Held: waiting, not busy, no reply, no outcome yet.
    QCOMPARE(request.status(), Request::AboutToFinish);
    QVERIFY(!request.busy());
    QVERIFY(!request.reply());
    QVERIFY(request.ready());
    QCOMPARE(done.count(), 0);

    // Sent again (as after a new token): one outcome for the whole exchange.
    handler.result = RequestErrorHandler::None;
    QVERIFY(request.request());
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(request.status(), Request::Finished);
    QCOMPARE(request.response(), QByteArray("welcome"));
    // Two hits on the server: the 401 and the replay.
    QCOMPARE(m_server->requestCount("/token"), 2);

    // Held and given up: failed() and done(), so nobody waits for ever.
    m_server->routeOnce("/token", HttpReply::text(401, "again"));
    handler.result = RequestErrorHandler::Handled;
    QSignalSpy failed(&request, &Request::failed);
    // Only done() is cleared; handler.calls keeps counting across both exchanges.
    done.clear();
    QVERIFY(request.request());
    // The count reaches 3: the first 401, the 200 (the handler is also called on success), and
    // this second 401.
    QTRY_COMPARE(handler.calls, 3);
    QCOMPARE(request.status(), Request::AboutToFinish);
    // Giving up emits failed() and done() synchronously, so the checks below need no waiting.
    handler.giveUp(&request);
    QCOMPARE(request.status(), Request::Failed);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(done.count(), 1);
    QVERIFY(request.ready());
}

void TestRequest::stallLimit_data()
{
    QTest::addColumn<HttpReply>("reply");
    // -1 keeps the default limit; 0 and positive values are passed to setStallTimeout.
    QTest::addColumn<int>("ownLimit"); // -1: the default
    QTest::addColumn<bool>("fails");

    HttpReply silent = HttpReply::text(200, "late");
    // Nothing is sent for 4000 ms, which is longer than the 400 ms default the test sets.
    silent.delayMs = 4000;
    QTest::newRow("no answer at all") << silent << -1 << true;
    HttpReply stuck = HttpReply::text(200, QByteArray(400, 'x'));
    stuck.chunkSize = 100;
    // Headers and the first 100-byte chunk arrive, then nothing for 4000 ms; the silence after the
    // first data still counts as a stall.
    stuck.chunkDelayMs = 4000;
    QTest::newRow("headers and a piece, then nothing") << stuck << -1 << true;
    HttpReply drip = HttpReply::text(200, QByteArray(1200, 'x'));
    drip.chunkSize = 100;
    // Twelve chunks 100 ms apart take about 1.2 s in all, but no gap reaches 400 ms, so the limit
    // measures silence and not total time.
    drip.chunkDelayMs = 100;
    QTest::newRow("slow but alive") << drip << -1 << false;
    // The 800 ms delay is over the 400 ms default, so only the row's own limit lets it finish: 0
    // turns the limit off, and 2000 is long enough.
    silent.delayMs = 800;
    QTest::newRow("limit switched off") << silent << 0 << false;
    QTest::newRow("a limit of its own") << silent << 2000 << false;
}

void TestRequest::stallLimit()
{
    QFETCH(HttpReply, reply);
    QFETCH(int, ownLimit);
    QFETCH(bool, fails);
    // Checks the built-in default before changing it, so an earlier row that failed to restore it
    // would show here.
    QCOMPARE(Request::defaultStallTimeout(), 60000);
    Request::setDefaultStallTimeout(400);
    // The default is a static setting shared by all requests; the scope guard restores it even
    // when a QCOMPARE returns early.
    const auto restore = qScopeGuard([] { Request::setDefaultStallTimeout(60000); });
    m_server->route("/stall", reply);
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/stall")));
    if (ownLimit >= 0)
        request.setStallTimeout(ownLimit);
    QVERIFY(request.request());
    // The 8000 ms wait is longer than the longest server delay (4000 ms), so a missing stall
    // failure shows up as a wrong status, not a timeout.
    QVERIFY(waitDone(request, 8000));
    if (!fails) {
        QCOMPARE(request.status(), Request::Finished);
        return;
    }
    // The server would still have answered in full: only the stall limit fails it.
    QCOMPARE(request.status(), Request::Failed);
    QCOMPARE(request.networkError(), QNetworkReply::TimeoutError);
    QCOMPARE(request.requestError(), Request::NetworkOrStatusCode);
    QCOMPARE(request.errorMessage(), QStringLiteral("Timeout (4)"));
    QVERIFY(!request.busy());
}

void TestRequest::replyLimits_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<int>("timeLimit");
    QTest::addColumn<qint64>("maxSize");
    // A value of 0 means the run must finish; anything else is the network error the run must fail
    // with.
    QTest::addColumn<int>("error"); // QNetworkReply::NetworkError; 0: the run finishes

    // Alive all the time (the stall limit never fires), but 4 s in all.
    HttpReply trickle = HttpReply::text(200, QByteArray(40, 'x'));
    trickle.chunkSize = 1;
    trickle.chunkDelayMs = 100;
    QTest::newRow("a trickle beyond the time limit") << trickle << 1000 << qint64(0) << int(QNetworkReply::TimeoutError);
    QTest::newRow("a trickle within the time limit") << trickle << 8000 << qint64(0) << 0;
    // 5000 announced bytes against a 4000-byte limit fail with UnknownContentError; a time limit
    // of 0 here does not stop runs, as the rows that finish show.
    QTest::newRow("announced beyond the size limit") << HttpReply::text(200, QByteArray(5000, 'x')) << 0 << qint64(4000)
                                                     << int(QNetworkReply::UnknownContentError);
    // 50 MiB chunked with no length, so the size limit must be enforced while the data is
    // streaming, at 1 MiB here.
    HttpReply endless = HttpReply::generated(50 * 1024 * 1024);
    endless.framing = HttpReply::Chunked;
    QTest::newRow("unannounced, beyond the size limit") << endless << 0 << qint64(1024 * 1024)
                                                        << int(QNetworkReply::UnknownContentError);
    // A body of exactly the limit passes, so the limit allows its own size.
    QTest::newRow("exactly the size limit") << HttpReply::text(200, QByteArray(4000, 'x')) << 0 << qint64(4000) << 0;
}

void TestRequest::replyLimits()
{
    QFETCH(HttpReply, reply);
    QFETCH(int, timeLimit);
    QFETCH(qint64, maxSize);
    QFETCH(int, error);
    m_server->route("/limits", reply);
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/limits")));
    request.setTimeLimit(timeLimit);
    request.setMaxResponseSize(maxSize);
    QVERIFY(request.request());
    QVERIFY(waitDone(request, 15000));
    if (error == 0) {
        QCOMPARE(request.status(), Request::Finished);
        // bodySize() is compared instead of the bytes, which also suits generated bodies.
        QCOMPARE(request.response().size(), reply.bodySize());
        return;
    }
    QCOMPARE(request.status(), Request::Failed);
    QCOMPARE(int(request.networkError()), error);
    QCOMPARE(request.requestError(), Request::NetworkOrStatusCode);
    // Nothing of an answer that is too large is kept.
    if (error == int(QNetworkReply::UnknownContentError))
        QCOMPARE(request.response().size(), 0);
    QVERIFY(!request.busy());
}

void TestRequest::keepResponseAndKeepReply()
{
    m_server->route("/keep", HttpReply::text(200, "body"));
    Request request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/keep")));
    // With keepResponse off the body can be read inside finished() but is already gone by done().
    request.setKeepResponse(false);
    QByteArray inFinished;
    QByteArray inDone;
    connect(&request, &Request::finished, this, [&]() { inFinished = request.response(); });
    connect(&request, &Request::done, this, [&]() { inDone = request.response(); });
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(inFinished, QByteArray("body"));
    QVERIFY(inDone.isEmpty());

    // A kept reply stays held (so the request is not ready) until reset() deletes it.
    request.setKeepReply(true);
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QPointer<QNetworkReply> kept = request.reply();
    QVERIFY(kept);
    QVERIFY(!request.ready());
    QVERIFY(!request.request());
    // reset() deletes the kept reply (the QPointer turns null) and makes the request ready again.
    QVERIFY(request.reset());
    QVERIFY(!kept);
    QVERIFY(request.ready());
}

void TestRequest::resetAndResetSettings()
{
    HttpReply slow = HttpReply::text(404, "gone");
    // The 300 ms delay keeps the run busy while the reset calls below are tried.
    slow.delayMs = 300;
    m_server->route("/gone", slow);
    Request request(m_network, nullptr);
    request.setName(QStringLiteral("Keep"));
    request.setUrl(m_server->url(QStringLiteral("/gone")));
    request.setCache(true);
    request.setBackground(true);
    request.setUseragent(QStringLiteral("ua"));
    request.setResponseRequired(true);
    request.setRequired(true);
    request.setKeepResponse(false);
    request.setCookies(false);
    request.setType(Request::Post);
    request.setPayload("p");
    request.setContentType(QStringLiteral("text/plain"));
    request.setHeader(QByteArray("X"), QByteArray("y"));

    QVERIFY(request.request());
    // All three reset variants are refused while a run is in progress.
    QVERIFY(!request.reset());
    QVERIFY(!request.resetSettings());
    QVERIFY(!request.resetAll());
    QVERIFY(waitDone(request));
    QCOMPARE(request.status(), Request::Failed);

    QSignalSpy statusCodeChanged(&request, &Request::statusCodeChanged);
    // reset() clears only the run's results: status, progress, error codes, status code and
    // response.
    QVERIFY(request.reset());
    QCOMPARE(request.status(), Request::Idle);
    QVERIFY(request.useable());
    QCOMPARE(request.progress(), 0);
    QCOMPARE(request.requestError(), Request::NoError);
    QCOMPARE(request.networkError(), QNetworkReply::NoError);
    QCOMPARE(request.statusCode(), 0);
    // The status code falls from 404 to 0, which emits statusCodeChanged exactly once.
    QCOMPARE(statusCodeChanged.count(), 1);
    QVERIFY(request.response().isEmpty());
    // The URL and other settings stay after reset().
    QCOMPARE(request.url(), m_server->url(QStringLiteral("/gone"))); // settings stay

    QSignalSpy urlChanged(&request, &Request::urlChanged);
    // resetAll() also puts every setting back to its default: an empty URL (so not ready), Get,
    // and true for keepResponse and cookies; name and network are kept.
    QVERIFY(request.resetAll());
    QCOMPARE(urlChanged.count(), 1);
    QVERIFY(request.url().isEmpty());
    QVERIFY(!request.ready());
    QCOMPARE(request.type(), Request::Get);
    QVERIFY(request.payload().isEmpty());
    QVERIFY(request.contentType().isEmpty());
    QVERIFY(request.useragent().isEmpty());
    QVERIFY(!request.cache());
    QVERIFY(!request.background());
    QVERIFY(!request.responseRequired());
    QVERIFY(!request.required());
    QVERIFY(request.headers().isEmpty());
    QVERIFY(request.keepResponse());
    QVERIFY(request.cookies());
    QCOMPARE(request.name(), QStringLiteral("Keep"));
    QCOMPARE(request.network(), m_network);
}

void TestRequest::progressIgnoresUnknownTotal()
{
    ProbeRequest request(m_network, nullptr);
    QSignalSpy progress(&request, &Request::progressChanged);
    // Progress is an integer percent that is truncated: 1 of 3 is 33.
    request.onDownloadProgress(1, 3);
    QCOMPARE(request.progress(), 33);
    // A total of 0 or -1 is unknown and leaves progress unchanged.
    request.onDownloadProgress(50, 0);
    request.onDownloadProgress(50, -1);
    QCOMPARE(request.progress(), 33);
    request.onDownloadProgress(1, 3);
    // Repeating 1 of 3 gives 33 again and emits nothing, so only the first change was counted.
    QCOMPARE(progress.count(), 1);
    request.onDownloadProgress(2, 3);
    // 2 of 3 gives 66, truncated rather than rounded up to 67.
    QCOMPARE(request.progress(), 66);
}

void TestRequest::nameSetsObjectName()
{
    Request request;
    QSignalSpy nameChanged(&request, &Request::nameChanged);
    request.setName(QStringLiteral("Login"));
    request.setName(QStringLiteral("Login"));
    // The object name is "SimpleNet::Request_" followed by the name; setting the same name a
    // second time emits nameChanged only once.
    QCOMPARE(request.objectName(), QStringLiteral("SimpleNet::Request_Login"));
    QCOMPARE(nameChanged.count(), 1);
}

void TestRequest::globalHandlerSeesCreationAndDestruction()
{
    // No global handler is set at the start, so earlier tests have left none behind.
    QVERIFY(!GlobalRequestHandler::instance());
    auto* global = new CountingGlobalHandler;
    GlobalRequestHandler::setInstance(global);

    auto* registered = new Request;
    auto* unregistered = new Request(m_network, nullptr);
    // Only the default-built request is reported as created; the one built with a network and a
    // null parent is not.
    QCOMPARE(global->created, QList<Request*>{ registered });
    delete registered;
    delete unregistered;
    // Both requests are reported as destroyed, including the one whose creation was never
    // reported.
    QCOMPARE(global->destroyed.size(), 2);

    delete global;
    // Deleting the handler clears the global instance.
    QVERIFY(!GlobalRequestHandler::instance());
    // A request created after that must find no instance; a dangling one would be reached here.
    Request afterwards; // must not reach the deleted handler
    Q_UNUSED(afterwards)
}

void TestRequest::childRequestTakesParentsNetwork()
{
    Request parentRequest(m_network, nullptr);
    // A child request gets the network of its Request parent and is deleted together with that
    // parent.
    auto* child = new Request(&parentRequest);
    QCOMPARE(child->network(), m_network);
    QObject plain;
    auto* other = new Request(&plain);
    // A plain QObject parent gives no network.
    QVERIFY(!other->network());

    // Setting a null network is ignored.
    child->setNetwork(nullptr);
    QCOMPARE(child->network(), m_network);
}

void TestRequest::sourceIsFollowed()
{
    m_server->route("/src", HttpReply::text(200, "src"));
    m_server->route("/bad", HttpReply::text(404, "bad"));
    Request first(m_network, nullptr);
    first.setUrl(m_server->url(QStringLiteral("/src")));
    Request second(m_network, nullptr);
    second.setUrl(m_server->url(QStringLiteral("/bad")));
    FollowingRequest follower(m_network, nullptr);
    QSignalSpy sourceChanged(&follower, &Request::sourceChanged);

    // Following itself is refused, so source() stays null and sourceChanged does not fire.
    follower.setSource(&follower);
    QVERIFY(!follower.source());
    follower.setSource(&first);
    QCOMPARE(follower.source(), &first);
    QVERIFY(first.request());
    QVERIFY(waitDone(first));
    // A finished source first reports progress 100, then finished.
    QCOMPARE(follower.seen, (QStringList{ "100", "finished" }));

    // Switching sources leaves the old one behind.
    follower.setSource(&second);
    follower.seen.clear();
    // first runs again but no longer reaches the follower; only the 404 from second is logged.
    QVERIFY(first.request());
    QVERIFY(second.request());
    QVERIFY(waitDone(second));
    // Waits for first to finish as well, so any late signal from it would already be in the log.
    QTRY_COMPARE(first.status(), Request::Finished);
    QCOMPARE(follower.seen, (QStringList{ "100", "failed" }));
    // Two source changes: to first and then to second; the refused self-assign is not counted.
    QCOMPARE(sourceChanged.count(), 2);
}

void TestRequest::texts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    const QList<QPair<int, QString>> network = {
        { 0, "Kein Fehler aufgetreten" },
        { 1, "Verbindung verweigert (1)" },
        { 2, "Verbindung geschlossen (2)" },
        { 3, "Host nicht gefunden (3)" },
        { 4, "Timeout (4)" },
        { 5, "Operation abgebrochen (5)" },
        { 6, "SSL-Austausch fehlgeschlagen (6)" },
        { 7, "Temporärer Netzwerkfehler (7)" },
        { 8, "Netzwerksitzung fehlgeschlagen (8)" },
        { 9, "Hintergrundanfrage nicht zulässig (9)" },
        { 10, "Zu viele Weiterleitungen (10)" },
        { 11, "Unsichere Weiterleitung (11)" },
        { 12, "Unbekannter Serverfehler (12)" },
        { 99, "Unbekannter Netzwerkfehler (99)" },
        { 101, "Proxy-Verbindung abgelehnt (101)" },
        { 102, "Proxy-Verbindung geschlossen (102)" },
        { 103, "Proxy nicht gefunden (103)" },
        { 104, "Proxy-Timeout (104)" },
        { 105, "Proxy-Authentifizierung erforderlich (105)" },
        { 199, "Unbekannter Proxyfehler (199)" },
        { 201, "Inhaltszugriff verweigert (201)" },
        { 202, "Inhalt Operation nicht erlaubt (202)" },
        { 203, "Inhalt nicht gefunden (203)" },
        { 204, "Authentifizierung erforderlich (204)" },
        { 205, "Inhalt erneut gesendet (205)" },
        { 206, "Inhaltskonflikt (206)" },
        { 207, "Inhaltsfehler (207)" },
        { 299, "Unbekannter Inhaltsfehler (299)" },
        { 301, "Unbekanntes Protokoll (301)" },
        { 302, "Protokoll unzulässige Operation (302)" },
        { 399, "Protokollfehler (399)" },
        { 401, "Interner Serverfehler (401)" },
        { 402, "Operation nicht implementiert (402)" },
        { 403, "Service nicht verfügbar (403)" },
        { 499, "Unbekannter Serverfehler (499)" },
    };
    // addRow names each row with its number, so a failing row can be found by value.
    for (const auto& entry : network)
        QTest::addRow("network %d", entry.first) << "network" << entry.first << entry.second;

    const QList<QPair<int, QString>> status = {
        { Request::Idle, "Inaktiv" },
        { Request::Busy, "Daten werden geladen…" },
        { Request::WaitingForChildren, "Daten werden geladen…" },
        { Request::AboutToFinish, "Daten werden verarbeitet…" },
        { Request::Finished, "Abgeschlossen" },
        { Request::Failed, "Fehlgeschlagen" },
        { Request::Aborted, "Abgebrochen" },
        { Request::Unknown, "Unbekannt" },
        { Request::CustomStatus, "Unbekannt" },
        { 42, "Unbekannt" },
    };
    for (const auto& entry : status)
        QTest::addRow("status %d", entry.first) << "status" << entry.first << entry.second;

    const QList<QPair<int, QString>> requestErrors = {
        { Request::NoError, "Kein Fehler aufgetreten" },
        { Request::UnknownError, "Unbekannter Fehler" },
        { Request::UnknownBehaviour, "Unbekanntes Verhalten" },
        { Request::NetworkOrStatusCode, "Netzwerkfehler" },
        { Request::NoResponse, "Keine Antwort erhalten" },
        { Request::CouldNotFollowRedirect, "Unbekannter Fehler" },
        { Request::CustomError, "Unbekannter Fehler" },
        { 9, "Unbekannter Fehler" },
    };
    for (const auto& entry : requestErrors)
        QTest::addRow("request error %d", entry.first) << "request" << entry.first << entry.second;

    // Only status code 200 gives the no-error text; 404 and 0 both fall back to the unknown-error
    // text.
    QTest::newRow("status code 200") << "code" << 200 << "Kein Fehler aufgetreten";
    QTest::newRow("status code 404") << "code" << 404 << "Unbekannter Fehler";
    QTest::newRow("status code 0") << "code" << 0 << "Unbekannter Fehler";
}

void TestRequest::texts()
{
    QFETCH(QString, kind);
    QFETCH(int, value);
    QFETCH(QString, text);
    Request request;
    QString actual;
    // The kind column picks which of the four text functions is checked; every other kind goes to
    // statusCodeErrorMessage.
    if (kind == QLatin1String("network"))
        actual = request.networkErrorMessage(QNetworkReply::NetworkError(value));
    else if (kind == QLatin1String("status"))
        actual = request.statusMessage(Request::Status(value));
    else if (kind == QLatin1String("request"))
        actual = request.requestErrorMessage(Request::RequestError(value));
    else
        actual = request.statusCodeErrorMessage(value);
    QCOMPARE(actual, text);
}

void TestRequest::errorPicksTheRightText_data()
{
    QTest::addColumn<int>("requestError");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<int>("statusCode");
    QTest::addColumn<QString>("text");
    // With every code zero, and for a plain 200, error() gives the short "Kein Fehler", not the
    // longer no-error text.
    QTest::newRow("nothing") << 0 << 0 << 0 << "Kein Fehler";
    QTest::newRow("200") << 0 << 0 << 200 << "Kein Fehler";
    QTest::newRow("status only") << 0 << 0 << 500 << "Unbekannter Fehler";
    // With the first column 3, the network error's text is shown and the status code 404 is
    // ignored.
    QTest::newRow("network error wins over status") << 3 << 203 << 404 << "Inhalt nicht gefunden (203)";
    // With the first column 4, the request error's own text wins over both network error and
    // status.
    QTest::newRow("request error wins") << 4 << 203 << 404 << "Keine Antwort erhalten";
    // A custom request error with status 200 still falls back to the unknown-error text.
    QTest::newRow("custom error") << 6 << 0 << 200 << "Unbekannter Fehler";
}

void TestRequest::errorPicksTheRightText()
{
    QFETCH(int, requestError);
    QFETCH(int, networkError);
    QFETCH(int, statusCode);
    Request request;
    // error() takes the three codes as arguments, so a fresh Request with no run can check every
    // combination.
    QTEST(request.error(Request::RequestError(requestError), QNetworkReply::NetworkError(networkError), statusCode),
          "text");
}

// QTEST_MAIN creates the application object and event loop that the network manager and the signal
// spies rely on.
QTEST_MAIN(TestRequest)
#include "tst_request.moc"
