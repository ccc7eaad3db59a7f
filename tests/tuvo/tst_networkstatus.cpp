/*
 * Tests two classes through a small HTTP server on the loopback interface. ApiNetworkStatus sends
 * a HEAD request to a URL and turns the answer into Online, Offline or Unknown. NetworkStatus
 * builds on it: it combines the system's own online state, a manual override, a force-offline
 * switch and the probe's answer. The tests drive real sockets and wait on signals with QSignalSpy.
 * One test replaces the probe's clock, so freshness is judged by a time the test sets. The helper
 * subclass below exposes the coalescing timer and can fake the connection type, so type-dependent
 * timeouts can be checked on any machine.
 */
#include "apinetworkstatus.h"
#include "networkstatus.h"

#include <QElapsedTimer>
#include <QNetworkConfigurationManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using Tuvo::MobileComponents::ApiNetworkStatus;
using Tuvo::MobileComponents::ApiNetworkStatusWorker;
using Tuvo::MobileComponents::NetworkStatus;

// Silences deprecation warnings for the rest of the file; QNetworkConfigurationManager, used below
// to read the system's own online state, is deprecated.
QT_WARNING_DISABLE_DEPRECATED

namespace {

// A tiny HTTP server on loopback: answers every request with a fixed status, or never.
class ProbeServer : public QTcpServer
{
public:
    // listen() without a port lets the system pick a free one; url() reads it back through
    // serverPort(), so each server in a test gets its own address.
    explicit ProbeServer(int status = 200)
        : m_status(status)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                // Parenting each socket to the server ties its lifetime to the server. The
                // disconnected count then records when the client, not the server, closed the
                // connection.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
                // Counts client-side closes; destructorEndsHangingProbe relies on this to see that
                // an abandoned request was really ended.
                connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
            }
        });
        listen(QHostAddress::LocalHost);
    }

    // 0 keeps the connection open without ever answering.
    void setStatus(int status) { m_status = status; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(serverPort())); }
    int requests() const { return m_methods.size(); }
    QStringList methods() const { return m_methods; }
    // Connections the client closed.
    int closed() const { return m_closed; }

private:
    void onRead(QTcpSocket *socket)
    {
        // The per-socket buffer keeps a partial header across readyRead calls, because a request
        // can arrive in several pieces.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // Each complete header block, ended by an empty line, counts as one request, so several
        // requests on one kept-alive connection are each recorded. The method is the text before
        // the first space, e.g. "HEAD / HTTP/1.1" gives "HEAD".
        while (buffer.contains("\r\n\r\n")) {
            const int end = buffer.indexOf("\r\n\r\n") + 4;
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end);
            m_methods << QString::fromLatin1(head.left(head.indexOf(' ')));
            // With status 0 the request is still counted, but nothing is written, so the client
            // waits until its own deadline or abort.
            if (m_status == 0)
                continue;
            // Content-Length 0 lets the client see a complete response with no body, whatever the
            // status code.
            socket->write(QStringLiteral("HTTP/1.1 %1 Status\r\nContent-Length: 0\r\n\r\n").arg(m_status).toLatin1());
        }
    }

    int m_status;
    int m_closed = 0;
    QStringList m_methods;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Exposes the change coalescing, counts the updates it leads to and lets the test
// choose the connection type the system reports.
class CountingNetworkStatus : public NetworkStatus
{
public:
    using NetworkStatus::changeTimer;
    using NetworkStatus::scheduleStatusUpdate;
    int updates = 0;
    bool fake = false;
    Type fakeType = Unknown;

    // With fake set, every caller of the virtual type() sees fakeType instead of what the system
    // reports.
    Type type() const override { return fake ? fakeType : NetworkStatus::type(); }

protected:
    void updateStatusSlot() override
    {
        // Counts each run of the update slot and then runs the real update, so coalescing can be
        // counted without changing behaviour.
        ++updates;
        NetworkStatus::updateStatusSlot();
    }
};

} // namespace

class TestNetworkStatus : public QObject
{
    Q_OBJECT

private slots:
    void disabledProbeNeverStarts();
    void invalidUrlNeverStarts_data();
    void invalidUrlNeverStarts();
    void probeResult_data();
    void probeResult();
    void noAnswerIsOfflineAfterDeadline();
    void probeAgainFromResultSignal_data();
    void probeAgainFromResultSignal();
    void freshness_data();
    void freshness();
    void newUrlIsProbed();
    void cancelledProbeReportsNothing();
    void destructorEndsHangingProbe();
    void probeTimeoutForType_data();
    void probeTimeoutForType();
    void overrideAndForceOffline();
    void probeDrivesOnline();
    void configurationChangesAreCoalesced();
    void connectionTypeChanges_data();
    void connectionTypeChanges();

private:
    // Time returned by the clock injected in freshness(); moving it ages the last result without
    // real waiting.
    QDateTime m_now = QDateTime::currentDateTimeUtc();
};

void TestNetworkStatus::disabledProbeNeverStarts()
{
    // The probe is never enabled here. Setting a URL, reading status() and calling forceCheck()
    // must all leave it idle, and the short wait gives any wrongly started request time to reach
    // the server.
    ProbeServer server;
    ApiNetworkStatus probe;
    probe.setUrl(server.url());
    QCOMPARE(probe.status(), ApiNetworkStatus::Unknown);
    QCOMPARE(probe.forceCheck(), ApiNetworkStatus::Unknown);
    QVERIFY(!probe.isBusy());
    QVERIFY(!probe.isKnown());
    QTest::qWait(100);
    QCOMPARE(server.requests(), 0);
}

void TestNetworkStatus::invalidUrlNeverStarts_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("empty") << QUrl();
    // StrictMode makes the space in the host and the out-of-range port yield an invalid URL.
    QTest::newRow("invalid") << QUrl(QStringLiteral("http://exa mple.org:99999"), QUrl::StrictMode);
}

void TestNetworkStatus::invalidUrlNeverStarts()
{
    QFETCH(QUrl, url);
    ApiNetworkStatus probe;
    // Enabled first, so the URL is the only reason left for the probe not to start.
    probe.setEnabled(true);
    QSignalSpy busySpy(&probe, &ApiNetworkStatus::busyChanged);
    probe.setUrl(url);
    QCOMPARE(probe.forceCheck(), ApiNetworkStatus::Unknown);
    QVERIFY(!probe.isBusy());
    QCOMPARE(busySpy.count(), 0);
}

void TestNetworkStatus::probeResult_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<ApiNetworkStatus::Status>("expected");

    // Any 2xx answer counts as Online and any other status as Offline. In the "refused" row the
    // server is closed after its port is taken, so the connection is refused and the result is
    // Offline.
    QTest::newRow("200") << 200 << false << ApiNetworkStatus::Online;
    QTest::newRow("204") << 204 << false << ApiNetworkStatus::Online;
    QTest::newRow("404") << 404 << false << ApiNetworkStatus::Offline;
    QTest::newRow("500") << 500 << false << ApiNetworkStatus::Offline;
    QTest::newRow("refused") << 200 << true << ApiNetworkStatus::Offline;
}

void TestNetworkStatus::probeResult()
{
    QFETCH(int, httpStatus);
    QFETCH(bool, refused);
    QFETCH(ApiNetworkStatus::Status, expected);

    ProbeServer server(httpStatus);
    const QUrl url = server.url();
    if (refused)
        server.close();

    ApiNetworkStatus probe;
    probe.setEnabled(true);
    // On an enabled probe, setting the URL starts a request at once. With the default 30 s timeout
    // the deadline is 30 × 1050 = 31500 ms.
    probe.setUrl(url); // starts the first probe
    QVERIFY(probe.isBusy());
    QCOMPARE(probe.deadlineInterval(), 30 * 1050);
    // The spies are made after the start; the test relies on the result arriving only once wait()
    // runs the event loop.
    QSignalSpy finishedSpy(&probe, &ApiNetworkStatus::finished);
    QSignalSpy statusSpy(&probe, &ApiNetworkStatus::statusChanged);
    QVERIFY(finishedSpy.wait(5000));
    QCOMPARE(probe.status(), expected);
    QVERIFY(!probe.isBusy());
    QVERIFY(probe.lastCheck().isValid());
    QCOMPARE(statusSpy.count(), 1);
    if (!refused)
        QCOMPARE(server.methods(), QStringList{QStringLiteral("HEAD")});
    // A short extra wait catches a second finished signal that would come late from the same
    // probe.
    QTest::qWait(50);
    QCOMPARE(finishedSpy.count(), 1);
}

void TestNetworkStatus::noAnswerIsOfflineAfterDeadline()
{
    ProbeServer server(0);
    ApiNetworkStatus probe;
    probe.setEnabled(true);
    // A 1 s timeout gives a deadline of 1050 ms, the timeout plus 5 %.
    probe.setTimeout(1);
    QSignalSpy finishedSpy(&probe, &ApiNetworkStatus::finished);
    QElapsedTimer clock;
    clock.start();
    probe.setUrl(server.url());
    QCOMPARE(probe.deadlineInterval(), 1050);
    QVERIFY(finishedSpy.wait(10000));
    QVERIFY(clock.elapsed() >= 1050 * 95 / 100); // not before the deadline; a coarse timer may fire 5 % early
    QCOMPARE(probe.status(), ApiNetworkStatus::Offline);
    QVERIFY(!probe.isBusy());
    // Exactly one request: the deadline ends the probe without a retry.
    QCOMPARE(server.requests(), 1);
    // The aborted request must not report a second result.
    QTest::qWait(200);
    QCOMPARE(finishedSpy.count(), 1);
}

void TestNetworkStatus::probeAgainFromResultSignal_data()
{
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("busyChanged") << QByteArray("busy");
    QTest::newRow("isOnlineChanged") << QByteArray("online");
}

void TestNetworkStatus::probeAgainFromResultSignal()
{
    // A listener that asks for a new probe while the result is being announced must get
    // a real one, not a request on a thread that stops under it (and then "offline").
    QFETCH(QByteArray, signal);
    ProbeServer server(200);
    ApiNetworkStatus probe;
    probe.setEnabled(true);
    probe.setTimeout(1);
    bool asked = false;
    auto again = [&] {
        // asked limits the listener to one extra probe. The busy check skips calls made while a
        // probe is still marked as running, since those would not start a new one.
        if (asked || probe.isBusy())
            return;
        asked = true;
        probe.forceCheck();
        // A busy main thread: the worker has long picked up the new probe by now.
        QThread::msleep(100);
    };
    if (signal == "busy")
        connect(&probe, &ApiNetworkStatus::busyChanged, this, [&](bool busy) { if (!busy) again(); });
    else
        connect(&probe, &ApiNetworkStatus::isOnlineChanged, this, again);
    QSignalSpy finishedSpy(&probe, &ApiNetworkStatus::finished);
    probe.setUrl(server.url());
    // Two results are expected: the probe started by setUrl and the one requested from inside the
    // signal.
    QTRY_COMPARE_WITH_TIMEOUT(finishedSpy.count(), 2, 4000);
    QVERIFY(asked);
    QCOMPARE(server.requests(), 2);
    QCOMPARE(probe.status(), ApiNetworkStatus::Online);
    QVERIFY(!probe.isBusy());
}

void TestNetworkStatus::freshness_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("freshSeconds");
    QTest::addColumn<int>("staleSeconds");

    // The row names give how long each answer stays fresh: 30 s online, 3 s offline. Each row
    // reads once inside that span and once just past it.
    QTest::newRow("online held 30 s") << 200 << 10 << 31;
    QTest::newRow("offline held 3 s") << 404 << 2 << 4;
}

void TestNetworkStatus::freshness()
{
    QFETCH(int, httpStatus);
    QFETCH(int, freshSeconds);
    QFETCH(int, staleSeconds);

    ProbeServer server(httpStatus);
    ApiNetworkStatus probe;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    m_now = start;
    // From here on status() and lastCheck() use m_now, so freshness depends only on what the test
    // sets.
    probe.setClock([this] { return m_now; });
    probe.setEnabled(true);
    QSignalSpy finishedSpy(&probe, &ApiNetworkStatus::finished);
    probe.setUrl(server.url());
    QVERIFY(finishedSpy.wait(5000));
    const ApiNetworkStatus::Status result = probe.status();
    QVERIFY(result != ApiNetworkStatus::Unknown);
    QCOMPARE(probe.lastCheck(), start);

    // Inside the fresh span, status() returns the stored answer and starts nothing, which the
    // request count after the wait confirms.
    m_now = start.addSecs(freshSeconds);
    QCOMPARE(probe.status(), result);
    QVERIFY(!probe.isBusy());
    QTest::qWait(50);
    QCOMPARE(server.requests(), 1);

    // Past the span, status() still returns the old answer but starts a new probe in the
    // background.
    m_now = start.addSecs(staleSeconds);
    QCOMPARE(probe.status(), result); // the old answer, while a new probe runs
    QVERIFY(probe.isBusy());
    QVERIFY(finishedSpy.wait(5000));
    QCOMPARE(server.requests(), 2);
    // lastCheck() takes the injected clock's time when the new result arrives, which is the moved
    // m_now.
    QCOMPARE(probe.lastCheck(), m_now);

    // forceCheck ignores freshness.
    probe.forceCheck();
    QVERIFY(probe.isBusy());
    QVERIFY(finishedSpy.wait(5000));
    QCOMPARE(server.requests(), 3);
}

void TestNetworkStatus::newUrlIsProbed()
{
    ProbeServer down(404);
    ProbeServer up(200);
    ApiNetworkStatus probe;
    probe.setEnabled(true);
    QSignalSpy finishedSpy(&probe, &ApiNetworkStatus::finished);
    probe.setUrl(down.url());
    QVERIFY(finishedSpy.wait(5000));
    QCOMPARE(probe.status(), ApiNetworkStatus::Offline);

    // A new URL is probed at once, even though the answer for the old one is still fresh.
    probe.setUrl(up.url());
    QVERIFY(finishedSpy.wait(5000));
    QCOMPARE(probe.status(), ApiNetworkStatus::Online);
    QCOMPARE(down.requests(), 1);
    QCOMPARE(up.requests(), 1);
}

void TestNetworkStatus::cancelledProbeReportsNothing()
{
    ProbeServer server(0);
    // The worker is used on its own here; init() comes before the first run().
    ApiNetworkStatusWorker worker(server.url());
    QSignalSpy finishedSpy(&worker, &ApiNetworkStatusWorker::finished);
    worker.init();
    worker.run();
    QTRY_COMPARE(server.requests(), 1);
    // Aborting while the server hangs must drop the request silently: no finished signal and no
    // success.
    worker.abort();
    QTest::qWait(200);
    QCOMPARE(finishedSpy.count(), 0);
    QVERIFY(!worker.success());

    // A probe superseded by a new one reports only the new answer.
    server.setStatus(200);
    // The same worker runs again after an abort, and only this new request may report.
    worker.run();
    QTRY_COMPARE(finishedSpy.count(), 1);
    QCOMPARE(server.requests(), 2);
    QTest::qWait(100);
    QCOMPARE(finishedSpy.count(), 1);
    // The finished argument carries success; true for the 200 answer.
    QCOMPARE(finishedSpy.at(0).at(0).toBool(), true);
    QVERIFY(worker.success());
}

void TestNetworkStatus::destructorEndsHangingProbe()
{
    ProbeServer server(0);
    {
        ApiNetworkStatus probe;
        probe.setEnabled(true);
        // A deadline far beyond the test's own limit: only ending the request lets the
        // destructor return in time.
        probe.setTimeout(3600);
        probe.setUrl(server.url());
        QTRY_COMPARE(server.requests(), 1);
        QCOMPARE(server.closed(), 0);
    }
    // The hanging request was ended, not left open.
    QTRY_COMPARE(server.closed(), 1);
}

void TestNetworkStatus::probeTimeoutForType_data()
{
    QTest::addColumn<NetworkStatus::Type>("type");
    QTest::addColumn<int>("seconds");
    // Ethernet and WLAN get 5 s; every other type listed here gets 30 s.
    QTest::newRow("Ethernet") << NetworkStatus::Ethernet << 5;
    QTest::newRow("WLAN") << NetworkStatus::WLAN << 5;
    QTest::newRow("Mobile3G") << NetworkStatus::Mobile3G << 30;
    QTest::newRow("Bluetooth") << NetworkStatus::Bluetooth << 30;
    QTest::newRow("Unknown") << NetworkStatus::Unknown << 30;
}

void TestNetworkStatus::probeTimeoutForType()
{
    QFETCH(NetworkStatus::Type, type);
    QFETCH(int, seconds);
    QCOMPARE(NetworkStatus::probeTimeoutFor(type), seconds);
    ApiNetworkStatus probe;
    probe.setTimeout(seconds);
    // The deadline is the timeout in milliseconds plus 5 %: 5 s gives 5250 ms and 30 s gives 31500
    // ms.
    QCOMPARE(probe.deadlineInterval(), seconds * 1050);

    // The running system's connection type sets the probe's timeout at construction.
    NetworkStatus status;
    // Uses whatever connection type this machine reports, so the check holds on any host.
    QCOMPARE(status.apiNetworkStatus()->timeout(), NetworkStatus::probeTimeoutFor(status.type()));
}

void TestNetworkStatus::overrideAndForceOffline()
{
    NetworkStatus status;
    // The system's own view, taken through Qt, is the expected value while the probe is disabled
    // and no override is set.
    const bool system = QNetworkConfigurationManager().isOnline();
    QCOMPARE(status.isOnline(), system); // probe disabled: the system alone
    QCOMPARE(status.apiNetworkStatus()->status(), ApiNetworkStatus::Unknown);

    QSignalSpy onlineSpy(&status, &NetworkStatus::onlineChanged);
    // change(true) is an override. It signals onlineChanged on every call, even when the value
    // stays the same.
    status.change(true);
    QVERIFY(status.isOnline());
    status.change(true); // emitted even without a change
    QCOMPARE(onlineSpy.count(), 2);
    status.change(false);
    QVERIFY(!status.isOnline());
    QCOMPARE(onlineSpy.last().at(0).toBool(), false);

    QSignalSpy forceSpy(&status, &NetworkStatus::forceOfflineChanged);
    status.change(true);
    // Force-offline wins over the override, and forceCheck() then answers false.
    status.toggleForceOffline();
    QCOMPARE(forceSpy.count(), 1);
    QVERIFY(!status.isOnline()); // beats the override
    QVERIFY(!status.forceCheck());
    status.toggleForceOffline();
    QVERIFY(status.isOnline());

    // A null QVariant clears the override, so the result falls back to the system and the signal
    // carries that value.
    status.change(QVariant()); // what QML's undefined arrives as
    QCOMPARE(status.isOnline(), system);
    QCOMPARE(onlineSpy.last().at(0).toBool(), system);
}

void TestNetworkStatus::probeDrivesOnline()
{
    ProbeServer server(404);
    NetworkStatus status;
    ApiNetworkStatus *probe = status.apiNetworkStatus();
    probe->setUrl(server.url());
    // A new NetworkStatus starts disabled; enable() allows probing but does not start a request by
    // itself.
    QVERIFY(!status.isEnabled());
    status.enable();
    QVERIFY(status.isEnabled());
    QCOMPARE(server.requests(), 0); // enabling alone starts nothing

    QSignalSpy finishedSpy(&status, &NetworkStatus::finished);
    QSignalSpy busySpy(&status, &NetworkStatus::busyChanged);
    QSignalSpy onlineSpy(&status, &NetworkStatus::onlineChanged);
    // forceCheck() on the 404 server gives one busy true and one busy false (two busy signals),
    // and a single onlineChanged carrying false.
    status.forceCheck();
    QVERIFY(status.isBusy());
    QVERIFY(finishedSpy.wait(5000));
    QVERIFY(!status.isBusy());
    QCOMPARE(busySpy.count(), 2);
    QCOMPARE(onlineSpy.count(), 1);
    QCOMPARE(onlineSpy.at(0).at(0).toBool(), false);

    // The signal handler already stored the new value, so update() has nothing to report.
    onlineSpy.clear();
    QCOMPARE(status.update(), false);
    QCOMPARE(onlineSpy.count(), 0);

    // An override is not the stored value: update() keeps reporting the probe's answer.
    status.change(true);
    onlineSpy.clear();
    QCOMPARE(status.update(), false);
    QCOMPARE(onlineSpy.count(), 0);
    status.change(QVariant());

    // After the server switches to 200, a forced probe turns the combined state online.
    server.setStatus(200);
    status.forceCheck();
    QVERIFY(finishedSpy.wait(5000));
    QVERIFY(status.isOnline());
}

void TestNetworkStatus::configurationChangesAreCoalesced()
{
    // A burst of changes while the 200 ms timer runs: each one starts the same timer
    // again, and only its end brings the one update.
    CountingNetworkStatus status;
    // The coalescing timer is single-shot with 200 ms, so a burst of changes ends in one update
    // once it stays quiet.
    QTimer *timer = status.changeTimer();
    QCOMPARE(timer->interval(), 200);
    QVERIFY(timer->isSingleShot());
    for (int i = 0; i < 3; ++i) {
        status.scheduleStatusUpdate();
        QVERIFY(timer->isActive());
        QCoreApplication::processEvents(); // what arrived meanwhile, but no waiting
    }
    QCOMPARE(status.updates, 0);
    // QTRY_COMPARE polls the event loop until the timer fires, bounded by its default timeout.
    QTRY_COMPARE(status.updates, 1);
    // Nothing is left to bring a second one.
    QVERIFY(!timer->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(status.updates, 1);
}

void TestNetworkStatus::connectionTypeChanges_data()
{
    QTest::addColumn<NetworkStatus::Type>("type");
    QTest::addColumn<bool>("mobile");
    QTest::addColumn<int>("deadline");

    QTest::newRow("WLAN") << NetworkStatus::WLAN << false << 5250;
    QTest::newRow("Ethernet") << NetworkStatus::Ethernet << false << 5250;
    QTest::newRow("Mobile2G") << NetworkStatus::Mobile2G << true << 31500;
    QTest::newRow("Mobile4G") << NetworkStatus::Mobile4G << true << 31500;
    QTest::newRow("Bluetooth") << NetworkStatus::Bluetooth << false << 31500;
}

void TestNetworkStatus::connectionTypeChanges()
{
    QFETCH(NetworkStatus::Type, type);
    QFETCH(bool, mobile);
    QFETCH(int, deadline);

    ProbeServer server(0); // a probe started by the change must not finish during the test
    CountingNetworkStatus status;
    // The real type and mobile flag are read before faking, as the baseline that decides which
    // change signals are expected.
    const NetworkStatus::Type systemType = status.type();
    const bool systemMobile = status.isMobile();
    status.apiNetworkStatus()->setUrl(server.url());
    status.enable();
    // The fake is switched on only after the URL is set and the status enabled, so only the
    // scheduled update sees the new type.
    status.fake = true;
    status.fakeType = type;
    QSignalSpy typeSpy(&status, &NetworkStatus::typeChanged);
    QSignalSpy mobileSpy(&status, &NetworkStatus::mobileChanged);
    QSignalSpy nameSpy(&status, &NetworkStatus::nameChanged);
    // Starts the 200 ms timer; when it fires, the counted update slot reads the faked type.
    status.scheduleStatusUpdate();
    QTRY_COMPARE(status.updates, 1);

    // Signals only for fields that differ from what the system reported at construction.
    QCOMPARE(typeSpy.count(), systemType != type ? 1 : 0);
    if (!typeSpy.isEmpty())
        QCOMPARE(typeSpy.at(0).at(0).value<NetworkStatus::Type>(), type);
    QCOMPARE(mobileSpy.count(), systemMobile != mobile ? 1 : 0);
    QCOMPARE(status.isMobile(), mobile);
    QCOMPARE(nameSpy.count(), 0); // unchanged fields stay quiet
    // The update forces a probe, with the deadline of the new connection type.
    QVERIFY(status.isBusy());
    // The new type sets the probe timeout: WLAN and Ethernet give 5 × 1050 = 5250 ms, the others
    // 30 × 1050 = 31500 ms.
    QCOMPARE(status.apiNetworkStatus()->deadlineInterval(), deadline);
}

QTEST_MAIN(TestNetworkStatus)
#include "tst_networkstatus.moc"
