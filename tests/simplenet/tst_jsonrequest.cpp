// JSON request: sending objects and arrays, turning the answer into a document and the
// success decision of handleJson().

#include "globalrequesthandler.h"
#include "jsonrequest.h"
#include "testhttpserver.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

using namespace SimpleNet;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;

namespace {

// Accepts only objects with a "name"; can also set its own request error.
class NamedRecordRequest : public JSONRequest
{
public:
    using JSONRequest::JSONRequest;
    // The mode picks how handleJson decides. handled counts the calls and seen keeps the last
    // document given, so the tests can tell whether handleJson ran at all.
    enum Mode { AcceptAll, NeedName, OwnError } mode = AcceptAll;
    int handled = 0;
    QJsonDocument seen;

    // AcceptAll leaves the decision to the base class. NeedName accepts only an object with a name
    // key. OwnError sets UnknownBehaviour and refuses, which shows that an error set here is kept
    // instead of the default one.
    bool handleJson(const QJsonDocument& document) override
    {
        ++handled;
        seen = document;
        switch (mode) {
        case AcceptAll:
            return JSONRequest::handleJson(document);
        case NeedName:
            return document.object().contains(QLatin1String("name"));
        case OwnError:
            setRequestError(UnknownBehaviour);
            return false;
        }
        return false;
    }
};

class CountingGlobalHandler : public GlobalRequestHandler
{
public:
    // Counts requestCreated calls, to see which constructors report to the global handler.
    int created = 0;
    void requestCreated(Request*) override { ++created; }
};

} // namespace

class TestJsonRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void sendsObjectsAndArrays();
    void getKeepsBodyButDoesNotSendIt();
    void constructorsAndGlobalHandler();

private:
    TestHttpServer* m_server = nullptr;
    QNetworkAccessManager* m_network = nullptr;
};

void TestJsonRequest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_server = new TestHttpServer(this);
    QVERIFY(m_server->listen());
    m_network = new QNetworkAccessManager(this);
}

void TestJsonRequest::outcomes_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<bool>("responseRequired");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requestError");
    QTest::addColumn<int>("handled");

    const int accept = NamedRecordRequest::AcceptAll;
    const int needName = NamedRecordRequest::NeedName;
    QTest::newRow("object") << HttpReply::json(R"({"name":"x"})") << true << needName
                            << int(Request::Finished) << int(Request::NoError) << 1;
    QTest::newRow("array") << HttpReply::json("[1,2]") << true << accept
                           << int(Request::Finished) << int(Request::NoError) << 1;
    // Without responseRequired, an empty or non-JSON body still finishes, and handleJson is called
    // once.
    QTest::newRow("empty, not required") << HttpReply::json("") << false << accept
                                         << int(Request::Finished) << int(Request::NoError) << 1;
    // With responseRequired, an empty or non-JSON body fails as NoResponse before handleJson is
    // called.
    QTest::newRow("empty, required") << HttpReply::json("") << true << accept
                                     << int(Request::Failed) << int(Request::NoResponse) << 0;
    QTest::newRow("not JSON, required") << HttpReply::text(200, "<html>") << true << accept
                                        << int(Request::Failed) << int(Request::NoResponse) << 0;
    QTest::newRow("not JSON, not required") << HttpReply::text(200, "<html>") << false << accept
                                            << int(Request::Finished) << int(Request::NoError) << 1;
    // A refusal from handleJson that sets no error of its own becomes UnknownError.
    QTest::newRow("handleJson refuses") << HttpReply::json(R"({"other":1})") << true << needName
                                        << int(Request::Failed) << int(Request::UnknownError) << 1;
    QTest::newRow("handleJson sets its own error") << HttpReply::json("{}") << true
                                                   << int(NamedRecordRequest::OwnError)
                                                   << int(Request::Failed) << int(Request::UnknownBehaviour) << 1;
    // A 500 fails on the status code even with a valid JSON body, and handleJson is not called.
    QTest::newRow("server error with JSON body") << HttpReply::json(R"({"name":"x"})", 500) << true << accept
                                                 << int(Request::Failed) << int(Request::NetworkOrStatusCode) << 0;
}

void TestJsonRequest::outcomes()
{
    QFETCH(HttpReply, reply);
    QFETCH(bool, responseRequired);
    QFETCH(int, mode);
    m_server->route("/json", reply);

    NamedRecordRequest request(m_network, nullptr);
    request.mode = NamedRecordRequest::Mode(mode);
    request.setUrl(m_server->url(QStringLiteral("/json")));
    request.setResponseRequired(responseRequired);
    QJsonDocument inFinished;
    // json() is read while finished is emitted, so the document must be set before that signal.
    connect(&request, &Request::finished, this, [&]() { inFinished = request.json(); });
    QSignalSpy done(&request, &Request::done);
    QVERIFY(request.request());
    QVERIFY(done.wait(10000));
    QTest::qWait(20);
    QCOMPARE(done.count(), 1);
    QTEST(int(request.status()), "status");
    QTEST(int(request.requestError()), "requestError");
    QTEST(request.handled, "handled");
    if (request.status() == Request::Finished) {
        // For the rows that finish, both the document seen in finished and the one handed to
        // handleJson equal the parsed body. For empty or non-JSON bodies, both are null documents.
        QCOMPARE(inFinished, QJsonDocument::fromJson(reply.body));
        QCOMPARE(request.seen, QJsonDocument::fromJson(reply.body));
    }
}

void TestJsonRequest::sendsObjectsAndArrays()
{
    m_server->route("/post", HttpReply::json("{}"));
    JSONRequest request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/post")));
    request.setType(Request::Post);
    QSignalSpy payloadChanged(&request, &Request::payloadChanged);

    // QJsonObject keeps its keys sorted, so the compact body lists n before user.
    QVERIFY(request.request(QJsonObject{ { "user", "anna" }, { "n", 2 } }));
    QTRY_COMPARE(request.status(), Request::Finished);
    QCOMPARE(m_server->lastRequest().method, QByteArray("POST"));
    QCOMPARE(m_server->lastRequest().body, QByteArray(R"({"n":2,"user":"anna"})"));
    QCOMPARE(m_server->lastRequest().header("content-type"), QByteArray("application/json"));

    QVERIFY(request.request(QJsonArray{ 1, "zwei" }));
    // Waits for the second request at the server first, because status is still Finished from the
    // first run.
    QTRY_COMPARE(m_server->requestCount("/post"), 2);
    QTRY_COMPARE(request.status(), Request::Finished);
    QCOMPARE(m_server->lastRequest().body, QByteArray(R"([1,"zwei"])"));
    // One payloadChanged for each request(payload) call.
    QCOMPARE(payloadChanged.count(), 2);
}

void TestJsonRequest::getKeepsBodyButDoesNotSendIt()
{
    m_server->route("/get", HttpReply::json("{}"));
    JSONRequest request(m_network, nullptr);
    request.setUrl(m_server->url(QStringLiteral("/get")));
    // A GET with a payload: the body is kept and the content type is set, but nothing goes on the
    // wire and the type stays Get.
    QVERIFY(request.request(QJsonObject{ { "q", 1 } }));
    QTRY_COMPARE(request.status(), Request::Finished);
    QCOMPARE(m_server->lastRequest().method, QByteArray("GET"));
    QVERIFY(m_server->lastRequest().body.isEmpty());
    QCOMPARE(request.type(), Request::Get);
    QCOMPARE(request.payload(), QByteArray(R"({"q":1})"));
    QCOMPARE(request.contentType(), QStringLiteral("application/json"));
}

void TestJsonRequest::constructorsAndGlobalHandler()
{
    CountingGlobalHandler global;
    GlobalRequestHandler::setInstance(&global);
    Request parentRequest(m_network, nullptr);
    // This constructor reports to the global handler and gets no network manager, even though its
    // parent has one.
    auto* registered = new JSONRequest(&parentRequest);
    QCOMPARE(global.created, 1);
    QVERIFY(!registered->network()); // does not take the parent request's network
    // The constructor that takes a network manager does not call requestCreated, so the count
    // stays 1.
    new JSONRequest(m_network, &parentRequest);
    QCOMPARE(global.created, 1);
    // Unset before the local handler goes out of scope, so no later request reports to a destroyed
    // object.
    GlobalRequestHandler::setInstance(nullptr);
}

QTEST_MAIN(TestJsonRequest)
#include "tst_jsonrequest.moc"
