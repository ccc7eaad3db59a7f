// Request manager and collection: batches against a real loopback HTTP server.

#include "request.h"
#include "requestmanager.h"
#include "requestmanagercollection.h"
#include "requestsettings.h"
#include "testhttpserver.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

using namespace SimpleNet;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;

namespace {

// Brings Request's constructors over unchanged and makes setTimeoutInterval callable on this
// subclass, so timeLimitCountsFromTheStart can give a request a time limit.
class TimedRequest : public Request
{
public:
    using Request::Request;
    using Request::setTimeoutInterval;
};

} // namespace

// Each private slot is one test function, run against one loopback server and one
// QNetworkAccessManager that persist for the whole run; init() runs before every slot so that
// per-path request counts only reflect that slot's traffic.
class TestRequestManager : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test. It registers the metatypes, starts the server, and installs every
    // route the tests use.
    void initTestCase();
    // Runs before each test function, so m_server->requestCount checks only see hits from the
    // current test.
    void init();

    void emptyManagerRefuses();
    void addRequestRules_data();
    void addRequestRules();
    void allSucceedThenRestart();
    void requiredFailureFailsTheBatch();
    void requiredAbortAbortsTheBatch();
    void refusingRequestCountsAsFailed();
    void nothingStartsStaysIdle();
    void listedRequestNotIdleAbortsStart();
    void timeLimitCountsFromTheStart();
    void progressIsTheMean();
    void autoremoveKeepsAbortedAndStillEnds();
    void autodestroyDeletesAfterBatch();
    void removeAndReset();
    void deletedRequestLeavesTheList();
    void collectionRunsItsManagers();

private:
    // Builds a request on the shared network, named after its path so that signal-order checks can
    // tell requests apart. The parent owns it, which decides whether removal, reset or autoremove
    // deletes it.
    Request* makeRequest(QObject* parent, const QByteArray& path);

    // Created in initTestCase and owned by the test object, so it lives until the whole run ends.
    TestHttpServer* m_server = nullptr;
    QNetworkAccessManager* m_network = nullptr;
};

void TestRequestManager::initTestCase()
{
    // Qt's test mode redirects QStandardPaths to test locations, keeping anything written away
    // from the user's real directories.
    QStandardPaths::setTestModeEnabled(true);
    // QSignalSpy can only store arguments whose types are registered metatypes. Reading a Request*
    // back from a spy, as refusingRequestCountsAsFailed does, depends on this.
    qRegisterMetaType<SimpleNet::Request*>();
    qRegisterMetaType<SimpleNet::RequestManager*>();
    qRegisterMetaType<SimpleNet::RequestManager::Status>();
    qRegisterMetaType<SimpleNet::RequestManagerCollection::Status>();
    m_server = new TestHttpServer(this);
    QVERIFY(m_server->listen());
    m_network = new QNetworkAccessManager(this);

    // /ok answers at once and /missing answers with 404 to produce a failure. /slow waits 3000 ms,
    // so it is still running whenever another request ends the batch.
    m_server->route("/ok", HttpReply::text(200, "ok"));
    m_server->route("/missing", HttpReply::text(404, "missing"));
    HttpReply slow = HttpReply::text(200, "slow");
    slow.delayMs = 3000;
    m_server->route("/slow", slow);
    HttpReply quickish = HttpReply::text(200, "quickish");
    quickish.delayMs = 100;
    m_server->route("/quickish", quickish);
    // 200 bytes sent in 10-byte chunks 150 ms apart gives 20 chunks over about 3 s. Progress
    // therefore rises above 0 well before the transfer ends, which lets tests abort mid-transfer.
    HttpReply drip = HttpReply::text(200, QByteArray(200, 'd'));
    drip.chunkSize = 10;
    drip.chunkDelayMs = 150;
    m_server->route("/drip", drip);
}

void TestRequestManager::init()
{
    m_server->clearRequests();
}

Request* TestRequestManager::makeRequest(QObject* parent, const QByteArray& path)
{
    // The network comes first and the owner second. Requests made with the manager as parent are
    // the ones the manager deletes.
    auto* request = new Request(m_network, parent);
    request->setName(QString::fromLatin1(path));
    request->setUrl(m_server->url(QString::fromLatin1(path)));
    return request;
}

// An empty manager refuses request(), stays Idle and emits no busyChanged. It still accepts new
// requests afterwards. Out-of-range indexes 5 and -1 are rejected by removeRequest.
void TestRequestManager::emptyManagerRefuses()
{
    RequestManager manager;
    QSignalSpy busy(&manager, &RequestManager::busyChanged);
    QVERIFY(!manager.request());
    QCOMPARE(manager.status(), RequestManager::Idle);
    QVERIFY(!manager.busy());
    QCOMPARE(busy.count(), 0);

    // This is the only child at this point, so findChild returns exactly this request.
    makeRequest(&manager, "/ok");
    QVERIFY(manager.addRequest(manager.findChild<Request*>()));
    QVERIFY(manager.addRequest(makeRequest(&manager, "/ok")));
    QVERIFY(!manager.removeRequest(5));
    QVERIFY(!manager.removeRequest(-1));
    QVERIFY(!manager.removeAllRequests());
    QCOMPARE(manager.requestCount(), 2);
}

// Each row names one situation in which addRequest must return false, leave the list unchanged and
// emit no requestsChanged.
void TestRequestManager::addRequestRules_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("null") << "null";
    QTest::newRow("no url") << "nourl";
    QTest::newRow("no network") << "nonetwork";
    QTest::newRow("already listed") << "twice";
    QTest::newRow("request busy") << "busy";
    QTest::newRow("request ended") << "ended";
    QTest::newRow("manager busy") << "managerbusy";
}

void TestRequestManager::addRequestRules()
{
    QFETCH(QString, kind);
    RequestManager manager;
    // /slow is used so that a request started directly stays Busy while it is added.
    Request* request = makeRequest(&manager, "/slow");
    QSignalSpy changed(&manager, &RequestManager::requestsChanged);
    // Rows that first add a request legitimately expect that one entry to remain after the refused
    // add; all other rows expect an empty list.
    int expectedCount = 0;

    if (kind == QLatin1String("null")) {
        request = nullptr;
    } else if (kind == QLatin1String("nourl")) {
        request->setUrl(QUrl());
    } else if (kind == QLatin1String("nonetwork")) {
        // Built without a network but with a valid URL, so the network is the only thing missing.
        request = new Request(&manager);
        request->setUrl(m_server->url(QStringLiteral("/ok")));
    } else if (kind == QLatin1String("twice")) {
        QVERIFY(manager.addRequest(request));
        expectedCount = 1;
        // Clears the legitimate add's signal, so the final check only sees what the refused add
        // emitted.
        changed.clear();
    } else if (kind == QLatin1String("busy")) {
        // Starting the request directly makes it busy before the manager ever sees it.
        QVERIFY(request->request());
    } else if (kind == QLatin1String("ended")) {
        request->setUrl(m_server->url(QStringLiteral("/ok")));
        QVERIFY(request->request());
        // Waits until the request has ended; a finished request is refused just like a busy one.
        QTRY_COMPARE(request->status(), Request::Finished);
    } else if (kind == QLatin1String("managerbusy")) {
        // A different request is started as a batch, so the manager itself is running when the
        // idle request is offered.
        QVERIFY(manager.addRequest(makeRequest(&manager, "/slow")));
        QVERIFY(manager.request());
        expectedCount = 1;
        changed.clear();
    }
    QVERIFY(!manager.addRequest(request));
    QCOMPARE(manager.requestCount(), expectedCount);
    QCOMPARE(changed.count(), 0);
    // Ends any /slow transfer started by the busy or managerbusy rows, so it does not keep running
    // into later tests.
    manager.abort();
}

// Three requests are used, with the middle one delayed by 100 ms, so they do not all end at the
// same moment.
void TestRequestManager::allSucceedThenRestart()
{
    RequestManager manager;
    for (int i = 0; i < 3; ++i)
        QVERIFY(manager.addRequest(makeRequest(&manager, i == 1 ? "/quickish" : "/ok")));
    QSignalSpy finished(&manager, &RequestManager::finished);
    QSignalSpy failed(&manager, &RequestManager::failed);
    QSignalSpy requestDone(&manager, &RequestManager::requestDone);
    QSignalSpy status(&manager, &RequestManager::statusChanged);

    for (int run = 1; run <= 2; ++run) {
        // The spies are not cleared between runs, so their counts accumulate. On run 2, finished
        // is 2 and requestDone is 3 × 2 = 6.
        QVERIFY(run == 1 ? manager.request() : manager.restart());
        QVERIFY(manager.busy());
        QCOMPARE(manager.status(), RequestManager::Running);
        QTRY_VERIFY(!manager.busy());
        QCOMPARE(manager.status(), RequestManager::Finished);
        QCOMPARE(manager.finishedCount(), 3);
        QCOMPARE(manager.doneCount(), 3);
        QCOMPARE(manager.failedCount(), 0);
        QCOMPARE(manager.progress(), 100);
        QCOMPARE(finished.count(), run);
        QCOMPARE(requestDone.count(), 3 * run);
    }
    QCOMPARE(failed.count(), 0);
    // Three requests per run over two runs gives 6 hits at the server, which proves restart()
    // really sends each request again.
    QCOMPARE(m_server->requestCount("/ok") + m_server->requestCount("/quickish"), 6);
    // Idle → Running → Finished, then Idle again for the restart.
    QCOMPARE(status.count(), 5);

    // A finished manager does not start again without restart().
    QVERIFY(!manager.request());
}

// A required request that gets a 404 fails the whole batch, and the manager aborts the
// still-running /slow instead of waiting for it.
void TestRequestManager::requiredFailureFailsTheBatch()
{
    RequestManager manager;
    Request* required = makeRequest(&manager, "/missing");
    required->setRequired(true);
    Request* other = makeRequest(&manager, "/slow");
    QVERIFY(manager.addRequest(required));
    QVERIFY(manager.addRequest(other));

    // Records the interleaving of signals from different sources in one list, so their relative
    // order can be compared.
    QStringList order;
    connect(&manager, &RequestManager::requestFailed, this,
            [&](Request* r) { order << QStringLiteral("requestFailed:") + r->name(); });
    connect(&manager, &RequestManager::failed, this, [&]() { order << QStringLiteral("failed"); });
    connect(&manager, &RequestManager::statusChanged, this, [&](RequestManager::Status s) {
        if (s == RequestManager::Finished)
            order << QStringLiteral("end");
    });
    QSignalSpy finished(&manager, &RequestManager::finished);

    QVERIFY(manager.request());
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    // The batch's failed signal comes right after the required request's failure, before the
    // aborted one is reported. The Finished status comes last.
    QCOMPARE(order, (QStringList{ "requestFailed:/missing", "failed", "requestFailed:/slow", "end" }));
    // The slow one was aborted, not waited for: its answer never came.
    QCOMPARE(other->networkError(), QNetworkReply::OperationCanceledError);
    QVERIFY(other->response().isEmpty());
    // Both requests count as failed and done, and finished is never emitted for a failed batch.
    QCOMPARE(manager.failedCount(), 2);
    QCOMPARE(manager.doneCount(), 2);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!manager.busy());
}

// Aborting a required request mid-transfer aborts the batch. The other request is cancelled and
// counted as failed, not aborted.
void TestRequestManager::requiredAbortAbortsTheBatch()
{
    RequestManager manager;
    Request* required = makeRequest(&manager, "/drip");
    required->setRequired(true);
    Request* other = makeRequest(&manager, "/slow");
    QVERIFY(manager.addRequest(required));
    QVERIFY(manager.addRequest(other));
    QSignalSpy aborted(&manager, &RequestManager::aborted);
    QSignalSpy requestAborted(&manager, &RequestManager::requestAborted);

    QVERIFY(manager.request());
    // Waits until some /drip chunks have arrived, so the abort hits a transfer that is already
    // under way.
    QTRY_VERIFY(required->progress() > 0);
    QVERIFY(required->abort());
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    QCOMPARE(required->status(), Request::Aborted);
    QCOMPARE(requestAborted.count(), 1);
    QCOMPARE(aborted.count(), 1);
    QCOMPARE(manager.abortedCount(), 1);
    QCOMPARE(manager.failedCount(), 1); // the slow one, cancelled before its answer
    QVERIFY(!manager.busy());
}

// A request refused by its settings is treated as a failed request. Only when it is required does
// the batch itself fail.
void TestRequestManager::refusingRequestCountsAsFailed()
{
    RequestSettings notReady; // refuses every request that uses it
    RequestManager manager;
    Request* refusing = makeRequest(&manager, "/ok");
    refusing->setSettings(&notReady);
    Request* fine = makeRequest(&manager, "/ok");
    QVERIFY(manager.addRequest(refusing));
    QVERIFY(manager.addRequest(fine));
    QSignalSpy requestFailed(&manager, &RequestManager::requestFailed);
    QSignalSpy finished(&manager, &RequestManager::finished);
    QSignalSpy failed(&manager, &RequestManager::failed);

    QVERIFY(manager.request());
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    // A non-required refusal leaves the batch reaching Finished, yet neither finished nor failed
    // is emitted.
    QCOMPARE(manager.failedCount(), 1);
    QCOMPARE(manager.finishedCount(), 1);
    QCOMPARE(manager.doneCount(), 2);
    QCOMPARE(requestFailed.count(), 1);
    QCOMPARE(requestFailed.at(0).at(0).value<Request*>(), refusing);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(failed.count(), 0);

    // Required and refusing: the batch fails and the others are aborted.
    manager.reset();
    // After reset the list is empty and the counters are zero. The spies keep their earlier
    // counts, so failed goes from 0 to 1 here.
    Request* requiredRefusing = makeRequest(&manager, "/ok");
    requiredRefusing->setSettings(&notReady);
    requiredRefusing->setRequired(true);
    Request* slow = makeRequest(&manager, "/slow");
    QVERIFY(manager.addRequest(requiredRefusing));
    QVERIFY(manager.addRequest(slow));
    QVERIFY(manager.request());
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    QCOMPARE(failed.count(), 1);
    // The aborted /slow is reported with Failed status, which brings failedCount to 2 together
    // with the refusing one.
    QCOMPARE(slow->status(), Request::Failed);
    QCOMPARE(manager.failedCount(), 2);
}

// When the only listed request refuses to start, request() returns false and the status stays
// Idle. busy is raised and then dropped, which makes exactly two busyChanged signals.
void TestRequestManager::nothingStartsStaysIdle()
{
    RequestSettings notReady;
    RequestManager manager;
    Request* refusing = makeRequest(&manager, "/ok");
    refusing->setSettings(&notReady);
    QVERIFY(manager.addRequest(refusing));
    QSignalSpy busy(&manager, &RequestManager::busyChanged);
    QVERIFY(!manager.request());
    QVERIFY(!manager.busy());
    QCOMPARE(busy.count(), 2);
    QCOMPARE(manager.status(), RequestManager::Idle);
    QCOMPARE(manager.doneCount(), 0);
}

// If any listed request is already running on its own, request() aborts the start before sending
// anything. The server therefore never sees /ok.
void TestRequestManager::listedRequestNotIdleAbortsStart()
{
    RequestManager manager;
    Request* first = makeRequest(&manager, "/ok");
    Request* runningElsewhere = makeRequest(&manager, "/slow");
    QVERIFY(manager.addRequest(first));
    QVERIFY(manager.addRequest(runningElsewhere));
    QVERIFY(runningElsewhere->request());
    QSignalSpy aborted(&manager, &RequestManager::aborted);

    QVERIFY(!manager.request());
    QCOMPARE(aborted.count(), 1);
    // Nothing of the batch was started and the manager is not left busy.
    QVERIFY(!manager.busy());
    QCOMPARE(manager.status(), RequestManager::Idle);
    QCOMPARE(first->status(), Request::Idle);
    QTRY_COMPARE(runningElsewhere->status(), Request::Failed);
    QCOMPARE(m_server->requestCount("/ok"), 0);
}

// The 300 ms limit is measured from the batch start, not from addRequest. The 400 ms wait
// beforehand would otherwise already have used it up.
void TestRequestManager::timeLimitCountsFromTheStart()
{
    RequestManager manager;
    auto* limited = new TimedRequest(m_network, &manager);
    limited->setUrl(m_server->url(QStringLiteral("/slow")));
    limited->setTimeoutInterval(300);
    QVERIFY(manager.addRequest(limited));
    QTest::qWait(400); // longer than the limit, before the start

    QElapsedTimer clock;
    clock.start();
    QVERIFY(manager.request());
    // The request is already Busy when request() returns, so the start happens synchronously.
    QCOMPARE(limited->status(), Request::Busy);
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    // Checks that the limit ran from request() onwards; 250 rather than 300 allows for timer
    // imprecision.
    QVERIFY(clock.elapsed() >= 250);
    // Ended by the limit, before the server's answer (3 s) could finish it.
    QCOMPARE(limited->status(), Request::Failed);
    QCOMPARE(limited->networkError(), QNetworkReply::OperationCanceledError);
    QVERIFY(limited->response().isEmpty());

    // The limit applies again to the next batch.
    QVERIFY(manager.restart());
    // The second run is cut off by the same limit, so the limit is re-armed on every start.
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    QCOMPARE(limited->status(), Request::Failed);
    QCOMPARE(limited->networkError(), QNetworkReply::OperationCanceledError);
}

// Manager progress is the mean of its requests' progress. With /ok done (100) and /slow still at
// 0, the mean is (100 + 0) / 2 = 50.
void TestRequestManager::progressIsTheMean()
{
    RequestManager manager;
    Request* quick = makeRequest(&manager, "/ok");
    Request* slow = makeRequest(&manager, "/slow");
    QVERIFY(manager.addRequest(quick));
    QVERIFY(manager.addRequest(slow));
    QVERIFY(manager.request());
    QTRY_COMPARE(quick->status(), Request::Finished);
    QCOMPARE(manager.progress(), 50);
    manager.abort();
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    // After abort every request has ended, and ended requests count as complete, so the mean is
    // 100.
    QCOMPARE(manager.progress(), 100);
}

// With autoremove, a and b leave the list as each one finishes, emitting requestsChanged twice.
// The aborted c stays at index 0. doneCount still reaches 3 because the aborted request counts as
// done.
void TestRequestManager::autoremoveKeepsAbortedAndStillEnds()
{
    RequestManager manager;
    manager.setAutoremove(true);
    QPointer<Request> a = makeRequest(&manager, "/ok");
    QPointer<Request> b = makeRequest(&manager, "/quickish");
    QPointer<Request> c = makeRequest(&manager, "/drip");
    for (Request* r : { a.data(), b.data(), c.data() })
        QVERIFY(manager.addRequest(r));
    QSignalSpy requestsChanged(&manager, &RequestManager::requestsChanged);

    QVERIFY(manager.request());
    QTRY_VERIFY(c->progress() > 0);
    QVERIFY(c->abort());
    // The batch still ends although finished requests left the list on the way.
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    QCOMPARE(manager.doneCount(), 3);
    QCOMPARE(manager.requestCount(), 1);
    QCOMPARE(manager.indexOfRequest(c), 0);
    QCOMPARE(requestsChanged.count(), 2);
    QTRY_VERIFY(!a && !b); // owned by the manager: deleted after their done()
    QVERIFY(c);
}

// With autodestroy the manager deletes itself once the batch ends, and the request it parents is
// deleted along with it. The QPointers observe both deletions.
void TestRequestManager::autodestroyDeletesAfterBatch()
{
    QPointer<RequestManager> manager = new RequestManager;
    manager->setAutodestroy(true);
    QPointer<Request> request = makeRequest(manager, "/ok");
    QVERIFY(manager->addRequest(request));
    QVERIFY(manager->request());
    QTRY_VERIFY(!manager);
    QVERIFY(!request);
}

// Removal deletes only requests the manager parents. A stack request with no parent is detached
// and survives.
void TestRequestManager::removeAndReset()
{
    RequestManager manager;
    QPointer<Request> owned = makeRequest(&manager, "/ok");
    Request notOwned(m_network, nullptr);
    notOwned.setUrl(m_server->url(QStringLiteral("/ok")));
    QVERIFY(manager.addRequest(owned));
    QVERIFY(manager.addRequest(&notOwned));
    QCOMPARE(manager.indexOfRequest(&notOwned), 1);
    // A null pointer is never found.
    QCOMPARE(manager.indexOfRequest(nullptr), -1);

    QVERIFY(manager.removeRequest(&notOwned));
    // A second removal of the same request fails because it is no longer listed.
    QVERIFY(!manager.removeRequest(&notOwned));
    QCOMPARE(manager.indexOfRequest(&notOwned), -1);
    // Index 0 is the owned request, since the first removal left only it in the list.
    QVERIFY(manager.removeRequest(0));
    QVERIFY(owned); // deletion is deferred
    QTRY_VERIFY(!owned);
    QCOMPARE(manager.requestCount(), 0);

    // A removed request no longer reaches the manager.
    QSignalSpy requestDone(&manager, &RequestManager::requestDone);
    // The removed request runs on its own, and the manager reports no requestDone for it.
    QVERIFY(notOwned.request());
    QTRY_COMPARE(notOwned.status(), Request::Finished);
    QCOMPARE(requestDone.count(), 0);

    // reset(): counters back to zero, owned requests deleted, list empty.
    QPointer<Request> again = makeRequest(&manager, "/ok");
    QVERIFY(manager.addRequest(again));
    QVERIFY(manager.request());
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    manager.reset();
    QCOMPARE(manager.status(), RequestManager::Idle);
    QCOMPARE(manager.finishedCount(), 0);
    QCOMPARE(manager.doneCount(), 0);
    QCOMPARE(manager.progress(), 0);
    QCOMPARE(manager.requestCount(), 0);
    QTRY_VERIFY(!again);
}

// Deleting a listed request mid-batch drops it from the list at once. The batch still ends with
// only the remaining request.
void TestRequestManager::deletedRequestLeavesTheList()
{
    RequestManager manager;
    Request* keep = makeRequest(&manager, "/ok");
    Request* gone = makeRequest(&manager, "/slow");
    QVERIFY(manager.addRequest(keep));
    QVERIFY(manager.addRequest(gone));
    QVERIFY(manager.request());
    delete gone;
    QCOMPARE(manager.requestCount(), 1);
    QTRY_COMPARE(manager.status(), RequestManager::Finished);
    QVERIFY(!manager.busy());
}

// A collection runs its managers as one batch. finishedCount and progress are counted per manager,
// and restart reruns them all.
void TestRequestManager::collectionRunsItsManagers()
{
    RequestManagerCollection collection;
    // The managers are parented to the collection but are only run once addManager has listed
    // them.
    auto* first = new RequestManager(&collection);
    auto* second = new RequestManager(&collection);
    QVERIFY(first->addRequest(makeRequest(first, "/ok")));
    QVERIFY(second->addRequest(makeRequest(second, "/quickish")));
    QVERIFY(!collection.request()); // no managers yet
    QVERIFY(collection.addManager(first));
    QVERIFY(collection.addManager(second));
    // Adding a manager that is already listed is refused.
    QVERIFY(!collection.addManager(first));
    QCOMPARE(collection.indexOfManager(second), 1);

    QSignalSpy finished(&collection, &RequestManagerCollection::finished);
    QSignalSpy managerFinished(&collection, &RequestManagerCollection::managerFinished);
    QVERIFY(collection.request());
    QVERIFY(collection.busy());
    QTRY_COMPARE(collection.status(), RequestManagerCollection::Finished);
    QVERIFY(!collection.busy());
    QCOMPARE(finished.count(), 1);
    // managerFinished fires once per manager, while finished fires once for the whole collection.
    QCOMPARE(managerFinished.count(), 2);
    QCOMPARE(collection.finishedCount(), 2);
    QCOMPARE(collection.progress(), 100);

    QVERIFY(collection.restart());
    QTRY_COMPARE(collection.status(), RequestManagerCollection::Finished);
    // The spy accumulates across runs, so the second run brings finished to 2.
    QCOMPARE(finished.count(), 2);

    // Index 7 is out of range for two managers, so removal by index fails. Removal by pointer
    // succeeds.
    QVERIFY(!collection.removeManager(7));
    QVERIFY(collection.removeManager(first));
    collection.reset();
    QCOMPARE(collection.managers().size(), 0);
}

// Creates the application object and runs every private slot in order. The .moc include is needed
// because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestRequestManager)
#include "tst_requestmanager.moc"
