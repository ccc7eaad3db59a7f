#include "applicationsettings.h"
#include "errorhandler.h"
#include "globalrequesthandler.h"
#include "request.h"
#include "requesterrorhandler.h"
#include "install/downloadowner.h"
#include "install/downloadrequest.h"
#include "install/duadownloadmanager.h"
#include "install/diskspace.h"
#include "install/packagearchive.h"
#include "install/packagecache.h"
#include "install/productfolders.h"
#include "products/additionalinfo.h"
#include "filesizelimit.h"
#include "loglines.h"
#include "testhttpserver.h"

#include <QBuffer>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

using VelmoApp::AdditionalInfo;
using VelmoApp::DuaDownloadManager;
using VelmoTest::HttpReply;

namespace {

// The product side of the manager, as plain as it gets: it records what it is told.
class Product : public QObject, public VelmoApp::DownloadOwner
{
public:
    std::vector<std::unique_ptr<AdditionalInfo>> packages;
    int status = 0;
    int saves = 0;
    int updateChecks = 0;
    bool downloading = false;
    bool extracting = false;

    void updateDownloading() override
    {
        downloading = std::any_of(packages.begin(), packages.end(), [](const auto &p) { return p->downloading; });
    }
    void updateExtracting() override
    {
        extracting = std::any_of(packages.begin(), packages.end(), [](const auto &p) { return p->extracting; });
    }
    QString id = QStringLiteral("5001");
    QString dienstId() const override { return id; }
    int packageCount() const override { return int(packages.size()); }
    int installStatus() const override { return status; }
    void setInstallStatus(int s) override { status = s; }
    void saveStatus() override { ++saves; }
    void checkUpdateAvailable() override { ++updateChecks; }

    AdditionalInfo *add(const QString &kind, const QUrl &url)
    {
        packages.emplace_back(new AdditionalInfo);
        AdditionalInfo *p = packages.back().get();
        p->kind = kind;
        p->url = url;
        p->id = id;
        p->aid = kind;
        return p;
    }
};

// Downloads and unpacks one package; true when it finished.
bool install(DuaDownloadManager &manager, AdditionalInfo *package)
{
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    manager.download(package);
    return finished.wait(10000);
}

QByteArray zipBytes(const QList<QPair<QString, QByteArray>> &files)
{
    QBuffer buffer;
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    for (const auto &file : files) {
        QuaZipFile entry(&zip);
        entry.open(QIODevice::WriteOnly, QuaZipNewInfo(file.first));
        entry.write(file.second);
        entry.close();
    }
    zip.close();
    return buffer.data();
}

// Stands in for the login's handler: every new request gets the user's access token.
class BearerHandler : public SimpleNet::GlobalRequestHandler
{
public:
    void requestCreated(SimpleNet::Request *request) override { request->setBearerAuthorization(QStringLiteral("access-1")); }
};

// Holds requests refused with 401 until replay(), as the login's handler does while it
// refreshes the token; a request that refuses to start again is ended.
class HoldingHandler : public SimpleNet::RequestErrorHandler
{
public:
    QList<QPointer<SimpleNet::Request>> held;
    int refusedReplays = 0;

    HandlerResult handle(SimpleNet::Request *request, bool, bool) override
    {
        if (request->statusCode() != 401)
            return None;
        setRequestBusy(request, false);
        deleteRequestReply(request);
        held.append(request);
        return Handled;
    }
    void replay()
    {
        const auto requests = held;
        held.clear();
        for (SimpleNet::Request *request : requests) {
            if (request && !request->request()) {
                ++refusedReplays;
                failRequestNow(request);
            }
        }
    }
};

class HoldingGlobalHandler : public SimpleNet::GlobalRequestHandler
{
public:
    HoldingHandler handler;
    void requestCreated(SimpleNet::Request *request) override { request->setHandler(&handler); }
};


} // namespace

class TestDuaDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void carriesTheAccessToken();
    void basePackageThenMedia();
    void mediaBeforeBase_data();
    void mediaBeforeBase();
    void singlePackageIsComplete();
    void mediaBeforeBaseAcrossARestart();
    void failures_data();
    void failures();
    void fullDiskWhileDownloading_data();
    void fullDiskWhileDownloading();
    void cancelledDownloadLeavesNoArchive();
    void noTotalSizeKeepsProgressAtZero();
    void abortShowsNoError();
    void archiveOfThisDownload();
    void sameFileNameTwoProducts();
    void packageNamesAnotherFolder_data();
    void packageNamesAnotherFolder();
    void downloadAfterRemovalWaits();
    void heldForTokenNotSentAfterCancel_data();
    void heldForTokenNotSentAfterCancel();
    void credentialsStayWithThePublisher_data();
    void credentialsStayWithThePublisher();
    void untrustedAddressesGetNoCredentials_data();
    void untrustedAddressesGetNoCredentials();

private:
    QString productFolder() const { return ApplicationSettings::duaPath(QStringLiteral("5001")); }
    // Every archive anywhere in the cache folder.
    QStringList cacheZips() const
    {
        QStringList zips;
        QDirIterator it(ApplicationSettings::cachePath(), {QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            zips << it.next();
        return zips;
    }

    VelmoTest::TestHttpServer m_server;
    QNetworkAccessManager m_network;
    std::unique_ptr<VelmoApp::ErrorHandler> m_errors;
    std::unique_ptr<ApplicationSettings> m_settings;
    QTemporaryDir m_deployment;
};

void TestDuaDownloadManager::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("velmo_download_test"));
    QVERIFY(m_server.listen());
    m_errors.reset(new VelmoApp::ErrorHandler);
    QFile deployment(m_deployment.filePath(QStringLiteral("deployment.json")));
    QVERIFY(deployment.open(QIODevice::WriteOnly));
    deployment.write(R"({"cookieDomain":"velmo.test"})");
    deployment.close();
    m_settings.reset(new ApplicationSettings(deployment.fileName()));
    ApplicationSettings::prepareStorage();

    m_server.route("/base.zip", HttpReply::text(200, zipBytes({{QStringLiteral("app.html"), "<html>Basis</html>"},
                                                               {QStringLiteral("js/emos2.js"), "x"}}),
                                                "application/zip"));
    m_server.route("/media.zip", HttpReply::text(200, zipBytes({{QStringLiteral("media/film.txt"), "Film"}}),
                                                 "application/zip"));
    m_server.route("/broken.zip", HttpReply::text(200, "PK\x03\x04 not really a zip", "application/zip"));
    m_server.route("/evil.zip", HttpReply::text(200, zipBytes({{QStringLiteral("../../evil.txt"), "x"}}), "application/zip"));
    m_server.route("/missing.zip", HttpReply::text(404, "Not Found"));
    m_server.route("/error.zip", HttpReply::text(500, "Internal Server Error"));
    // Random bytes do not compress: the archive really is about 200 kB.
    QByteArray noise(200000, Qt::Uninitialized);
    for (char &c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    HttpReply slow = HttpReply::text(200, zipBytes({{QStringLiteral("slow.bin"), noise}}), "application/zip");
    slow.framing = HttpReply::Chunked;
    slow.chunkSize = 4096;
    slow.chunkDelayMs = 5;
    m_server.route("/chunked.zip", slow);
    slow.chunkDelayMs = 60;
    m_server.route("/slow.zip", slow);
    m_server.route("/nowhere.zip", HttpReply::text(302, "moved"));
    // About 3 MB of text that packs into a few hundred kB.
    QByteArray pages;
    for (int page = 0; pages.size() < 3000000; ++page)
        pages += "Seite " + QByteArray::number(page) + ": Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
    m_server.route("/pages.zip", HttpReply::text(200, zipBytes({{QStringLiteral("seiten.txt"), pages}}), "application/zip"));
    // Two products whose archives end in the same file name, both on their way at once.
    HttpReply drip = HttpReply::text(200, zipBytes({{QStringLiteral("wer.txt"), "Produkt A"}, {QStringLiteral("a/noise.bin"), noise}}),
                                     "application/zip");
    drip.chunkSize = 8192;
    drip.chunkDelayMs = 10;
    m_server.route("/a/paket.zip", drip);
    drip.body = zipBytes({{QStringLiteral("wer.txt"), "Produkt B"}, {QStringLiteral("b/noise.bin"), noise}});
    m_server.route("/b/paket.zip", drip);
}

void TestDuaDownloadManager::init()
{
    QDir(ApplicationSettings::duaPath(QString())).removeRecursively();
    m_server.clearRequests();
}

void TestDuaDownloadManager::carriesTheAccessToken()
{
    BearerHandler handler;
    SimpleNet::GlobalRequestHandler::setInstance(&handler);
    Product product;
    AdditionalInfo *base = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/base.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    manager.download(base);
    SimpleNet::GlobalRequestHandler::setInstance(nullptr);
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_server.lastRequest().header("Authorization"), QByteArray("Bearer access-1"));
}

void TestDuaDownloadManager::basePackageThenMedia()
{
    Product product;
    AdditionalInfo *base = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/base.zip")));
    AdditionalInfo *media = product.add(QStringLiteral("media"), m_server.url(QStringLiteral("/media.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QStringLiteral("id.token.text"));
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    QSignalSpy failed(&manager, &DuaDownloadManager::failed);

    manager.download(base);
    QVERIFY(base->downloading);
    QVERIFY(finished.wait(10000));
    QCOMPARE(product.status, 1);
    QCOMPARE(base->downloadProgress, 100);
    QVERIFY(!base->downloading && !base->extracting);
    QVERIFY(base->previouslyModified.isValid());
    QVERIFY(QFileInfo::exists(productFolder() + QStringLiteral("/app.html")));
    QVERIFY(cacheZips().isEmpty());

    // The request carried the cookie-domain header with the identity token.
    const VelmoTest::RecordedRequest sent = m_server.lastRequest();
    QCOMPARE(sent.header(".velmo.test"), QByteArray("id.token.text"));

    manager.download(media);
    QVERIFY(finished.wait(10000));
    QCOMPARE(product.status, 2);
    QVERIFY(QFileInfo::exists(productFolder() + QStringLiteral("/media/film.txt")));
    QCOMPARE(product.saves, 2);
    QCOMPARE(product.updateChecks, 2);
    QCOMPARE(failed.count(), 0);
    QTRY_COMPARE(manager.activeCount(), 0);
    QVERIFY(!product.downloading && !product.extracting);
}

void TestDuaDownloadManager::mediaBeforeBase_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<int>("status");
    QTest::newRow("base follows") << "/base.zip" << 2;
    QTest::newRow("base fails") << "/missing.zip" << 0;
}

void TestDuaDownloadManager::mediaBeforeBase()
{
    // The media package arrives first: nothing can be opened yet, so the product is not
    // installed until its base is, and stays so when the base fails.
    QFETCH(QString, basePath);
    QFETCH(int, status);
    Product product;
    AdditionalInfo *base = product.add(QStringLiteral("base"), m_server.url(basePath));
    AdditionalInfo *media = product.add(QStringLiteral("media"), m_server.url(QStringLiteral("/media.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    QSignalSpy failed(&manager, &DuaDownloadManager::error);
    manager.download(media);
    QVERIFY(finished.wait(10000));
    QCOMPARE(product.status, 0);
    manager.download(base);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count() + failed.count(), 2, 10000);
    QCOMPARE(product.status, status);
    QCOMPARE(QFile::exists(productFolder() + QStringLiteral("/app.html")), status == 2);
}

void TestDuaDownloadManager::singlePackageIsComplete()
{
    Product product;
    AdditionalInfo *only = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/base.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    manager.download(only);
    QVERIFY(finished.wait(10000));
    QCOMPARE(product.status, 2);
}

void TestDuaDownloadManager::mediaBeforeBaseAcrossARestart()
{
    // The media package is unpacked, the program ends; after the next start the base
    // package completes the product, and the media package is not needed again.
    Product product;
    AdditionalInfo *base = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/base.zip")));
    AdditionalInfo *media = product.add(QStringLiteral("media"), m_server.url(QStringLiteral("/media.zip")));
    {
        DuaDownloadManager first(&product, &product, &m_network, QString());
        QVERIFY(install(first, media));
        QCOMPARE(product.status, 0);
    }
    DuaDownloadManager second(&product, &product, &m_network, QString());
    QVERIFY(install(second, base));
    QCOMPARE(product.status, 2);
    QVERIFY(QFileInfo::exists(productFolder() + QStringLiteral("/media/film.txt")));
    // What was remembered is spent: a removal and a new base alone give the main package.
    QVERIFY(!QFileInfo::exists(VelmoApp::ProductFolders::mediaRecord(productFolder())));
}

void TestDuaDownloadManager::failures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<qint64>("freeBytes"); // -1: the real volume
    QTest::addColumn<qint64>("totalBytes");

    constexpr qint64 gib = qint64(1) << 30;
    QTest::newRow("no address") << QString() << "DDM/U: 1" << qint64(-1) << qint64(-1);
    QTest::newRow("404") << "/missing.zip" << "DDM/D: 404" << qint64(-1) << qint64(-1);
    QTest::newRow("500") << "/error.zip" << "DDM/D: 500" << qint64(-1) << qint64(-1);
    QTest::newRow("refused connection") << "refused" << "DDM/D: 0" << qint64(-1) << qint64(-1);
    QTest::newRow("not an archive") << "/broken.zip" << "DDM/E: -" << qint64(-1) << qint64(-1);
    QTest::newRow("entry outside the folder") << "/evil.zip"
                                              << QString("DDM/E: %1").arg(int(VelmoApp::PackageArchive::UnsafeEntry)) << qint64(-1) << qint64(-1);
    QTest::newRow("redirect without a target") << "/nowhere.zip" << "DDM/D: 302" << qint64(-1) << qint64(-1);
    // The disk-space error: the archive itself does not fit, or what it unpacks to does
    // not (a few hundred kB that unpack to 3 MB); the reserve stays free either way.
    QTest::newRow("disk full") << "/base.zip" << "DDM/S: 1" << qint64(10) << 100 * gib;
    QTest::newRow("archive fits, not the unpacked files") << "/pages.zip" << "DDM/S: 2" << gib + 1500000 << 100 * gib;
}

void TestDuaDownloadManager::failures()
{
    QFETCH(QString, path);
    QFETCH(QString, tag);
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, totalBytes);
    if (freeBytes >= 0)
        VelmoApp::DiskSpace::setProbe([=](const QString &) { return VelmoApp::DiskSpace::Volume{freeBytes, totalBytes}; });
    const auto restore = qScopeGuard([] { VelmoApp::DiskSpace::setProbe({}); });

    QUrl url;
    if (path == QLatin1String("refused")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/x.zip").arg(port));
    } else if (!path.isEmpty()) {
        url = m_server.url(path);
    }

    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), url);
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy failed(&manager, &DuaDownloadManager::failed);
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);

    manager.download(package);
    QVERIFY(failed.count() > 0 || failed.wait(10000));
    QTRY_COMPARE(shown.count(), 1);
    // The archive library decides the exact code of a file that is no archive.
    if (tag.endsWith(QLatin1Char('-')))
        QVERIFY2(shown.first().at(4).toString().startsWith(tag), qPrintable(shown.first().at(4).toString()));
    else
        QCOMPARE(shown.first().at(4).toString(), tag);
    if (tag.startsWith(QLatin1String("DDM/S")))
        QCOMPARE(shown.first().at(3).toString(), QStringLiteral("Nicht genug Speicher!"));
    else
        QVERIFY(shown.first().at(3).toString().startsWith(QStringLiteral("Bei einem oder mehreren Ihrer Produkten")));

    QTRY_COMPARE(manager.activeCount(), 0);
    QVERIFY(!package->downloading && !package->extracting);
    QVERIFY(!product.downloading && !product.extracting);
    QCOMPARE(product.status, 0);
    QVERIFY(cacheZips().isEmpty());
    QVERIFY(!QFileInfo::exists(ApplicationSettings::dataPath(QStringLiteral("evil.txt"))));
    // Nothing unpacked: not even an empty product folder.
    QVERIFY(!QFileInfo::exists(productFolder()));
}

void TestDuaDownloadManager::fullDiskWhileDownloading_data()
{
    QTest::addColumn<bool>("diskFull"); // what the volume reports once the write failed
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("message");
    QTest::newRow("the disk filled up") << true << "DDM/S: 1" << "Nicht genug Speicher!";
    QTest::newRow("another write error") << false << "DDM/D: 200"
                                         << "Bei einem oder mehreren Ihrer Produkten ist ein Fehler beim Download "
                                            "aufgetreten. Bitte versuchen Sie es später erneut, oder kontaktieren Sie den "
                                            "Kundenservice.";
}

void TestDuaDownloadManager::fullDiskWhileDownloading()
{
    // An archive without an announced size: the writing fails half-way.
    QFETCH(bool, diskFull);
    QFETCH(QString, tag);
    QFETCH(QString, message);
    constexpr qint64 total = qint64(100) << 30;
    VelmoApp::DiskSpace::setProbe([diskFull](const QString &) {
        return VelmoApp::DiskSpace::Volume{diskFull ? qint64(4096) : total / 2, total};
    });
    const auto restore = qScopeGuard([] { VelmoApp::DiskSpace::setProbe({}); });
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/chunked.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    {
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isSet());
        manager.download(package);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
    }
    QCOMPARE(shown.first().at(4).toString(), tag);
    QCOMPARE(shown.first().at(3).toString(), message);
    QTRY_COMPARE(manager.activeCount(), 0);
    QVERIFY(!package->downloading && !package->extracting);
    QTRY_VERIFY(cacheZips().isEmpty());
    QVERIFY(!QFileInfo::exists(productFolder()));
}

void TestDuaDownloadManager::cancelledDownloadLeavesNoArchive()
{
    // The user cancels a download whose archive is half written: the archive goes.
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/slow.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    manager.download(package);
    QTRY_VERIFY_WITH_TIMEOUT(!cacheZips().isEmpty() && QFileInfo(cacheZips().first()).size() > 0, 10000);
    const QString archive = cacheZips().first();
    QVERIFY(archive.startsWith(VelmoApp::PackageCache::folder()));
    QVERIFY(VelmoApp::PackageCache::isClaimed(archive));
    manager.abortDownloads();
    QTRY_COMPARE(manager.activeCount(), 0);
    QTRY_VERIFY(cacheZips().isEmpty());
    QVERIFY(!VelmoApp::PackageCache::isClaimed(archive));
    QVERIFY(manager.isIdle());
}

void TestDuaDownloadManager::noTotalSizeKeepsProgressAtZero()
{
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/chunked.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    QList<int> seen;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (package->downloading)
            seen << package->downloadProgress;
    });
    sampler.start(5);

    manager.download(package);
    QVERIFY(finished.wait(20000));
    QVERIFY(seen.size() >= 5);
    for (int value : qAsConst(seen))
        QVERIFY2(value <= 1, qPrintable(QString::number(value)));
    QCOMPARE(package->downloadProgress, 100);
}

void TestDuaDownloadManager::abortShowsNoError()
{
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/slow.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    QSignalSpy failed(&manager, &DuaDownloadManager::failed);

    manager.download(package);
    QTRY_VERIFY(m_server.requestCount("/slow.zip") > 0);
    manager.abortDownloads();
    QVERIFY(!package->downloading);
    QTRY_COMPARE(manager.activeCount(), 0);
    QTest::qWait(100);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(product.status, 0);

    // Forced offline instead: the same download fails and tells the user.
    manager.download(package);
    QTRY_VERIFY(m_server.requestCount("/slow.zip") > 1);
    manager.failDownloads();
    QTRY_COMPARE(shown.count(), 1);
    // The status of the aborted request: 200 once its headers were in, 0 before.
    const QString tag = shown.first().at(4).toString();
    QVERIFY2(tag == QLatin1String("DDM/D: 200") || tag == QLatin1String("DDM/D: 0"), qPrintable(tag));
    QTRY_VERIFY(cacheZips().isEmpty());
}

void TestDuaDownloadManager::archiveOfThisDownload()
{
    // The address changes while the archive arrives (a refresh for another package of
    // the product): the extraction still opens the file this download wrote.
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/chunked.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    manager.download(package);
    QTRY_VERIFY(package->downloadProgress > 1 || m_server.requestCount("/chunked.zip") > 0);
    package->url = m_server.url(QStringLiteral("/neuer-name.zip?sig=2"));
    QVERIFY(finished.wait(20000));
    QCOMPARE(product.status, 2);
    QVERIFY(QFileInfo::exists(productFolder() + QStringLiteral("/slow.bin")));
    QVERIFY(cacheZips().isEmpty());
}

void TestDuaDownloadManager::sameFileNameTwoProducts()
{
    Product first;
    Product second;
    second.id = QStringLiteral("5002");
    AdditionalInfo *a = first.add(QStringLiteral("base"), m_server.url(QStringLiteral("/a/paket.zip")));
    AdditionalInfo *b = second.add(QStringLiteral("base"), m_server.url(QStringLiteral("/b/paket.zip")));
    DuaDownloadManager managerA(&first, &first, &m_network, QString());
    DuaDownloadManager managerB(&second, &second, &m_network, QString());
    QSignalSpy finishedA(&managerA, &DuaDownloadManager::finished);
    QSignalSpy finishedB(&managerB, &DuaDownloadManager::finished);
    managerA.download(a);
    managerB.download(b);
    QTRY_COMPARE_WITH_TIMEOUT(finishedA.count() + finishedB.count(), 2, 20000);
    for (const auto &[id, who] : {std::pair<QString, QByteArray>{QStringLiteral("5001"), "Produkt A"},
                                  std::pair<QString, QByteArray>{QStringLiteral("5002"), "Produkt B"}}) {
        QFile file(ApplicationSettings::duaPath(id) + QStringLiteral("/wer.txt"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(id));
        QCOMPARE(file.readAll(), who);
    }
    QCOMPARE(first.status, 2);
    QCOMPARE(second.status, 2);
}

void TestDuaDownloadManager::packageNamesAnotherFolder_data()
{
    QTest::addColumn<QString>("packageId");
    QTest::newRow("parent folder") << QStringLiteral("..");
    QTest::newRow("empty: the folder of all products") << QString();
    QTest::newRow("another product") << QStringLiteral("5002");
    QTest::newRow("nested") << QStringLiteral("5001/../5002");
}

void TestDuaDownloadManager::packageNamesAnotherFolder()
{
    QFETCH(QString, packageId);
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/base.zip")));
    package->id = packageId;
    const QString other = ApplicationSettings::duaPath(QStringLiteral("5002"));
    QVERIFY(QDir().mkpath(other));
    const QString data = ApplicationSettings::dataPath();
    const QStringList before = QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    manager.download(package);
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.first().at(4).toString(), QString("DDM/E: %1").arg(int(VelmoApp::PackageArchive::WrongProduct)));
    QVERIFY(!package->downloading && !package->extracting);
    QCOMPARE(product.status, 0);
    // Nothing written anywhere: not into its own folder, another product's, or the data folder.
    QVERIFY(!QFileInfo::exists(productFolder()));
    QVERIFY(QDir(other).isEmpty());
    QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(!QFileInfo::exists(ApplicationSettings::duaPath(QString()) + QStringLiteral("/app.html")));
    QVERIFY(cacheZips().isEmpty());
}

void TestDuaDownloadManager::downloadAfterRemovalWaits()
{
    // A product with many files is removed, and downloaded again at once: the new
    // archive is unpacked only once the old folder is gone.
    for (int i = 0; i < 40; ++i) {
        const QString dir = productFolder() + QStringLiteral("/alt/%1").arg(i);
        QVERIFY(QDir().mkpath(dir));
        for (int j = 0; j < 100; ++j) {
            QFile file(dir + QStringLiteral("/%1.html").arg(j));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    Product product;
    AdditionalInfo *base = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/base.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QStringList order;
    connect(&manager, &DuaDownloadManager::folderRemoved, this, [&](bool removed) { order << (removed ? "removed" : "not removed"); });
    connect(&manager, &DuaDownloadManager::finished, this, [&] { order << QStringLiteral("installed"); });
    manager.removeFolder();
    manager.download(base);
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 20000);
    QCOMPARE(order, (QStringList{QStringLiteral("removed"), QStringLiteral("installed")}));
    QVERIFY(!QFileInfo::exists(productFolder() + QStringLiteral("/alt")));
    QVERIFY(QFileInfo::exists(productFolder() + QStringLiteral("/app.html")));
    QCOMPARE(product.status, 2);
}

void TestDuaDownloadManager::heldForTokenNotSentAfterCancel_data()
{
    QTest::addColumn<bool>("forcedOffline");
    QTest::newRow("the user cancels") << false;
    QTest::newRow("forced offline") << true;
}

void TestDuaDownloadManager::heldForTokenNotSentAfterCancel()
{
    QFETCH(bool, forcedOffline);
    m_server.routeOnce("/held.zip", HttpReply::text(401, "token expired"));
    m_server.route("/held.zip", HttpReply::text(200, zipBytes({{QStringLiteral("app.html"), "x"}}), "application/zip"));
    HoldingGlobalHandler global;
    SimpleNet::GlobalRequestHandler::setInstance(&global);
    const auto restore = qScopeGuard([] { SimpleNet::GlobalRequestHandler::setInstance(nullptr); });
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/held.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);

    manager.download(package);
    QTRY_COMPARE(global.handler.held.size(), 1);
    QVERIFY(package->downloading);
    if (forcedOffline)
        manager.failDownloads();
    else
        manager.abortDownloads();
    QVERIFY(!package->downloading);
    QCOMPARE(manager.activeCount(), 0);

    // The new token arrives: the held download is not sent again.
    global.handler.replay();
    QTest::qWait(300);
    QCOMPARE(global.handler.refusedReplays, 1);
    QCOMPARE(m_server.requestCount("/held.zip"), 1);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(product.status, 0);
    QVERIFY(!QFileInfo::exists(productFolder()));
    QVERIFY(!package->downloading && !package->extracting);
    // Forced offline tells the user once; a cancel not at all.
    QCOMPARE(shown.count(), forcedOffline ? 1 : 0);

    // The package can be downloaded again afterwards.
    manager.download(package);
    QVERIFY(finished.wait(10000));
    QCOMPARE(product.status, 2);
}

void TestDuaDownloadManager::credentialsStayWithThePublisher_data()
{
    QTest::addColumn<QString>("hop");     // where the package server sends the download
    QTest::addColumn<bool>("credentials");
    QTest::newRow("same host") << QStringLiteral("http://127.0.0.1:%1/base.zip") << true;
    QTest::newRow("another host") << QStringLiteral("http://localhost:%1/base.zip") << false;
}

void TestDuaDownloadManager::credentialsStayWithThePublisher()
{
    QFETCH(QString, hop);
    QFETCH(bool, credentials);
    const QString target = hop.arg(m_server.port());
    m_server.route("/umleitung.zip", HttpReply::redirect(target.toUtf8() + "?sig=geheim"));
    BearerHandler handler;
    SimpleNet::GlobalRequestHandler::setInstance(&handler);
    const auto restore = qScopeGuard([] { SimpleNet::GlobalRequestHandler::setInstance(nullptr); });
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/umleitung.zip?expires=1&sig=geheim")));
    DuaDownloadManager manager(&product, &product, &m_network, QStringLiteral("id.token.text"));
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    VelmoTest::LogLines log;
    manager.download(package);
    QVERIFY(finished.wait(10000));
    QCOMPARE(product.status, 2);

    const QList<VelmoTest::RecordedRequest> sent = m_server.requests();
    QCOMPARE(sent.size(), 2);
    QVERIFY(sent.at(0).path.startsWith("/umleitung.zip"));
    QCOMPARE(sent.at(0).header("Authorization"), QByteArray("Bearer access-1"));
    QCOMPARE(sent.at(0).header(".velmo.test"), QByteArray("id.token.text"));
    QCOMPARE(sent.at(1).path, QByteArray("/base.zip?sig=geheim"));
    QCOMPARE(sent.at(1).hasHeader("Authorization"), credentials);
    QCOMPARE(sent.at(1).hasHeader(".velmo.test"), credentials);
    // The signed part of an address never reaches the log.
    QVERIFY2(log.find(QStringLiteral("geheim")).isEmpty(), qPrintable(log.find(QStringLiteral("geheim"))));
}

void TestDuaDownloadManager::untrustedAddressesGetNoCredentials_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("credentials");
    QTest::newRow("https") << QUrl(QStringLiteral("https://cdn.velmo.test/p.zip")) << true;
    QTest::newRow("http, loopback") << QUrl(QStringLiteral("http://127.0.0.1:8080/p.zip")) << true;
    QTest::newRow("http, localhost") << QUrl(QStringLiteral("http://localhost/p.zip")) << true;
    QTest::newRow("http, elsewhere") << QUrl(QStringLiteral("http://cdn.velmo.test/p.zip")) << false;
    QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://cdn.velmo.test/p.zip")) << false;
}

void TestDuaDownloadManager::untrustedAddressesGetNoCredentials()
{
    QFETCH(QUrl, url);
    QFETCH(bool, credentials);
    BearerHandler handler;
    SimpleNet::GlobalRequestHandler::setInstance(&handler);
    AdditionalInfo package;
    package.url = url;
    VelmoApp::DownloadRequest request(&m_network, &package, ApplicationSettings::cachePath(QStringLiteral("x.zip")),
                                      "id.token.text", nullptr);
    SimpleNet::GlobalRequestHandler::setInstance(nullptr);
    QNetworkRequest sent;
    QVERIFY(request.prepareRequest(url, QString(), &sent));
    QCOMPARE(sent.hasRawHeader("Authorization"), credentials);
    QCOMPARE(sent.hasRawHeader(".velmo.test"), credentials);
}

QTEST_GUILESS_MAIN(TestDuaDownloadManager)
#include "tst_duadownloadmanager.moc"
