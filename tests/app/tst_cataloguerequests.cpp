/*
 * Checks the catalogue request classes against a local TestHttpServer. Each test builds a request,
 * gives it the fresh QNetworkAccessManager from init, waits for done and inspects what the server
 * recorded: method, path with query, headers, body and cookies. RecordingHandler registers as the
 * global request handler to capture each request's name and flags at creation. Failure cases cover
 * an empty reply and a 503 with its critical log line.
 */
#include "products/cataloguerequests.h"

#include "globalrequesthandler.h"
#include "testhttpserver.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSignalSpy>
#include <QtTest>

using namespace VelmoApp;
using SimpleNet::Request;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;

namespace {

// Remembers, for every request it is told about, the flags it had at that moment.
class RecordingHandler : public SimpleNet::GlobalRequestHandler
{
public:
    // Registers in the constructor, so every request created after it is reported to this handler.
    RecordingHandler() { setInstance(this); }
    // Copies the flags at creation time; later changes to the request do not show up here.
    void requestCreated(Request *request) override
    {
        names.append(request->name());
        flags.append(request->flags());
    }
    QStringList names;
    QList<Request::RequestFlags> flags;
};

} // namespace

class TestCatalogueRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void registration_data();
    void registration();
    void holdingsUrlAndQuery();
    void productRequestQueryReplaced_data();
    void productRequestQueryReplaced();
    void productRequestEmptyReplyFails();
    void productNumberQuery_data();
    void productNumberQuery();
    void productNumberRequestRestoresSettings();
    void cookies_data();
    void cookies();
    void serviceFailureLogsCriticalLine();
    void refreshRequestsRunIndependently();

private:
    // Created once in initTestCase and parented to the test object.
    TestHttpServer *m_server = nullptr;
    // Replaced in init, so no cookie jar carries cookies from one test into the next.
    QNetworkAccessManager *m_network = nullptr;
};

void TestCatalogueRequests::initTestCase()
{
    // Redirects standard paths to test locations for anything the requests write.
    QStandardPaths::setTestModeEnabled(true);
    m_server = new TestHttpServer(this);
    QVERIFY(m_server->listen());
}

void TestCatalogueRequests::init()
{
    // Clears the server's log, so lastRequest and requestCount see only this test's traffic.
    m_server->clearRequests();
    delete m_network;
    m_network = new QNetworkAccessManager(this);
}

void TestCatalogueRequests::registration_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dontGlobalHandle");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("responseRequired");
    // Only the product request is a POST, skips global handling and requires a response.
    QTest::newRow("holdings") << "holdings" << "HoldingsRequest" << false << int(Request::Get) << false;
    QTest::newRow("product") << "product" << "MultipleProductsRequest" << true << int(Request::Post) << true;
    QTest::newRow("service") << "service" << "ServiceRequest" << false << int(Request::Get) << false;
    QTest::newRow("refresh") << "refresh" << "DownloadUrlRefreshRequest" << false << int(Request::Get) << false;
}

// The handler must see the flags as they are when it is told: only the public
// catalogue request stays without the user's token.
void TestCatalogueRequests::registration()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, dontGlobalHandle);
    QFETCH(int, type);
    QFETCH(bool, responseRequired);

    // The handler must exist before the request, because the request reports itself in its
    // constructor.
    RecordingHandler handler;
    // Owns the request, so it is deleted at the end of the test.
    QObject owner;
    Request *request = nullptr;
    if (kind == QLatin1String("holdings"))
        request = new HoldingsRequest(&owner, m_server->url(), QStringLiteral("/h"), m_network);
    else if (kind == QLatin1String("product"))
        request = new ProductRequest(&owner);
    else if (kind == QLatin1String("service"))
        request = new ServiceRequest(&owner);
    else
        request = new DownloadUrlRefreshRequest(&owner);

    QCOMPARE(handler.names, QStringList{name});
    QCOMPARE(handler.flags.first().testFlag(Request::DontGlobalHandle), dontGlobalHandle);
    QCOMPARE(request->name(), name);
    QCOMPARE(int(request->type()), type);
    QCOMPARE(request->responseRequired(), responseRequired);
    QVERIFY(request->keepResponse());
    // Only the product request uses cookies, and only holdings has no content type.
    QCOMPARE(request->cookies(), kind == QLatin1String("product"));
    QCOMPARE(request->contentType().isEmpty(), kind == QLatin1String("holdings"));
    // Bounded in time and size besides the stall limit.
    QCOMPARE(request->timeLimit(), 2 * 60 * 1000);
    QCOMPARE(request->maxResponseSize(), qint64(16 * 1024 * 1024));
}

void TestCatalogueRequests::holdingsUrlAndQuery()
{
    m_server->route("/drm/holdings", HttpReply::json(R"({"items":[]})"));
    // The path and query of the base are dropped: /ignored/path?old=1 becomes
    // /drm/holdings?size=1000.
    QUrl base = m_server->url(QStringLiteral("/ignored/path"));
    base.setQuery(QStringLiteral("old=1"));
    HoldingsRequest request(nullptr, base, QStringLiteral("/drm/holdings"), m_network);
    QSignalSpy done(&request, &Request::done);
    QVERIFY(request.request());
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(request.status(), Request::Finished);
    QCOMPARE(m_server->lastRequest().method, QByteArray("GET"));
    QCOMPARE(m_server->lastRequest().path, QByteArray("/drm/holdings?size=1000"));
    QVERIFY(request.json().isObject());
}

void TestCatalogueRequests::productRequestQueryReplaced_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("none") << QString();
    QTest::newRow("size and page") << "size=5&page=3";
    QTest::newRow("repeated, mixed") << "page=9&lang=de&size=1&size=2";
}

// Whatever query the URL had, the sent query has exactly one size=1000 and one page=1. For
// "page=9&lang=de&size=1&size=2" the old size and page values are gone. The JSON body goes as is,
// without an Authorization header.
void TestCatalogueRequests::productRequestQueryReplaced()
{
    QFETCH(QString, query);
    m_server->route("/catalog/produkt", HttpReply::json(R"({"count":0,"items":[]})"));
    ProductRequest request;
    request.setNetwork(m_network);
    request.setKeepReply(true);
    QUrl url = m_server->url(QStringLiteral("/catalog/produkt"));
    if (!query.isEmpty())
        url.setQuery(query);
    request.setUrl(url);
    QSignalSpy done(&request, &Request::done);
    const QJsonObject body{{QStringLiteral("produktnummerList"), QJsonArray{QStringLiteral("P1"), QStringLiteral("P2")}}};
    QVERIFY(request.request(body));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(request.status(), Request::Finished);

    const VelmoTest::RecordedRequest sent = m_server->lastRequest();
    QCOMPARE(sent.method, QByteArray("POST"));
    // The recorded path is parsed as a URL to read its query items.
    const QUrlQuery sentQuery(QUrl(QString::fromLatin1(sent.path)));
    QCOMPARE(sentQuery.allQueryItemValues(QStringLiteral("size")), QStringList{QStringLiteral("1000")});
    QCOMPARE(sentQuery.allQueryItemValues(QStringLiteral("page")), QStringList{QStringLiteral("1")});
    // size comes before page, after everything else.
    QVERIFY(sent.path.endsWith("size=1000&page=1"));
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(QJsonDocument::fromJson(sent.body).object(), body);
    QVERIFY(!sent.hasHeader("Authorization"));
}

// A 200 reply with an empty body still fails, and done is emitted after failed.
void TestCatalogueRequests::productRequestEmptyReplyFails()
{
    m_server->route("/catalog/produkt", HttpReply::text(200, QByteArray()));
    ProductRequest request;
    request.setNetwork(m_network);
    request.setUrl(m_server->url(QStringLiteral("/catalog/produkt")));
    QSignalSpy failed(&request, &Request::failed);
    QSignalSpy done(&request, &Request::done);
    QVERIFY(request.request(QJsonObject{{QStringLiteral("produktnummerList"), QJsonArray()}}));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(request.requestError(), Request::NoResponse);
}

void TestCatalogueRequests::productNumberQuery_data()
{
    QTest::addColumn<QString>("productNumber");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << "VL-1234" << QByteArray("VL-1234");
    // &, = and + are percent-encoded, a space becomes %20 and Ä its UTF-8 bytes. An empty number
    // leaves "produktnummer=" with nothing after it.
    QTest::newRow("separators") << "A&B=C+D" << QByteArray("A%26B%3DC%2BD");
    QTest::newRow("space and umlaut") << QStringLiteral("Ä 1") << QByteArray("%C3%84%201");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestCatalogueRequests::productNumberQuery()
{
    QFETCH(QString, productNumber);
    QFETCH(QByteArray, encoded);
    m_server->route("/drm/holdings", HttpReply::json(R"({"serviceInfos":{}})"));
    // Runs the same check for ServiceRequest (i = 0) and DownloadUrlRefreshRequest (i = 1) through
    // their common ProductNumberRequest base.
    for (int i = 0; i < 2; ++i) {
        m_server->clearRequests();
        ProductNumberRequest *request = i == 0 ? static_cast<ProductNumberRequest *>(new ServiceRequest(this))
                                               : new DownloadUrlRefreshRequest(this);
        request->setNetwork(m_network);
        // As with holdings, only the host of the URL counts; /other is replaced by the given path.
        request->setServer(m_server->url(QStringLiteral("/other")), QStringLiteral("/drm/holdings"));
        request->setProductNumber(productNumber);
        QSignalSpy done(request, &Request::done);
        QVERIFY(request->request());
        QTRY_COMPARE(done.count(), 1);
        // size=1000 comes first, then produktnummer.
        QCOMPARE(m_server->lastRequest().path, QByteArray("/drm/holdings?size=1000&produktnummer=") + encoded);
        delete request;
    }
}

// request() puts name and flags back even when someone changed them in between.
void TestCatalogueRequests::productNumberRequestRestoresSettings()
{
    m_server->route("/drm/holdings", HttpReply::json("{}"));
    ServiceRequest request;
    request.setNetwork(m_network);
    request.setServer(m_server->url(), QStringLiteral("/drm/holdings"));
    // The name is changed before request(); it comes back as ServiceRequest before done, with
    // DontGlobalHandle cleared.
    request.setName(QStringLiteral("changed"));
    QSignalSpy done(&request, &Request::done);
    QVERIFY(request.request());
    QCOMPARE(request.name(), QStringLiteral("ServiceRequest"));
    QVERIFY(!request.flags().testFlag(Request::DontGlobalHandle));
    QTRY_COMPARE(done.count(), 1);
}

void TestCatalogueRequests::cookies_data()
{
    QTest::addColumn<bool>("product");
    QTest::newRow("catalogue sends the jar's cookies") << true;
    QTest::newRow("holdings leaves the jar alone") << false;
}

void TestCatalogueRequests::cookies()
{
    QFETCH(bool, product);
    m_server->route("/p", HttpReply::json(R"({"count":1})").withHeader("Set-Cookie", "fromServer=1; Path=/"));
    QNetworkCookie cookie("session", "abc");
    // Domain and path are set so the jar matches the server's URL.
    cookie.setDomain(QStringLiteral("127.0.0.1"));
    cookie.setPath(QStringLiteral("/"));
    m_network->cookieJar()->insertCookie(cookie);

    Request *request = nullptr;
    if (product) {
        auto *p = new ProductRequest(this);
        p->setNetwork(m_network);
        p->setUrl(m_server->url(QStringLiteral("/p")));
        request = p;
    } else {
        request = new HoldingsRequest(this, m_server->url(), QStringLiteral("/p"), m_network);
    }
    QSignalSpy done(request, &Request::done);
    // ProductRequest is started through its JSON overload, holdings through the plain request().
    QVERIFY(product ? static_cast<ProductRequest *>(request)->request(QJsonObject()) : request->request());
    QTRY_COMPARE(done.count(), 1);
    // The product request both sends the jar's cookie and stores the server's Set-Cookie; holdings
    // does neither.
    QCOMPARE(m_server->lastRequest().header("Cookie").contains("session=abc"), product);
    const auto stored = m_network->cookieJar()->cookiesForUrl(m_server->url(QStringLiteral("/p")));
    const bool kept = std::any_of(stored.begin(), stored.end(),
                                  [](const QNetworkCookie &c) { return c.name() == "fromServer"; });
    QCOMPARE(kept, product);
    delete request;
}

void TestCatalogueRequests::serviceFailureLogsCriticalLine()
{
    m_server->route("/drm/holdings", HttpReply::text(503, "down"));
    ServiceRequest request;
    request.setNetwork(m_network);
    request.setServer(m_server->url(), QStringLiteral("/drm/holdings"));
    request.setLabel(QStringLiteral("D-77"));
    request.setProductNumber(QStringLiteral("P-77"));
    QSignalSpy failed(&request, &Request::failed);
    QSignalSpy done(&request, &Request::done);
    // Must be set before request(). The expected line names the label D-77, not the product
    // number, followed by the status code.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ServiceRequest D-77 failed with: 503 .+")));
    QVERIFY(request.request());
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(request.statusCode(), 503);
}

void TestCatalogueRequests::refreshRequestsRunIndependently()
{
    HttpReply slow = HttpReply::json(R"({"application_list":[]})");
    // The 300 ms delay keeps the first request in flight while the second one starts.
    slow.delayMs = 300;
    m_server->route("/drm/holdings", slow);
    QObject owner;
    auto *first = new DownloadUrlRefreshRequest(&owner);
    auto *second = new DownloadUrlRefreshRequest(&owner);
    for (auto *request : {first, second}) {
        request->setNetwork(m_network);
        request->setServer(m_server->url(), QStringLiteral("/drm/holdings"));
        request->setProductNumber(QStringLiteral("P1"));
    }
    QSignalSpy firstDone(first, &Request::done);
    QSignalSpy secondDone(second, &Request::done);
    QVERIFY(first->request());
    QVERIFY(second->request());
    QTRY_COMPARE(firstDone.count(), 1);
    QTRY_COMPARE(secondDone.count(), 1);
    QCOMPARE(first->status(), Request::Finished);
    QCOMPARE(second->status(), Request::Finished);
    // The server saw two requests, so neither request was merged into or cancelled by the other.
    QCOMPARE(m_server->requestCount("/drm/holdings"), 2);
}

QTEST_MAIN(TestCatalogueRequests)
#include "tst_cataloguerequests.moc"
