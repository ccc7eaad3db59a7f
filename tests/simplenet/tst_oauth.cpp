// The OAuth side of the library: the loopback listener (only 127.0.0.1, only the
// expected callback), its view of token replies, the OAuth reply factory and the 401
// interception of the error handler.

#include "oautherrorhandler.h"
#include "oauthhttpserverreplyhandler.h"
#include "oauthreplyfactory.h"
#include "request.h"
#include "simplenetqml.h"
#include "testhttpserver.h"

#include <QNetworkAccessManager>
#include <QOAuth2AuthorizationCodeFlow>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace SimpleNet;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;

namespace {

// Takes every 401 into its queue, as the login's handler does.
class QueueingHandler : public OAuthErrorHandler
{
public:
    int queued = 0;
    // Counts every request offered and claims each non-null one, so any 401 it sees is held
    // instead of failing.
    bool queueRequest(Request* request) override
    {
        ++queued;
        return request != nullptr;
    }
};

// Sends raw bytes to the listener and returns everything it answers.
QByteArray exchange(quint16 port, const QByteArray& bytes)
{
    // Connects over IPv4 loopback; on connect failure the answer is empty, and statusOf() then
    // returns 0.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(bytes);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // The listener runs in this thread, so events are processed while waiting. Reading goes on
    // until the listener closes the connection or 5 s pass.
    while (socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        socket.waitForReadyRead(20);
        answer += socket.readAll();
    }
    // Bytes that came with the close are read after the loop.
    answer += socket.readAll();
    return answer;
}

int statusOf(const QByteArray& answer)
{
    // Takes the status line up to the first CRLF and returns its second word, so "HTTP/1.1 404 Not
    // Found" gives 404. With fewer than two words, or no answer at all, the result is 0.
    const QList<QByteArray> parts = answer.left(answer.indexOf("\r\n")).split(' ');
    return parts.size() > 1 ? parts.at(1).toInt() : 0;
}

} // namespace

class TestOAuth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listenerBindsLoopbackOnly();
    void listenerAcceptsOnlyTheExpectedCallback_data();
    void listenerAcceptsOnlyTheExpectedCallback();
    void listenerSurvivesOversizedGarbage();
    void tokenReplies_data();
    void tokenReplies();
    void replyFactoryLetsTheClientCreateReplies();
    void errorHandlerHoldsOnlyQueued401();
    void qmlModule();

private:
    // Shared by the token and reply-factory tests; the server listens from initTestCase() on.
    QNetworkAccessManager m_network;
    TestHttpServer m_server;
};

void TestOAuth::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_server.listen());
}

void TestOAuth::listenerBindsLoopbackOnly()
{
    OAuthHttpServerReplyHandler handler;
    handler.setCallbackPath(QStringLiteral("velmolernen"));
    // Closed until a sign-in opens it.
    QVERIFY(!handler.isListening());
    QVERIFY(!handler.listen(QHostAddress::Any));
    QVERIFY(!handler.isListening());
    QVERIFY(handler.listen());
    const quint16 port = handler.port();
    QVERIFY(port > 0);
    QCOMPARE(handler.callback(), QStringLiteral("http://127.0.0.1:%1/velmolernen").arg(port));

    // Reachable on 127.0.0.1 only.
    QTcpSocket other;
    // IPv6 loopback must not reach it, since only the IPv4 address is bound.
    other.connectToHost(QHostAddress(QHostAddress::LocalHostIPv6), port);
    QVERIFY(!other.waitForConnected(1000));

    handler.close();
    QVERIFY(!handler.isListening());
    QCOMPARE(handler.port(), port); // remembered for a reopening on the same port
    QVERIFY(handler.listen(QHostAddress(QHostAddress::LocalHost), port));
    QCOMPARE(handler.port(), port);
}

void TestOAuth::listenerAcceptsOnlyTheExpectedCallback_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("failure"); // the sign-in error reported, if any

    // Every request ends with the same HTTP version, Host header and blank line; only the request
    // line differs.
    const QByteArray tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QTest::newRow("callback") << "GET /velmolernen?code=c0de&state=st4te" + tail << 200 << true << QString();
    // Only the exact path is the callback: another path, or a longer one that shares its start,
    // gets 404.
    QTest::newRow("other path") << "GET /other?code=c0de&state=st4te" + tail << 404 << false << QString();
    QTest::newRow("path prefix") << "GET /velmolernenX?code=c0de&state=st4te" + tail << 404 << false << QString();
    // A missing or different state, a method other than GET, or bytes that form no HTTP request
    // get 400 and no callback.
    QTest::newRow("no state") << "GET /velmolernen?code=c0de" + tail << 400 << false << QString();
    QTest::newRow("wrong state") << "GET /velmolernen?code=c0de&state=other" + tail << 400 << false << QString();
    QTest::newRow("post") << "POST /velmolernen?code=c0de&state=st4te" + tail << 400 << false << QString();
    static const char garbage[] = "\x01\x02\xff garbage\r\n\r\n";
    // sizeof counts the closing NUL, which is left out.
    QTest::newRow("garbage") << QByteArray(garbage, sizeof garbage - 1) << 400 << false << QString();
    // The sign-in page ended without a code: an error page, and the login is told (the
    // client would only log it and leave the web view waiting).
    QTest::newRow("access denied") << "GET /velmolernen?error=access_denied&error_description=abgebrochen&state=st4te" + tail
                                   << 400 << false << QStringLiteral("access_denied");
    // A matching state with no code, or with an empty one, reports invalid_response.
    QTest::newRow("no code") << "GET /velmolernen?state=st4te" + tail << 400 << false
                             << QStringLiteral("invalid_response");
    QTest::newRow("empty code") << "GET /velmolernen?code=&state=st4te" + tail << 400 << false
                                << QStringLiteral("invalid_response");
}

void TestOAuth::listenerAcceptsOnlyTheExpectedCallback()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(bool, delivered);
    QFETCH(QString, failure);

    QOAuth2AuthorizationCodeFlow client;
    // The handler compares the callback's state with the client's, so st4te is the one expected.
    client.setState(QStringLiteral("st4te"));
    OAuthHttpServerReplyHandler handler;
    handler.setCallbackPath(QStringLiteral("velmolernen"));
    handler.setCallbackText(QStringLiteral("Bitte warten..."));
    handler.setClient(&client);
    QVERIFY(handler.listen());
    QSignalSpy received(&handler, &QAbstractOAuthReplyHandler::callbackReceived);
    QSignalSpy failed(&handler, &OAuthHttpServerReplyHandler::authorizationFailed);

    const QByteArray answer = exchange(handler.port(), bytes);
    QCOMPARE(statusOf(answer), status);
    QCOMPARE(answer.contains("Bitte warten..."), delivered);
    QCOMPARE(received.count(), delivered ? 1 : 0);
    if (delivered)
        QCOMPARE(received.first().first().toMap().value(QStringLiteral("state")).toString(), QStringLiteral("st4te"));
    QCOMPARE(failed.count(), failure.isEmpty() ? 0 : 1);
    if (!failure.isEmpty()) {
        QCOMPARE(failed.first().first().toString(), failure);
        // A reported failure shows the failure page's text instead of the callback text.
        QVERIFY(answer.contains("Anmeldung fehlgeschlagen"));
    }
    // Still there for the real callback.
    QVERIFY(handler.isListening());
}

void TestOAuth::listenerSurvivesOversizedGarbage()
{
    QOAuth2AuthorizationCodeFlow client;
    client.setState(QStringLiteral("st4te"));
    OAuthHttpServerReplyHandler handler;
    handler.setClient(&client);
    QVERIFY(handler.listen());
    QSignalSpy received(&handler, &QAbstractOAuthReplyHandler::callbackReceived);
    // Ten bytes more than the handler accepts for one request, with no line break at all; it
    // answers 400 without a callback.
    const QByteArray answer = exchange(handler.port(), QByteArray(OAuthHttpServerReplyHandler::maxRequestSize + 10, 'x'));
    QCOMPARE(statusOf(answer), 400);
    QCOMPARE(received.count(), 0);
}

void TestOAuth::tokenReplies_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("tokens");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("failure"); // the error(int) reported, -1 for none

    // The answers that cannot be read as a token reply all report ProtocolFailure.
    const int odd = int(QNetworkReply::ProtocolFailure);
    QTest::newRow("tokens") << QByteArray("/token-ok") << 1 << QString() << -1;
    // A JSON error from the token endpoint counts as a refusal whether it comes with 400 or with
    // 200.
    QTest::newRow("refused with 400") << QByteArray("/token-refused") << 0 << QStringLiteral("invalid_grant") << -1;
    QTest::newRow("error with 200") << QByteArray("/token-error") << 0 << QStringLiteral("invalid_request") << -1;
    // Passing failures: nothing here says the grant is gone.
    QTest::newRow("no access token") << QByteArray("/token-empty") << 0 << QString() << odd;
    QTest::newRow("server failure") << QByteArray("/token-500") << 0 << QString()
                                    << int(QNetworkReply::InternalServerError);
    // With 503, an error body still counts as a passing server failure, not as a refusal.
    QTest::newRow("server error body with 503") << QByteArray("/token-503") << 0 << QString()
                                                << int(QNetworkReply::ServiceUnavailableError);
    QTest::newRow("redirect") << QByteArray("/token-moved") << 0 << QString() << odd;
    // A token body sent as plain text, or an HTML page with status 200, yields no tokens.
    QTest::newRow("unknown content type") << QByteArray("/token-text") << 0 << QString() << odd;
    QTest::newRow("proxy page") << QByteArray("/token-proxy") << 0 << QString() << odd;
    // An empty path stands for a port that nothing listens on.
    QTest::newRow("connection refused") << QByteArray() << 0 << QString() << int(QNetworkReply::ConnectionRefusedError);
}

void TestOAuth::tokenReplies()
{
    QFETCH(QByteArray, path);
    QFETCH(int, tokens);
    QFETCH(QString, refusal);
    QFETCH(int, failure);

    const QByteArray token = R"({"access_token":"a","token_type":"Bearer"})";
    // The routes are the same for every row; each row posts to its own path.
    m_server.route("/token-ok", HttpReply::json(token));
    m_server.route("/token-refused", HttpReply::json(R"({"error":"invalid_grant","error_description":"gone"})", 400));
    m_server.route("/token-error", HttpReply::json(R"({"error":"invalid_request"})"));
    m_server.route("/token-empty", HttpReply::json(R"({"token_type":"Bearer"})"));
    m_server.route("/token-500", HttpReply::text(500, "down"));
    m_server.route("/token-503", HttpReply::json(R"({"error":"server_error"})", 503));
    m_server.route("/token-moved", HttpReply::redirect("/token-ok"));
    m_server.route("/token-text", HttpReply::text(200, token));
    m_server.route("/token-proxy", HttpReply::text(200, "<html>Anmeldung am Proxy</html>", "text/html"));

    QUrl url = m_server.url(QString::fromLatin1(path));
    if (path.isEmpty()) {
        // Listening on a free port and closing it at once gives a port number with no listener, so
        // the post is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(port));
    }

    OAuthHttpServerReplyHandler handler;
    QSignalSpy received(&handler, &QAbstractOAuthReplyHandler::tokensReceived);
    QSignalSpy refused(&handler, &OAuthHttpServerReplyHandler::tokenRequestRefused);
    QSignalSpy errors(&handler, &OAuthHttpServerReplyHandler::error);

    // The handler is given the finished reply directly, with no client and no sign-in, so only its
    // reading of the reply is tested.
    QNetworkReply* reply = m_network.post(QNetworkRequest(url), QByteArray("grant_type=refresh_token"));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    handler.networkReplyFinished(reply);
    reply->deleteLater();

    QCOMPARE(received.count(), tokens);
    QCOMPARE(refused.count(), refusal.isEmpty() ? 0 : 1);
    if (!refusal.isEmpty())
        QCOMPARE(refused.first().first().toString(), refusal);
    // error(int) carries the QNetworkReply error code.
    QCOMPARE(errors.count(), failure < 0 ? 0 : 1);
    if (failure >= 0)
        QCOMPARE(errors.first().first().toInt(), failure);
}

void TestOAuth::replyFactoryLetsTheClientCreateReplies()
{
    m_server.route("/data", HttpReply::json(R"({"ok":true})"));
    QOAuth2AuthorizationCodeFlow client;
    // The Authorization header checked below comes from the token set on this client.
    client.setNetworkAccessManager(&m_network);
    client.setToken(QStringLiteral("client-token"));
    OAuthReplyFactory factory;
    QSignalSpy authChanged(&factory, &OAuthReplyFactory::authChanged);

    Request request(&m_network, nullptr);
    request.setUrl(m_server.url(QStringLiteral("/data")));
    request.setHeader(QByteArray("X-Own"), QByteArray("mine"));
    request.setFactory(&factory);

    // Without a client there is no reply.
    QVERIFY(!request.request());

    // Setting a client emits authChanged once.
    factory.setAuth(&client);
    QCOMPARE(authChanged.count(), 1);
    m_server.clearRequests();
    QVERIFY(request.request());
    QTRY_COMPARE(request.status(), Request::Finished);
    QCOMPARE(m_server.lastRequest().method, QByteArray("GET"));
    QCOMPARE(m_server.lastRequest().header("Authorization"), QByteArray("Bearer client-token"));
    // With a client, the request's own headers are not sent; only the client's Authorization is.
    QVERIFY(!m_server.lastRequest().hasHeader("X-Own"));

    // post() goes through the client too, and the method and body are kept.
    QVERIFY(request.post(QByteArray("a=1"), QStringLiteral("application/x-www-form-urlencoded")));
    QTRY_COMPARE(request.status(), Request::Finished);
    QCOMPARE(m_server.lastRequest().method, QByteArray("POST"));
    QCOMPARE(m_server.lastRequest().body, QByteArray("a=1"));

    // Inactive: the request's own manager and headers again.
    factory.setActive(false);
    QVERIFY(request.get());
    QTRY_COMPARE(request.status(), Request::Finished);
    QCOMPARE(m_server.lastRequest().header("X-Own"), QByteArray("mine"));
    QVERIFY(!m_server.lastRequest().hasHeader("Authorization"));

    // A client that goes away is forgotten.
    factory.setActive(true);
    {
        QOAuth2AuthorizationCodeFlow shortLived;
        factory.setAuth(&shortLived);
    }
    QVERIFY(!factory.auth());
}

void TestOAuth::errorHandlerHoldsOnlyQueued401()
{
    m_server.route("/denied", HttpReply::text(401, "no"));
    m_server.route("/fine", HttpReply::text(200, "yes"));

    // The base class and a queueing subclass on the same request, switched with setHandler().
    OAuthErrorHandler plain;
    QueueingHandler queueing;
    Request request(&m_network, nullptr);
    QSignalSpy done(&request, &Request::done);

    // The base class queues nothing: a 401 fails as usual.
    request.setHandler(&plain);
    request.setUrl(m_server.url(QStringLiteral("/denied")));
    QVERIFY(request.request());
    QVERIFY(done.wait(5000));
    QCOMPARE(request.status(), Request::Failed);

    // A queueing handler holds it: not busy, no reply, no done().
    request.setHandler(&queueing);
    // Clears the done from the first run, so the checks below see only later ones.
    done.clear();
    QVERIFY(request.request());
    QTRY_COMPARE(queueing.queued, 1);
    // A held request stays AboutToFinish, neither Failed nor Finished.
    QCOMPARE(request.status(), Request::AboutToFinish);
    QVERIFY(!request.busy());
    QVERIFY(!request.reply());
    // Gives a done that should not come 50 ms to show up.
    QTest::qWait(50);
    QCOMPARE(done.count(), 0);

    // Other answers are not its business.
    request.setUrl(m_server.url(QStringLiteral("/fine")));
    QVERIFY(request.request());
    QVERIFY(done.wait(5000));
    QCOMPARE(request.status(), Request::Finished);
    // The 200 answer never reaches queueRequest.
    QCOMPARE(queueing.queued, 1);
}

void TestOAuth::qmlModule()
{
    // Registers the types with the QML engine before the component is created.
    SimpleNet::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // An empty URL, since the component is loaded from data.
    component.setData("import QtQml 2.15\nimport de.quandel.Mobile.SimpleNet 1.0\n"
                      "OAuthReplyFactory { active: false }", QUrl());
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* factory = qobject_cast<OAuthReplyFactory*>(object.data());
    QVERIFY(factory);
    QVERIFY(!factory->active());
    // Inactive and without a client, the factory is not ready.
    QVERIFY(!factory->ready());

    // The module is closed to later additions.
    QVERIFY(qmlRegisterType<OAuthReplyFactory>("de.quandel.Mobile.SimpleNet", 1, 0, "Late") < 0);
}

QTEST_MAIN(TestOAuth)
#include "tst_oauth.moc"
