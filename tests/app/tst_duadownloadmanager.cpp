#include "applicationsettings.h"
#include "errorhandler.h"
#include "globalrequesthandler.h"
#include "request.h"
#include "install/downloadowner.h"
#include "install/duadownloadmanager.h"
#include "install/packagearchive.h"
#include "products/additionalinfo.h"
#include "testhttpserver.h"

#include <QBuffer>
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
        p->id = QStringLiteral("5001");
        p->aid = kind;
        return p;
    }
};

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

} // namespace

class TestDuaDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void carriesTheAccessToken();
    void basePackageThenMedia();
    void mediaThenBaseStaysComplete();
    void singlePackageIsComplete();
    void failures_data();
    void failures();
    void noTotalSizeKeepsProgressAtZero();
    void abortShowsNoError();

private:
    QString productFolder() const { return ApplicationSettings::duaPath(QStringLiteral("5001")); }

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
}

void TestDuaDownloadManager::init()
{
    QDir(productFolder()).removeRecursively();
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
    QVERIFY(!QFileInfo::exists(ApplicationSettings::cachePath(QStringLiteral("base.zip"))));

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

void TestDuaDownloadManager::mediaThenBaseStaysComplete()
{
    Product product;
    AdditionalInfo *base = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/base.zip")));
    AdditionalInfo *media = product.add(QStringLiteral("media"), m_server.url(QStringLiteral("/media.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    manager.download(media);
    QVERIFY(finished.wait(10000));
    QCOMPARE(product.status, 2);
    manager.download(base);
    QVERIFY(finished.wait(10000));
    QCOMPARE(product.status, 2);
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

void TestDuaDownloadManager::failures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tag");

    QTest::newRow("no address") << QString() << "DDM/U: 1";
    QTest::newRow("404") << "/missing.zip" << "DDM/D: 404";
    QTest::newRow("500") << "/error.zip" << "DDM/D: 500";
    QTest::newRow("refused connection") << "refused" << "DDM/D: 0";
    QTest::newRow("not an archive") << "/broken.zip" << "DDM/E: -";
    QTest::newRow("entry outside the folder") << "/evil.zip"
                                              << QString("DDM/E: %1").arg(int(VelmoApp::PackageArchive::UnsafeEntry));
}

void TestDuaDownloadManager::failures()
{
    QFETCH(QString, path);
    QFETCH(QString, tag);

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
    QVERIFY(shown.first().at(3).toString().startsWith(QStringLiteral("Bei einem oder mehreren Ihrer Produkten")));

    QTRY_COMPARE(manager.activeCount(), 0);
    QVERIFY(!package->downloading && !package->extracting);
    QVERIFY(!product.downloading && !product.extracting);
    QCOMPARE(product.status, 0);
    if (!url.isEmpty())
        QVERIFY(!QFileInfo::exists(ApplicationSettings::cachePath(url.fileName())));
    QVERIFY(!QFileInfo::exists(ApplicationSettings::dataPath(QStringLiteral("evil.txt"))));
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
    QVERIFY(!QFileInfo::exists(ApplicationSettings::cachePath(QStringLiteral("slow.zip"))));
}

QTEST_GUILESS_MAIN(TestDuaDownloadManager)
#include "tst_duadownloadmanager.moc"
