// Authorized requests: the bearer header of the login's settings, the global handler
// that equips new requests, the hold-refresh-replay of requests refused with 401, and
// the token check request. Against a real loopback server that plays API and token
// endpoint.

#include "login/oauthglobalrequesthandler.h"
#include "login/oauthpermissionerrorhandler.h"
#include "login/oauthrequestsettings.h"
#include "login/oauthvalidaterequest.h"
#include "oauthhttpserverreplyhandler.h"
#include "request.h"
#include "testhttpserver.h"

#include <QNetworkAccessManager>
#include <QOAuth2AuthorizationCodeFlow>
#include <QSignalSpy>
#include <QtTest>

using namespace VelmoApp;
using SimpleNet::Request;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;

namespace {

// A request that keeps itself out of the global handling, as a subclass would.
class UnauthorizedRequest : public Request
{
public:
    // Nothing is passed as the second base-class argument, so this request gets no settings or
    // handler from the constructor itself.
    explicit UnauthorizedRequest(QNetworkAccessManager* network)
        : Request(network, nullptr)
    {
        // The flag is set before the registration so that the registration already sees it. The
        // "kept out" row of newRequestsAreEquipped expects such a request to carry neither the
        // login's settings nor its handler, and to send no Authorization header.
        setFlags(DontGlobalHandle);
        registerWithGlobalHandler();
    }
};

// This is the token endpoint's answer. After a refresh the client's token becomes "new-token", so
// replays must carry "Bearer new-token", and the refresh token moves on from "refresh-1".
const QByteArray newTokens = R"({"access_token":"new-token","refresh_token":"refresh-2","token_type":"Bearer","expires_in":300})";

} // namespace

// Each test gets a fresh server, client, settings, permission handler and global handler from
// init(). cleanup() tears them down again, so counts and pending requests never carry over from
// one test to the next.
class TestOAuthRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newRequestsAreEquipped_data();
    void newRequestsAreEquipped();
    void handlerForgetsObjectsThatGoAway();
    void refusedRequestsShareOneRefreshAndAreReplayed();
    void secondRefusalIsNotRefreshedAgain();
    void refreshTimeoutEndsHeldRequests();
    void refusedRefreshEndsHeldRequestsAtOnce();
    void deletedHeldRequestIsNotSentAgain();
    void heldRequestThatCannotBeSentAgainEnds();
    void validateRequestIsAuthorized();

private:
    // Requests made here are children of m_owner, so cleanup deletes them before the handlers that
    // may still hold them.
    Request* apiRequest(const QString& path);
    // The count covers only the current test, because init() creates a new server each time.
    int count(const QByteArray& path) const { return m_server->requestCount(path); }

    // A plain member shared by the client and every request, so it outlives all the per-test
    // objects deleted in cleanup.
    QNetworkAccessManager m_network;
    TestHttpServer* m_server = nullptr;
    QOAuth2AuthorizationCodeFlow* m_client = nullptr;
    SimpleNet::OAuthHttpServerReplyHandler* m_replies = nullptr;
    OAuthRequestSettings* m_settings = nullptr;
    OAuthPermissionErrorHandler* m_permission = nullptr;
    OAuthGlobalRequestHandler* m_global = nullptr;
    QObject* m_owner = nullptr;
};

void TestOAuthRequests::initTestCase()
{
    // QStandardPaths is switched to its test locations, so anything the login code stores there
    // stays out of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
}

void TestOAuthRequests::init()
{
    m_server = new TestHttpServer(this);
    QVERIFY(m_server->listen());
    // These are standing routes. Tests add one-shot replies with routeOnce, which are used up
    // before these answer. That is why two queued 401s followed by replays give four "/api" hits
    // in all.
    m_server->route("/api", HttpReply::json(R"({"ok":true})"));
    m_server->route("/token", HttpReply::json(newTokens));

    m_client = new QOAuth2AuthorizationCodeFlow(this);
    m_client->setNetworkAccessManager(&m_network);
    m_client->setAccessTokenUrl(m_server->url(QStringLiteral("/token")));
    m_client->setClientIdentifier(QStringLiteral("dorvenapp"));
    m_client->setUserAgent(QStringLiteral("VelmoTest/1.0"));
    // The client starts with "old-token" and "refresh-1". The validate test expects "Bearer
    // old-token", and the refresh body is checked for "refresh_token=refresh-1".
    m_client->setToken(QStringLiteral("old-token"));
    m_client->setRefreshToken(QStringLiteral("refresh-1"));
    m_replies = new SimpleNet::OAuthHttpServerReplyHandler(this);
    m_client->setReplyHandler(m_replies);

    // The settings and the permission handler are both bound to the same client. The global
    // handler then hands exactly these two objects to each Request constructed afterwards, which
    // newRequestsAreEquipped checks by identity.
    m_settings = new OAuthRequestSettings(m_client, this);
    m_permission = new OAuthPermissionErrorHandler(m_client, this);
    m_global = new OAuthGlobalRequestHandler(this);
    m_global->setSettings(m_settings);
    m_global->setHandler(m_permission);
    m_owner = new QObject(this);
}

void TestOAuthRequests::cleanup()
{
    // The owner goes first so that its requests are gone before the handler holding them is
    // destroyed. The global handler goes before the objects it points at.
    delete m_owner;
    delete m_global;
    delete m_permission;
    delete m_settings;
    delete m_client;
    delete m_replies;
    delete m_server;
    // Deleting the OAuthGlobalRequestHandler must clear the process-wide instance. Otherwise the
    // next test's requests could be equipped by a dead handler.
    QCOMPARE(SimpleNet::GlobalRequestHandler::instance(), nullptr);
}

Request* TestOAuthRequests::apiRequest(const QString& path)
{
    auto* request = new Request(m_owner);
    request->setNetwork(&m_network);
    request->setUrl(m_server->url(path));
    return request;
}

void TestOAuthRequests::newRequestsAreEquipped_data()
{
    QTest::addColumn<bool>("dontGlobalHandle");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("authorization");

    // With a token the header is "Bearer " plus the token. With no token yet, no header is sent at
    // all, not an empty one. A request that is kept out sends none even though a token exists.
    QTest::newRow("token") << false << QStringLiteral("abc.def") << QByteArray("Bearer abc.def");
    QTest::newRow("no token yet") << false << QString() << QByteArray();
    QTest::newRow("kept out") << true << QStringLiteral("abc.def") << QByteArray();
}

void TestOAuthRequests::newRequestsAreEquipped()
{
    QFETCH(bool, dontGlobalHandle);
    QFETCH(QString, token);
    QFETCH(QByteArray, authorization);

    m_client->setToken(token);
    std::unique_ptr<Request> request;
    if (dontGlobalHandle) {
        request.reset(new UnauthorizedRequest(&m_network));
    } else {
        // No owner is given. The equipping happens at construction, before the network is set.
        request.reset(new Request(nullptr));
        request->setNetwork(&m_network);
    }
    QCOMPARE(request->settings() == m_settings, !dontGlobalHandle);
    QCOMPARE(request->handler() == m_permission, !dontGlobalHandle);
    // The global handler in this setup sets only settings and handler, never a factory.
    QVERIFY(!request->factory()); // the login leaves the global factory unset

    request->setUrl(m_server->url(QStringLiteral("/api")));
    QVERIFY(request->request());
    // QTRY_COMPARE spins the event loop until the loopback reply has been processed.
    QTRY_COMPARE(request->status(), Request::Finished);
    const VelmoTest::RecordedRequest seen = m_server->lastRequest();
    QCOMPARE(seen.header("Authorization"), authorization);
    // The header must appear once at most, so the settings must not add a second copy on top of an
    // existing one.
    QCOMPARE(seen.headerCount("Authorization"), authorization.isEmpty() ? 0 : 1);
    if (!dontGlobalHandle)
        QCOMPARE(request->useragent(), QStringLiteral("VelmoTest/1.0"));
}

void TestOAuthRequests::handlerForgetsObjectsThatGoAway()
{
    // The spies are created before the deletions: each deletion must be noticed on its own,
    // emitting exactly one change signal and leaving the pointer null.
    QSignalSpy settingsChanged(m_global, &OAuthGlobalRequestHandler::settingsChanged);
    QSignalSpy handlerChanged(m_global, &OAuthGlobalRequestHandler::handlerChanged);
    delete m_settings;
    m_settings = nullptr;
    delete m_permission;
    m_permission = nullptr;
    QCOMPARE(settingsChanged.count(), 1);
    QCOMPARE(handlerChanged.count(), 1);
    QVERIFY(!m_global->settings());
    QVERIFY(!m_global->handler());

    // A request built after both objects are gone receives nothing from the global handler.
    Request request(nullptr);
    QVERIFY(!request.settings());
    QVERIFY(!request.handler());

    // Without a client the settings refuse every request.
    OAuthRequestSettings unbound;
    // Settings without a client report not ready. request() then returns false and the request
    // never leaves Idle.
    QVERIFY(!unbound.ready());
    request.setSettings(&unbound);
    request.setNetwork(&m_network);
    request.setUrl(m_server->url(QStringLiteral("/api")));
    QVERIFY(!request.request());
    QCOMPARE(request.status(), Request::Idle);
}

void TestOAuthRequests::refusedRequestsShareOneRefreshAndAreReplayed()
{
    // Two one-shot 401s refuse both first sends. The standing 200 route then answers the two
    // replays, which gives four "/api" hits but only one "/token" hit, because the refresh is
    // shared.
    m_server->routeOnce("/api", HttpReply::text(401, "expired"));
    m_server->routeOnce("/api", HttpReply::text(401, "expired"));
    Request* first = apiRequest(QStringLiteral("/api"));
    Request* second = apiRequest(QStringLiteral("/api"));
    QSignalSpy firstDone(first, &Request::done);
    QSignalSpy secondDone(second, &Request::done);
    QSignalSpy firstFinished(first, &Request::finished);
    QSignalSpy secondFinished(second, &Request::finished);

    QVERIFY(first->request());
    QVERIFY(second->request());
    // Each request signals done and finished exactly once. The refused first attempt is held, not
    // reported.
    QTRY_COMPARE(firstDone.count(), 1);
    QTRY_COMPARE(secondDone.count(), 1);
    QCOMPARE(firstFinished.count(), 1);
    QCOMPARE(secondFinished.count(), 1);
    QCOMPARE(count("/token"), 1);
    QCOMPARE(count("/api"), 4);
    QCOMPARE(m_permission->pendingCount(), 0);
    QVERIFY(!m_permission->refreshing());

    // The replays carried the new token; the refresh named the client.
    int bearerNew = 0;
    // The refused originals carried "Bearer old-token", so exactly the two replays should carry
    // the new token.
    for (const VelmoTest::RecordedRequest& seen : m_server->requests()) {
        if (seen.path == "/api" && seen.header("Authorization") == "Bearer new-token")
            ++bearerNew;
        if (seen.path == "/token") {
            QVERIFY(seen.body.contains("grant_type=refresh_token"));
            QVERIFY(seen.body.contains("refresh_token=refresh-1"));
        }
    }
    QCOMPARE(bearerNew, 2);
    QCOMPARE(m_client->token(), QStringLiteral("new-token"));
}

void TestOAuthRequests::secondRefusalIsNotRefreshedAgain()
{
    // This route answers 401 every time: send, refusal, refresh, replay, refusal again, and then a
    // final failure without a second refresh. That makes two "/always" hits and one "/token" hit.
    m_server->route("/always", HttpReply::text(401, "never"));
    Request* request = apiRequest(QStringLiteral("/always"));
    QSignalSpy done(request, &Request::done);
    QSignalSpy failed(request, &Request::failed);
    QVERIFY(request->request());
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(request->status(), Request::Failed);
    QCOMPARE(request->requestError(), Request::NetworkOrStatusCode);
    QCOMPARE(request->statusCode(), 401);
    QCOMPARE(count("/always"), 2);
    QCOMPARE(count("/token"), 1);
    QCOMPARE(m_permission->pendingCount(), 0);

    // A later refusal of the same request gets its own refresh again.
    done.clear();
    QVERIFY(request->request());
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(count("/token"), 2);
}

void TestOAuthRequests::refreshTimeoutEndsHeldRequests()
{
    HttpReply slow = HttpReply::json(newTokens);
    // The 1500 ms delay outlasts the 200 ms refresh timeout. The held request is therefore ended
    // by the timeout, long before the token arrives.
    slow.delayMs = 1500;
    m_server->route("/token", slow);
    m_server->routeOnce("/api", HttpReply::text(401, "expired"));
    m_permission->setRefreshTimeout(200);
    Request* request = apiRequest(QStringLiteral("/api"));
    QSignalSpy done(request, &Request::done);
    QSignalSpy failed(request, &Request::failed);

    QVERIFY(request->request());
    QTRY_COMPARE(failed.count(), 1);
    // Failed and done: owners and batches do not wait for ever.
    QCOMPARE(done.count(), 1);
    QCOMPARE(request->status(), Request::Failed);
    QVERIFY(!request->busy());
    QCOMPARE(m_permission->pendingCount(), 0);
    QVERIFY(!m_permission->refreshing());

    // The late token does not send it again.
    QTRY_COMPARE(m_client->token(), QStringLiteral("new-token"));
    QTest::qWait(50);
    QCOMPARE(count("/api"), 1);
    QCOMPARE(done.count(), 1);
}

void TestOAuthRequests::refusedRefreshEndsHeldRequestsAtOnce()
{
    // The token endpoint refuses with 400 invalid_grant. The connect below turns the reply
    // handler's refusal into the client's error signal, which the permission handler reacts to.
    m_server->route("/token", HttpReply::json(R"({"error":"invalid_grant"})", 400));
    m_server->routeOnce("/api", HttpReply::text(401, "expired"));
    // The login turns the refusal into the client's error signal.
    connect(m_replies, &SimpleNet::OAuthHttpServerReplyHandler::tokenRequestRefused, m_client,
            [this](const QString& error, const QString& description) { emit m_client->error(error, description, QUrl()); });
    Request* request = apiRequest(QStringLiteral("/api"));
    QSignalSpy done(request, &Request::done);
    QSignalSpy failed(request, &Request::failed);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(request->request());
    QVERIFY(done.wait(5000));
    // Finishing sooner than refreshTimeoutMs shows the held request was ended by the error, not by
    // the timeout.
    QVERIFY(timer.elapsed() < OAuthPermissionErrorHandler::refreshTimeoutMs);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(request->status(), Request::Failed);
    QCOMPARE(m_permission->pendingCount(), 0);
    QVERIFY(!m_permission->refreshing());
    QCOMPARE(count("/api"), 1);
}

void TestOAuthRequests::deletedHeldRequestIsNotSentAgain()
{
    HttpReply slow = HttpReply::json(newTokens);
    // The 300 ms delay keeps the refresh pending while the held request is deleted.
    slow.delayMs = 300;
    m_server->route("/token", slow);
    m_server->routeOnce("/api", HttpReply::text(401, "expired"));
    Request* request = apiRequest(QStringLiteral("/api"));
    QVERIFY(request->request());
    QTRY_COMPARE(m_permission->pendingCount(), 1);
    delete request;
    // Deletion removes the request from the pending list at once, without waiting for the event
    // loop.
    QCOMPARE(m_permission->pendingCount(), 0);
    QTRY_COMPARE(m_client->token(), QStringLiteral("new-token"));
    QTest::qWait(50);
    QCOMPARE(count("/api"), 1);
}

void TestOAuthRequests::heldRequestThatCannotBeSentAgainEnds()
{
    m_server->routeOnce("/api", HttpReply::text(401, "expired"));
    HttpReply slow = HttpReply::json(newTokens);
    // The 200 ms refresh delay leaves time to clear the URL while the request is held. When the
    // token arrives, the replay cannot start, and the request must still end as Failed and done.
    slow.delayMs = 200;
    m_server->route("/token", slow);
    Request* request = apiRequest(QStringLiteral("/api"));
    QSignalSpy done(request, &Request::done);
    QSignalSpy failed(request, &Request::failed);
    QVERIFY(request->request());
    QTRY_COMPARE(m_permission->pendingCount(), 1);
    // Changed while it waits so that the replay cannot start.
    request->setUrl(QUrl());

    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(request->status(), Request::Failed);
    QVERIFY(!request->busy());
    QCOMPARE(m_client->token(), QStringLiteral("new-token"));
    QCOMPARE(m_permission->pendingCount(), 0);
    QVERIFY(!m_permission->refreshing());
    QCOMPARE(count("/api"), 1);
}

void TestOAuthRequests::validateRequestIsAuthorized()
{
    m_server->route("/userinfo", HttpReply::json(R"({"sub":"u1"})"));
    // OAuthValidateRequest fixes its object name, method and response flags itself. It is equipped
    // by the global handler like any other request.
    OAuthValidateRequest request(m_owner);
    QCOMPARE(request.objectName(), QStringLiteral("SimpleNet::Request_OAuthValidateRequest"));
    QCOMPARE(request.type(), Request::Get);
    QVERIFY(request.responseRequired());
    QVERIFY(request.keepResponse());
    QVERIFY(!request.secondAttempt());
    QCOMPARE(request.settings(), m_settings);
    QCOMPARE(request.handler(), m_permission);

    request.setNetwork(&m_network);
    request.setUrl(m_server->url(QStringLiteral("/userinfo")));
    QVERIFY(request.request());
    QTRY_COMPARE(request.status(), Request::Finished);
    // No refusal happened, so the client's first token went out unchanged.
    QCOMPARE(m_server->lastRequest().header("Authorization"), QByteArray("Bearer old-token"));
}

QTEST_MAIN(TestOAuthRequests)
#include "tst_oauthrequests.moc"
