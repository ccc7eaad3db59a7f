/*
 * Tests the program's network access manager factory and its disk cache without any network. Each
 * test gets a fresh manager from a new factory on an emptied cache folder; cleanup deletes the
 * manager through its parent and clears the folder again. Entries are seeded with store through
 * the manager's own cache, or through a plain QNetworkDiskCache on the same folder to write or
 * read data without the program's cache in between. offlineManager marks the manager not
 * accessible, the state in which cached entries should come back as CachedNetworkReply. Requests
 * that must go out use a closed loopback port, so they fail quickly.
 */
#include "cachednetworkreply.h"
#include "networkaccessmanagerfactory.h"
#include "networkdiskcache.h"
#include "networkfactory.h"
#include "pipeliningnetworkaccessmanager.h"

#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Tuvo::MobileComponents::CachedNetworkReply;
using Tuvo::MobileComponents::PipeliningNetworkAccessManager;

// setNetworkAccessible belongs to Qt's deprecated network-accessibility API; this silences its
// deprecation warnings for the rest of the file.
QT_WARNING_DISABLE_DEPRECATED

// The QML engine's managers: request attributes, the never-expiring disk cache and the
// offline answers from it. Everything runs offline against a real cache folder.
class TestNetworkCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void factory();
    void attributes_data();
    void attributes();
    void servedFromCacheOffline();
    void notServed_data();
    void notServed();
    void onlineGoesToNetwork();
    void plainHttpIsLogged();
    void expiryAddedOnRead();
    void expiryAddedOnStore();
    void abortStillDelivers();
    void unopenableDevice();

private:
    QNetworkAccessManager *offlineManager();
    void store(const QUrl &url, const QByteArray &body, bool saveToDisk = true, const QDateTime &expiry = {});

    // Replaced in init for every test.
    std::unique_ptr<VelmoApp::NetworkAccessManagerFactory> m_factory;
    // Owns the manager; deleting it in cleanup also removes the cache, which factory shows is
    // parented to the manager.
    QObject *m_parent = nullptr;
    // Not owning; cleared together with m_parent.
    QNetworkAccessManager *m_manager = nullptr;
};

// Test mode moves the standard locations below the home's .qttest, and the organisation and
// application names pick the folder beneath it, as factory checks.
void TestNetworkCache::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<QNetworkReply *>();
    QCoreApplication::setOrganizationName(QStringLiteral("Velmo"));
    QCoreApplication::setApplicationName(QStringLiteral("velmo_lernen_tst_networkcache"));
}

void TestNetworkCache::init()
{
    // Emptied before the factory exists, so nothing left from an earlier test or run can be
    // served.
    QDir(Tuvo::MobileComponents::NetworkAccessManagerFactory::cacheFolder()).removeRecursively();
    // 1024 * 1024 is the maximum cache size, compared in factory.
    m_factory = std::make_unique<VelmoApp::NetworkAccessManagerFactory>(1024 * 1024);
    m_parent = new QObject;
    m_manager = m_factory->create(m_parent);
}

void TestNetworkCache::cleanup()
{
    delete m_parent;
    m_parent = nullptr;
    m_manager = nullptr;
    QDir(Tuvo::MobileComponents::NetworkAccessManagerFactory::cacheFolder()).removeRecursively();
}

// Changes the shared m_manager itself, so every later request in the same test also sees it
// offline.
QNetworkAccessManager *TestNetworkCache::offlineManager()
{
    m_manager->setNetworkAccessible(QNetworkAccessManager::NotAccessible);
    return m_manager;
}

// Writes an entry as the network layer would: prepare returns a device to fill, and insert commits
// it.
void TestNetworkCache::store(const QUrl &url, const QByteArray &body, bool saveToDisk, const QDateTime &expiry)
{
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setSaveToDisk(saveToDisk);
    metaData.setRawHeaders({{"Content-Type", "text/plain"}});
    metaData.setLastModified(QDateTime::currentDateTimeUtc());
    // An invalid expiry leaves the date unset for the cache to decide.
    if (expiry.isValid())
        metaData.setExpirationDate(expiry);
    QIODevice *device = m_manager->cache()->prepare(metaData);
    if (!device)
        return; // the cache refuses entries not meant for the disk
    device->write(body);
    m_manager->cache()->insert(device);
}

void TestNetworkCache::factory()
{
    QVERIFY(qobject_cast<PipeliningNetworkAccessManager *>(m_manager));
    QCOMPARE(m_manager->parent(), m_parent);
    auto *cache = qobject_cast<VelmoApp::NetworkDiskCache *>(m_manager->cache());
    QVERIFY(cache);
    QCOMPARE(cache->parent(), m_manager);
    // The program's data folder (in Qt's test mode below the home's ".qttest"), "cache" in it.
    const QString expected = QDir::homePath() + QStringLiteral("/.qttest/share/Velmo/velmo_lernen_tst_networkcache/cache");
    QCOMPARE(QDir(cache->cacheDirectory()).absolutePath(), QDir(expected).absolutePath());
    QCOMPARE(cache->maximumCacheSize(), qint64(1024 * 1024));

    // The library's own factory makes a plain disk cache.
    Tuvo::MobileComponents::NetworkAccessManagerFactory plain(42);
    QObject owner;
    QNetworkAccessManager *manager = plain.create(&owner);
    QVERIFY(!qobject_cast<VelmoApp::NetworkDiskCache *>(manager->cache()));
    QVERIFY(qobject_cast<QNetworkDiskCache *>(manager->cache()));
}

void TestNetworkCache::attributes_data()
{
    QTest::addColumn<QVariant>("pipelining");
    QTest::addColumn<QVariant>("redirects");
    QTest::addColumn<bool>("policySet");
    QTest::addColumn<bool>("expectedPipelining");
    QTest::addColumn<QVariant>("expectedRedirects");

    // Pipelining and redirects are turned on when unset, and an explicit false is kept for either.
    // When the caller set a redirect policy, no FollowRedirects value is added.
    QTest::newRow("defaults") << QVariant() << QVariant() << false << true << QVariant(true);
    QTest::newRow("pipelining off kept") << QVariant(false) << QVariant() << false << false << QVariant(true);
    QTest::newRow("redirects off kept") << QVariant() << QVariant(false) << false << true << QVariant(false);
    QTest::newRow("caller's policy kept") << QVariant() << QVariant() << true << true << QVariant();
}

void TestNetworkCache::attributes()
{
    QFETCH(QVariant, pipelining);
    QFETCH(QVariant, redirects);
    QFETCH(bool, policySet);
    QFETCH(bool, expectedPipelining);
    QFETCH(QVariant, expectedRedirects);

    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:1/a.png")));
    if (pipelining.isValid())
        request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, pipelining);
    if (redirects.isValid())
        request.setAttribute(QNetworkRequest::FollowRedirectsAttribute, redirects);
    if (policySet)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    // Read back from reply->request(), the request as the manager sent it, not the local copy.
    QScopedPointer<QNetworkReply> reply(offlineManager()->get(request));
    const QNetworkRequest sent = reply->request();
    QCOMPARE(sent.attribute(QNetworkRequest::HttpPipeliningAllowedAttribute).toBool(), expectedPipelining);
    QCOMPARE(sent.attribute(QNetworkRequest::FollowRedirectsAttribute), expectedRedirects);
}

void TestNetworkCache::servedFromCacheOffline()
{
    const QUrl url(QStringLiteral("http://inhalte.example/bild.png"));
    store(url, "cached body");

    QSignalSpy managerFinishedSpy(m_manager, &QNetworkAccessManager::finished);
    QNetworkReply *reply = offlineManager()->get(QNetworkRequest(url));
    QVERIFY(qobject_cast<CachedNetworkReply *>(reply));
    QCOMPARE(reply->parent(), m_manager);
    QCOMPARE(reply->url(), url);
    QCOMPARE(reply->operation(), QNetworkAccessManager::GetOperation);
    QSignalSpy finishedSpy(reply, &QNetworkReply::finished);
    QVERIFY(!reply->isFinished()); // finished() arrives queued, after the caller has connected
    QVERIFY(finishedSpy.wait(2000));
    QVERIFY(reply->isFinished());
    QCOMPARE(managerFinishedSpy.count(), 1); // callers that listen on the manager hear it too
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("cached body"));
    QVERIFY(reply->atEnd());
    // No raw headers come back, even though the stored metadata carried a Content-Type.
    QVERIFY(reply->rawHeaderList().isEmpty());
    QVERIFY(reply->seek(0) || reply->isSequential());
}

void TestNetworkCache::notServed_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("saveToDisk");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("loadControl");
    QTest::addColumn<QByteArray>("method");

    // Each row stores an entry or not, then asks for it offline in a way the cached reply must
    // decline: missing, not marked for disk, a byte range, a forced network load, or a writing
    // method.
    QTest::newRow("not in cache") << false << true << QByteArray() << -1 << QByteArray("GET");
    QTest::newRow("no-store entry") << true << false << QByteArray() << -1 << QByteArray("GET");
    QTest::newRow("range request") << true << true << QByteArray("bytes=0-3") << -1 << QByteArray("GET");
    QTest::newRow("AlwaysNetwork") << true << true << QByteArray() << int(QNetworkRequest::AlwaysNetwork) << QByteArray("GET");
    // A write answered from the cache would look like a success that never reached the server.
    QTest::newRow("POST") << true << true << QByteArray() << -1 << QByteArray("POST");
    QTest::newRow("DELETE") << true << true << QByteArray() << -1 << QByteArray("DELETE");
}

void TestNetworkCache::notServed()
{
    QFETCH(bool, stored);
    QFETCH(bool, saveToDisk);
    QFETCH(QByteArray, range);
    QFETCH(int, loadControl);
    QFETCH(QByteArray, method);

    // A closed loopback port: a request that does go out fails at once.
    const QUrl url(QStringLiteral("https://127.0.0.1:1/bild.png"));
    // What Qt does with a "Cache-Control: no-store" answer: metadata not marked for the disk.
    if (stored)
        store(url, "cached body", saveToDisk);
    QNetworkRequest request(url);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    if (loadControl >= 0)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, loadControl);

    // Offline, yet not served from the cache: the request goes out, and the closed port turns it
    // into an error within the wait.
    QNetworkAccessManager *manager = offlineManager();
    QScopedPointer<QNetworkReply> reply(method == "GET"    ? manager->get(request)
                                        : method == "POST" ? manager->post(request, QByteArray("{\"a\":1}"))
                                                           : manager->sendCustomRequest(request, method));
    QVERIFY(!qobject_cast<CachedNetworkReply *>(reply.data()));
    QSignalSpy finishedSpy(reply.data(), &QNetworkReply::finished);
    QVERIFY(finishedSpy.wait(5000));
    QVERIFY(reply->error() != QNetworkReply::NoError);
}

void TestNetworkCache::onlineGoesToNetwork()
{
    // With the network accessible a cached entry does not short-cut the request.
    const QUrl url(QStringLiteral("https://127.0.0.1:1/bild.png"));
    store(url, "cached body");
    // m_manager is left accessible here, unlike the offline tests.
    QScopedPointer<QNetworkReply> reply(m_manager->get(QNetworkRequest(url)));
    QVERIFY(!qobject_cast<CachedNetworkReply *>(reply.data()));
}

void TestNetworkCache::plainHttpIsLogged()
{
    // Without the query: a package address carries its signature there.
    QTest::ignoreMessage(QtWarningMsg, "Serving HTTP request QUrl(\"http://127.0.0.1:1/x.zip\")");
    // The reply is deleted at the end of the scope without waiting; only the logged warning is
    // checked.
    QScopedPointer<QNetworkReply> reply(
        m_manager->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:1/x.zip?expires=1&sig=geheim")))));
}

// The program's cache should give an entry without expiry a date about 15 years ahead when it
// reads the entry, and write that date back to the folder.
void TestNetworkCache::expiryAddedOnRead()
{
    // Stored through a plain disk cache, so the entry really has no expiry date.
    const QUrl url(QStringLiteral("https://inhalte.example/ohne-ablauf.css"));
    {
        QNetworkDiskCache plain;
        plain.setCacheDirectory(Tuvo::MobileComponents::NetworkAccessManagerFactory::cacheFolder());
        QNetworkCacheMetaData metaData;
        metaData.setUrl(url);
        metaData.setSaveToDisk(true);
        QIODevice *device = plain.prepare(metaData);
        QVERIFY(device);
        device->write("x");
        plain.insert(device);
        QVERIFY(!plain.metaData(url).expirationDate().isValid());
    }
    // The lower bound is taken before the read and the upper bound after it, with one second of
    // slack below.
    const QDateTime before = QDateTime::currentDateTimeUtc().addYears(15);
    const QDateTime expiry = m_manager->cache()->metaData(url).expirationDate();
    QVERIFY(expiry >= before.addSecs(-1) && expiry <= QDateTime::currentDateTimeUtc().addYears(15));

    // Written back: a plain cache on the folder now sees the same date.
    QNetworkDiskCache plain;
    plain.setCacheDirectory(Tuvo::MobileComponents::NetworkAccessManagerFactory::cacheFolder());
    // Compared to the whole second.
    QCOMPARE(plain.metaData(url).expirationDate().toSecsSinceEpoch(), expiry.toSecsSinceEpoch());
}

// When storing through the program's cache, an entry without a date gains one more than 14 years
// ahead, while a server's date is kept as given.
void TestNetworkCache::expiryAddedOnStore()
{
    const QUrl without(QStringLiteral("https://inhalte.example/a.js"));
    const QUrl with(QStringLiteral("https://inhalte.example/b.js"));
    const QDateTime serverExpiry = QDateTime::currentDateTimeUtc().addDays(2);
    store(without, "a");
    store(with, "b", true, serverExpiry);

    QNetworkDiskCache plain;
    plain.setCacheDirectory(Tuvo::MobileComponents::NetworkAccessManagerFactory::cacheFolder());
    QVERIFY(plain.metaData(without).expirationDate() > QDateTime::currentDateTimeUtc().addYears(14));
    QCOMPARE(plain.metaData(with).expirationDate().toSecsSinceEpoch(), serverExpiry.toSecsSinceEpoch());
}

// abort on a cached reply logs a warning and is otherwise ignored: finished still arrives with no
// error and the full body.
void TestNetworkCache::abortStillDelivers()
{
    const QUrl url(QStringLiteral("https://inhalte.example/seite.html"));
    store(url, "<html></html>");
    QNetworkReply *reply = offlineManager()->get(QNetworkRequest(url));
    QVERIFY(qobject_cast<CachedNetworkReply *>(reply));
    QSignalSpy finishedSpy(reply, &QNetworkReply::finished);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^You cannot abort a cached network reply"));
    reply->abort();
    QVERIFY(finishedSpy.wait(2000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("<html></html>"));
}

// A device that cannot be opened sets UnknownNetworkError already in the constructor.
// errorOccurred and finished come later, since lambdas connected after construction still receive
// them.
void TestNetworkCache::unopenableDevice()
{
    const QUrl url(QStringLiteral("https://inhalte.example/weg.png"));
    auto *device = new QFile(QStringLiteral("/nonexistent/velmo/cache/entry"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to open cache device for"));
    CachedNetworkReply reply(nullptr, QNetworkRequest(url), QNetworkAccessManager::GetOperation, device);
    QCOMPARE(reply.error(), QNetworkReply::UnknownNetworkError);
    QCOMPARE(reply.errorString(), QStringLiteral("Failed to open cache device"));

    QStringList order;
    connect(&reply, &QNetworkReply::errorOccurred, this, [&order] { order << QStringLiteral("error"); });
    connect(&reply, &QNetworkReply::finished, this, [&order] { order << QStringLiteral("finished"); });
    // QTRY_COMPARE runs the event loop until both signals have arrived, error first.
    QTRY_COMPARE(order, (QStringList{QStringLiteral("error"), QStringLiteral("finished")}));
}

QTEST_MAIN(TestNetworkCache)
#include "tst_networkcache.moc"
