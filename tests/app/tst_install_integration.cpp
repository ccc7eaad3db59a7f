// Package installation against the local publisher services: signed in through their
// identity server, the products' packages are downloaded from their content delivery,
// unpacked, recorded in the status file, stubbed and removed. Hostile archives come from
// the services' fault switches.

#include "applicationsettings.h"
#include "devservices.h"
#include "errorhandler.h"
#include "install/downloadstatusfile.h"
#include "install/duadownloadmanager.h"
#include "install/packagearchive.h"
#include "install/diskspace.h"
#include "install/packagecache.h"
#include "install/resumerecord.h"
#include "install/trackingscript.h"
#include "login/oauthlogin.h"
#include "login/user.h"
#include "networkstatus.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "request.h"
#include "servicesshelf.h"
#include "loglines.h"
#include "signinbrowser.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace VelmoApp;
using Tuvo::MobileComponents::NetworkStatus;

class TestInstallIntegration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void basePackageThenMediaCompletesTheProduct();
    void statusSurvivesARestart();
    void trackingScriptIsStubbed();
    void removalLeavesStatusZero();
    void removalDuringADownload();
    void hostileArchivesAreRefused_data();
    void hostileArchivesAreRefused();
    void serverErrorsAreReported_data();
    void serverErrorsAreReported();
    void serviceIdNeverNamesTheFolder_data();
    void serviceIdNeverNamesTheFolder();
    void sameArchiveNameTwoProducts();
    void stalledDownload_data();
    void stalledDownload();
    void redirectToAnotherHostDropsCredentials();
    void resumesAfterADrop_data();
    void resumesAfterADrop();
    void networkLostAndBack();
    void expiredAddressThenResume();
    void wholeArchiveIsUnpackedWithoutDownload_data();
    void wholeArchiveIsUnpackedWithoutDownload();
    void fullDiskWhileUnpackingKeepsTheArchive();

private:
    // The archives that reach the extraction are hashed (m_archiveHashes).
    void hashArchivesAsTheyArrive();
    void admin(const QByteArray &path, const QByteArray &json);
    bool installPackage(DuaData *dua, int index);
    QJsonObject state();
    void applyServiceReply(DuaData *dua);
    // The files on disk say what the shelf says: the status file holds every product's
    // status, the store every product that may be kept, with that status.
    void storedFilesAgree();
    QStringList dataFolderEntries() const;
    // The product as it is before its first download.
    void uninstall(DuaData *dua);
    QJsonArray downloadsSeen() { return state().value(QStringLiteral("downloads")).toArray(); }
    // The package requests that asked for a range. (The network layer may send a
    // broken-off request once more by itself: the server sees that copy too.)
    QJsonArray rangedDownloads();
    QStringList cacheEntries() const;
    // The archives as they reach the extraction: their SHA-256.
    QStringList m_archiveHashes;
    QString folder(const QString &id) const { return ApplicationSettings::duaPath(id); }

    VelmoTest::DevServices m_services;
    QTemporaryDir m_dir;
    QNetworkAccessManager m_network;
    ErrorHandler *m_errors = nullptr;
    ApplicationSettings *m_settings = nullptr;
    NetworkStatus *m_status = nullptr;
    OAuthLogin *m_login = nullptr;
    DuaManager *m_manager = nullptr;
};

void TestInstallIntegration::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("velmo_install_integration"));
    QDir(DuaData::dataLocation()).removeRecursively();
    QVERIFY2(!VelmoTest::DevServices::fixtureState().isEmpty(),
             "VELMO_DEVSERVICES_STATE is not set; run through CTest with the devservices fixture");
    QVERIFY(m_services.open());
    ServicesShelf shelf;
    shelf.setUp(this, &m_network, m_dir.filePath(QStringLiteral("autologin.dat")), m_services.deploymentFile());
    ApplicationSettings::prepareStorage();
    m_errors = shelf.errors;
    m_settings = shelf.settings;
    m_status = shelf.status;
    m_login = shelf.login;
    m_manager = shelf.manager;

    QSignalSpy browser(m_login, &LoginMethod::browser);
    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    QVERIFY(m_login->login());
    QCOMPARE(browser.count(), 1);
    VelmoTest::SignInBrowser web(m_services.base());
    QVERIFY(web.signIn(browser.first().first().toUrl(), QStringLiteral("lehrerin@velmo.test"), QStringLiteral("Tafel2024")));
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->dua(QStringLiteral("100102")) && !m_manager->isBusy()
                                 && m_manager->outstandingCount() == 0, 20000);
    // Broken downloads go on soon here; the order of the pauses stays.
    DuaDownloadManager::setRetryPauses({100, 200, 300}, 50);
    hashArchivesAsTheyArrive();
}

void TestInstallIntegration::hashArchivesAsTheyArrive()
{
    DuaDownloadManager::setArchiveInspector([this](const AdditionalInfo *, const QString &zipPath) {
        QFile file(zipPath);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        m_archiveHashes << (file.open(QIODevice::ReadOnly) && hash.addData(&file) ? QString::fromLatin1(hash.result().toHex()) : QString());
    });
}

void TestInstallIntegration::init()
{
    admin("/__admin/reset", "{}");
    m_archiveHashes.clear();
    // Nothing of an earlier test's downloads to continue.
    for (DuaData *dua : m_manager->duas())
        QTRY_VERIFY(dua->isIdle());
    QDir(PackageCache::folder()).removeRecursively();
}

void TestInstallIntegration::admin(const QByteArray &path, const QByteArray &json)
{
    QVERIFY(m_services.admin(path, json));
}

QJsonObject TestInstallIntegration::state()
{
    return m_services.state();
}

void TestInstallIntegration::applyServiceReply(DuaData *dua)
{
    QSignalSpy done(dua, &DuaData::serviceRequestDone);
    dua->requestService();
    QVERIFY(done.wait(10000));
}

QStringList TestInstallIntegration::dataFolderEntries() const
{
    QStringList entries;
    QDirIterator it(DuaData::dataLocation(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    return entries;
}

void TestInstallIntegration::storedFilesAgree()
{
    const auto statuses = DownloadStatusFile::read(DuaData::statusFilePath());
    QHash<QString, int> stored;
    for (const QJsonValue &entry : ApplicationSettings::readJsonArrayFile(DuaManager::storePath(m_login->user()->userId())))
        stored.insert(entry[QStringLiteral("dienst_id")].toString(), entry[QStringLiteral("status")].toInt());
    for (DuaData *dua : m_manager->duas()) {
        const QString id = dua->dienstId();
        QCOMPARE(statuses.value(id, 0), dua->status());
        QCOMPARE(QFileInfo::exists(folder(id) + QStringLiteral("/app.html")), dua->status() != DuaData::NoPackage);
        if (dua->storable()) {
            QVERIFY2(stored.contains(id), qPrintable(id));
            QCOMPARE(stored.value(id), dua->status());
        }
    }
}

QJsonArray TestInstallIntegration::rangedDownloads()
{
    QJsonArray list;
    for (const QJsonValue &entry : downloadsSeen()) {
        if (entry[QStringLiteral("range")].isString())
            list.append(entry);
    }
    return list;
}

QStringList TestInstallIntegration::cacheEntries() const
{
    return QDir(PackageCache::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void TestInstallIntegration::uninstall(DuaData *dua)
{
    if (dua->status() != DuaData::NoPackage) {
        QSignalSpy removed(dua, &DuaData::removed);
        dua->remove();
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, 10000);
    }
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QTRY_VERIFY(dua->isIdle());
}

bool TestInstallIntegration::installPackage(DuaData *dua, int index)
{
    QSignalSpy finished(dua, &DuaData::downloadFinished);
    QSignalSpy failed(dua, &DuaData::downloadFailed);
    dua->download(dua->service().packages.at(size_t(index)).get());
    return QTest::qWaitFor([&] { return finished.count() + failed.count() > 0; }, 20000) && failed.count() == 0
        && !dua->downloading() && !dua->extracting();
}

void TestInstallIntegration::basePackageThenMediaCompletesTheProduct()
{
    DuaData *dua = m_manager->dua(QStringLiteral("100102"));
    QCOMPARE(dua->service().packages.size(), size_t(2));
    QCOMPARE(dua->service().packages.at(0)->kind, QStringLiteral("base"));
    QVERIFY(installPackage(dua, 0));
    QCOMPARE(dua->status(), int(DuaData::MainPackage));
    QVERIFY(QFileInfo::exists(folder(QStringLiteral("100102")) + QStringLiteral("/app.html")));
    QVERIFY(installPackage(dua, 1));
    QCOMPARE(dua->status(), int(DuaData::CompletePackage));
    QCOMPARE(DownloadStatusFile::read(DuaData::statusFilePath()).value(QStringLiteral("100102"), -1), 2);

    QVERIFY(installPackage(m_manager->dua(QStringLiteral("100101")), 0));
    const auto table = DownloadStatusFile::read(DuaData::statusFilePath());
    QCOMPARE(table.value(QStringLiteral("100101"), -1), 2);
    QCOMPARE(table.value(QStringLiteral("100102"), -1), 2);
    // No archive is left in the cache.
    QDirIterator zips(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), {QStringLiteral("*.zip")},
                      QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!zips.hasNext());
    storedFilesAgree();
}

void TestInstallIntegration::statusSurvivesARestart()
{
    // A second program start, offline: the shelf from the store, the statuses from the file.
    NetworkStatus offline;
    offline.change(false);
    DuaManager again(m_settings, &offline);
    again.setNetwork(&m_network);
    again.getOfflineDuas(DuaManager::storePath(m_login->user()->userId()));
    QTRY_VERIFY(again.dua(QStringLiteral("100102")));
    again.loadDuaStatus();
    QCOMPARE(again.dua(QStringLiteral("100102"))->status(), int(DuaData::CompletePackage));
    QCOMPARE(again.dua(QStringLiteral("100101"))->status(), int(DuaData::CompletePackage));
    QCOMPARE(again.dua(QStringLiteral("100103"))->status(), int(DuaData::NoPackage));
}

void TestInstallIntegration::trackingScriptIsStubbed()
{
    const QString script = folder(QStringLiteral("100102")) + QStringLiteral("/js/emos2.js");
    QVERIFY(QFileInfo::exists(script));
    m_manager->dua(QStringLiteral("100102"))->replaceTrackingJS();
    QFile stub(script);
    QVERIFY(stub.open(QIODevice::ReadOnly));
    QVERIFY(stub.readAll().contains("disabled: "));
    QVERIFY(stub.permissions() & QFileDevice::WriteOwner);
    // Only where a script was: nothing appears in the other places.
    for (const QString &location : TrackingScript::locations().mid(1))
        QVERIFY(!QFileInfo::exists(folder(QStringLiteral("100102")) + location));
}

void TestInstallIntegration::removalLeavesStatusZero()
{
    DuaData *dua = m_manager->dua(QStringLiteral("100101"));
    QSignalSpy removed(dua, &DuaData::removed);
    dua->remove();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QTRY_COMPARE(removed.count(), 2);
    QVERIFY(!QFileInfo::exists(folder(QStringLiteral("100101"))));
    const auto table = DownloadStatusFile::read(DuaData::statusFilePath());
    QCOMPARE(table.value(QStringLiteral("100101"), -1), 0);
    QCOMPARE(table.value(QStringLiteral("100102"), -1), 2);
    storedFilesAgree();
}

void TestInstallIntegration::removalDuringADownload()
{
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":512,"intervalMs":100})");
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    QSignalSpy shown(m_errors, &ErrorHandler::error);
    QSignalSpy removed(dua, &DuaData::removed);
    dua->download(dua->service().packages.at(0).get());
    QTRY_VERIFY_WITH_TIMEOUT(dua->downloadManager() && dua->downloadManager()->activeCount() > 0, 10000);
    QVERIFY(dua->downloading());

    // The user removes the product meanwhile: the download stops without an error and
    // nothing is unpacked into the folder afterwards.
    dua->remove();
    QTRY_COMPARE(removed.count(), 2);
    QTRY_COMPARE(dua->downloadManager()->activeCount(), 0);
    QVERIFY(!dua->downloading() && !dua->extracting());
    QTest::qWait(300);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QVERIFY(!QFileInfo::exists(folder(QStringLiteral("100103"))));
    QCOMPARE(DownloadStatusFile::read(DuaData::statusFilePath()).value(QStringLiteral("100103"), -1), 0);
    storedFilesAgree();
}

void TestInstallIntegration::hostileArchivesAreRefused_data()
{
    QTest::addColumn<QByteArray>("kind");
    // The hostile entry the services put into the archive, where it has one named by its
    // path ("@OWN@": a folder of this test's own, outside the data folder).
    QTest::addColumn<QString>("entry");
    QTest::newRow("corrupt") << QByteArray("corrupt-zip") << QString();
    QTest::newRow("parent entries") << QByteArray("zip-slip") << QStringLiteral("../../ausgebrochen.txt");
    QTest::newRow("absolute entries") << QByteArray("zip-absolute") << QStringLiteral("@OWN@/absolut.txt");
    QTest::newRow("symlink entry") << QByteArray("zip-symlink") << QString();
    QTest::newRow("zip bomb") << QByteArray("zip-bomb") << QString();
}

void TestInstallIntegration::hostileArchivesAreRefused()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, entry);
    entry.replace(QStringLiteral("@OWN@"), m_dir.path());
    QJsonObject fault{{"endpoint", "download"}, {"kind", QString::fromLatin1(kind)}};
    if (!entry.isEmpty())
        fault.insert(QStringLiteral("entry"), entry);
    admin("/__admin/fault", QJsonDocument(fault).toJson(QJsonDocument::Compact));
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    QDir(folder(QStringLiteral("100103"))).removeRecursively();
    // Where the entry would land: relative to the product folder (or the staging folder
    // beside it, which has the same parent), or the absolute path itself.
    const QString aim = entry.isEmpty() ? QString()
        : QDir::isAbsolutePath(entry) ? entry
                                      : QDir::cleanPath(folder(QStringLiteral("100103")) + QLatin1Char('/') + entry);
    QVERIFY(aim.isEmpty() || !QFileInfo::exists(aim));
    const QStringList before = dataFolderEntries();

    QSignalSpy shown(m_errors, &ErrorHandler::error);
    QVERIFY(!installPackage(dua, 0));
    QTRY_COMPARE(shown.count(), 1);
    QVERIFY2(shown.first().at(4).toString().startsWith(QStringLiteral("DDM/E: ")), qPrintable(shown.first().at(4).toString()));
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QVERIFY(!dua->downloading() && !dua->extracting());
    // Nothing was written where the entry aims, nor anywhere in the data folder.
    QVERIFY2(aim.isEmpty() || !QFileInfo::exists(aim), qPrintable(aim));
    QCOMPARE(dataFolderEntries(), before);
    // An archive whose content fails a check is not kept for another try.
    QTRY_COMPARE(cacheEntries(), QStringList());
    QVERIFY(!dua->paused());
    QCOMPARE(DownloadStatusFile::read(DuaData::statusFilePath()).value(QStringLiteral("100103"), 0), 0);
    storedFilesAgree();
}

void TestInstallIntegration::serverErrorsAreReported_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("partialKept");
    QTest::addColumn<int>("runs"); // downloads started
    QTest::newRow("500") << QByteArray(R"({"endpoint":"download","kind":"500"})") << "DDM/D: 500" << false << 4;
    // Without range support every run starts again and breaks off at the same place: one
    // run soon after the first, three after growing pauses.
    QTest::newRow("dropped mid-body every time") << QByteArray(R"({"endpoint":"download","kind":"drop"})") << "DDM/D: 200"
                                                 << true << 5;
    // Expired, and the new address has expired as well.
    QTest::newRow("expired address") << QByteArray() << "DDM/D: 403" << false << 2;
}

void TestInstallIntegration::serverErrorsAreReported()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, tag);
    QFETCH(bool, partialKept);
    QFETCH(int, runs);
    if (fault.isEmpty()) {
        admin("/__admin/settings", R"({"downloadUrlTtl":-60})");
    } else {
        admin("/__admin/fault", fault);
        admin("/__admin/settings", R"({"ranges":false})");
    }
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    uninstall(dua);
    QSignalSpy shown(m_errors, &ErrorHandler::error);
    VelmoTest::LogLines log;
    QVERIFY(!installPackage(dua, 0));
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.first().at(4).toString(), tag);
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QVERIFY(!dua->downloading());
    // Not at the first failure: after the automatic runs, or with a new address. (The
    // server may see more requests: the network layer repeats some by itself.)
    QCOMPARE(log.lines.filter(QStringLiteral("Started:")).size(), runs);
    // What arrived stays for the next try, with its record; nothing else.
    const QString archive = PackageCache::archivePath(QStringLiteral("100103"), QStringLiteral("1"));
    QTRY_COMPARE(cacheEntries(), partialKept ? QStringList({QFileInfo(archive).fileName(), QFileInfo(archive).fileName() + QStringLiteral(".record")})
                                             : QStringList());
    QCOMPARE(dua->paused(), partialKept);
    storedFilesAgree();
    dua->abortDownload();
    QTRY_COMPARE(cacheEntries(), QStringList());
    QVERIFY(!dua->paused());
}

void TestInstallIntegration::serviceIdNeverNamesTheFolder_data()
{
    QTest::addColumn<QByteArray>("serviceId");
    QTest::newRow("parent folder") << QByteArray("..");
    QTest::newRow("empty: the folder of all products") << QByteArray("");
    QTest::newRow("another product") << QByteArray("100102");
}

void TestInstallIntegration::serviceIdNeverNamesTheFolder()
{
    // The service reply names a folder for the packages; the holdings' id decides.
    QFETCH(QByteArray, serviceId);
    admin("/__admin/settings", R"({"serviceId":")" + serviceId + R"("})");
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    applyServiceReply(dua);
    QCOMPARE(dua->service().packages.front()->id, QString::fromUtf8(serviceId));
    const QStringList before = dataFolderEntries();

    QSignalSpy shown(m_errors, &ErrorHandler::error);
    QVERIFY(!installPackage(dua, 0));
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.first().at(4).toString(), QStringLiteral("DDM/E: %1").arg(int(PackageArchive::WrongProduct)));
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QVERIFY(!dua->downloading() && !dua->extracting());
    // Nothing written anywhere in the data folder (the other product's folder included).
    QCOMPARE(dataFolderEntries(), before);
    storedFilesAgree();

    admin("/__admin/reset", "{}");
    applyServiceReply(dua);
    QCOMPARE(dua->service().packages.front()->id, QStringLiteral("100103"));
}

void TestInstallIntegration::sameArchiveNameTwoProducts()
{
    // Every package address ends in "paket.zip", and both downloads run at once.
    admin("/__admin/settings", R"({"archiveName":"paket.zip"})");
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":2048,"intervalMs":15,"times":2})");
    DuaData *maths = m_manager->dua(QStringLiteral("100101"));
    DuaData *demo = m_manager->dua(QStringLiteral("190000"));
    QCOMPARE(maths->status(), int(DuaData::NoPackage));
    QCOMPARE(demo->status(), int(DuaData::NoPackage));
    QSignalSpy finished1(maths, &DuaData::downloadFinished);
    QSignalSpy finished2(demo, &DuaData::downloadFinished);
    QSignalSpy failed1(maths, &DuaData::downloadFailed);
    QSignalSpy failed2(demo, &DuaData::downloadFailed);
    maths->download(maths->service().packages.front().get());
    demo->download(demo->service().packages.front().get());
    QTRY_VERIFY_WITH_TIMEOUT(finished1.count() + failed1.count() > 0 && finished2.count() + failed2.count() > 0, 30000);
    QCOMPARE(failed1.count() + failed2.count(), 0);

    // Each folder holds its own product.
    for (DuaData *dua : {maths, demo}) {
        QFile page(folder(dua->dienstId()) + QStringLiteral("/app.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(page.readAll()).contains(dua->product().titel), qPrintable(dua->dienstId()));
        QCOMPARE(dua->status(), int(DuaData::CompletePackage));
    }
    QTRY_VERIFY(!m_manager->isBusy());
    storedFilesAgree();
}

void TestInstallIntegration::stalledDownload_data()
{
    QTest::addColumn<bool>("everyTime");
    QTest::newRow("stalls once: goes on") << false;
    QTest::newRow("stalls every time, no ranges: fails") << true;
}

void TestInstallIntegration::stalledDownload()
{
    // The server sends half the archive and then nothing: after the stall limit the run
    // ends like a broken connection, and the next one continues with the rest. When
    // every run stalls, the user sees the error and the card does not stay "downloading".
    QFETCH(bool, everyTime);
    const int before = SimpleNet::Request::defaultStallTimeout();
    SimpleNet::Request::setDefaultStallTimeout(1000);
    const auto restore = qScopeGuard([before] { SimpleNet::Request::setDefaultStallTimeout(before); });
    admin("/__admin/fault", everyTime ? R"({"endpoint":"download","kind":"stall"})" : R"({"endpoint":"download","kind":"stall","times":1})");
    if (everyTime)
        admin("/__admin/settings", R"({"ranges":false})");
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    uninstall(dua);
    QSignalSpy shown(m_errors, &ErrorHandler::error);
    const bool installed = installPackage(dua, 0);
    QVERIFY(!dua->downloading() && !dua->extracting());
    const QJsonArray downloads = downloadsSeen();
    if (!everyTime) {
        QVERIFY(installed);
        QCOMPARE(shown.count(), 0);
        QCOMPARE(downloads.size(), 2);
        QCOMPARE(downloads.at(1)[QStringLiteral("range")].toString(),
                 QStringLiteral("bytes=%1-").arg(downloads.at(0)[QStringLiteral("bytes")].toInt()));
        QCOMPARE(downloads.at(1)[QStringLiteral("status")].toInt(), 206);
        QCOMPARE(dua->status(), int(DuaData::MainPackage));
        QTRY_COMPARE(cacheEntries(), QStringList());
        storedFilesAgree();
        return;
    }
    QVERIFY(!installed);
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.first().at(4).toString(), QStringLiteral("DDM/D: 200"));
    QCOMPARE(downloads.size(), 5);
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    storedFilesAgree();
    dua->abortDownload();
    QTRY_COMPARE(cacheEntries(), QStringList());
}

void TestInstallIntegration::redirectToAnotherHostDropsCredentials()
{
    // The delivery sends the download on to another host (a CDN): it gets there, but the
    // access token and the cookie-domain header stay behind.
    admin("/__admin/settings", R"({"redirectHost":"localhost"})");
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    VelmoTest::LogLines log;
    QVERIFY(installPackage(dua, 0));
    QCOMPARE(dua->status(), int(DuaData::MainPackage));

    const QJsonArray downloads = state().value(QStringLiteral("downloads")).toArray();
    QCOMPARE(downloads.size(), 2);
    QCOMPARE(downloads.at(0)[QStringLiteral("authorization")].toBool(), true);
    QCOMPARE(downloads.at(0)[QStringLiteral("cookieDomainHeader")].toBool(), true);
    QCOMPARE(downloads.at(1)[QStringLiteral("via")].toString(), QStringLiteral("extern"));
    QCOMPARE(downloads.at(1)[QStringLiteral("host")].toString().section(QLatin1Char(':'), 0, 0), QStringLiteral("localhost"));
    QCOMPARE(downloads.at(1)[QStringLiteral("authorization")].toBool(), false);
    QCOMPARE(downloads.at(1)[QStringLiteral("cookieDomainHeader")].toBool(), false);
    // The signed part of the addresses never reached the log.
    QVERIFY2(log.find(QStringLiteral("sig=")).isEmpty(), qPrintable(log.find(QStringLiteral("sig="))));
    storedFilesAgree();
}

void TestInstallIntegration::resumesAfterADrop_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("secondStatus");
    QTest::newRow("goes on from the break") << QByteArray("{}") << false << 206;
    QTest::newRow("no range support: starts again") << QByteArray(R"({"ranges":false})") << false << 200;
    QTest::newRow("the package changed: starts again") << QByteArray("{}") << true << 200;
    QTest::newRow("date as validator") << QByteArray(R"({"validators":"last-modified"})") << false << 206;
}

void TestInstallIntegration::resumesAfterADrop()
{
    // The connection drops half-way through the archive. The next run asks for the rest
    // (Range with If-Range); the server sends the rest, or (no ranges, a changed
    // package) the whole archive again. Either way the unpacked archive is the server's.
    QFETCH(QByteArray, settings);
    QFETCH(bool, change);
    QFETCH(int, secondStatus);
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    uninstall(dua);
    admin("/__admin/settings", settings);
    admin("/__admin/fault", R"({"endpoint":"download","kind":"drop","times":1})");
    if (change)
        admin("/__admin/fault", R"({"endpoint":"download","kind":"change","times":1})");
    QSignalSpy shown(m_errors, &ErrorHandler::error);
    QVERIFY(installPackage(dua, 0));
    QCOMPARE(shown.count(), 0);
    QCOMPARE(dua->status(), int(DuaData::MainPackage));

    const QJsonObject first = downloadsSeen().at(0).toObject();
    const QJsonArray ranged = rangedDownloads();
    QCOMPARE(ranged.size(), 1);
    const QJsonObject second = ranged.at(0).toObject();
    QCOMPARE(first[QStringLiteral("status")].toInt(), 200);
    QVERIFY(first[QStringLiteral("range")].isNull());
    QCOMPARE(second[QStringLiteral("range")].toString(), QStringLiteral("bytes=%1-").arg(first[QStringLiteral("bytes")].toInt()));
    QVERIFY(!second[QStringLiteral("ifRange")].toString().isEmpty());
    QCOMPARE(second[QStringLiteral("status")].toInt(), secondStatus);
    // The server's archive as it is now, byte for byte.
    applyServiceReply(dua);
    QCOMPARE(m_archiveHashes, QStringList{dua->service().packages.front()->hash});
    if (change)
        QCOMPARE(state().value(QStringLiteral("revisions")).toObject().value(QStringLiteral("100103-grundpaket.zip")).toInt(), 1);
    QTRY_COMPARE(cacheEntries(), QStringList());
    storedFilesAgree();
}

void TestInstallIntegration::networkLostAndBack()
{
    // The network is gone when the connection drops: nothing is tried while it is gone;
    // when it is back the download goes on from where it stopped.
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    uninstall(dua);
    admin("/__admin/fault", R"({"endpoint":"download","kind":"drop","times":1})");
    QSignalSpy finished(dua, &DuaData::downloadFinished);
    QSignalSpy shown(m_errors, &ErrorHandler::error);
    m_status->change(false);
    auto online = qScopeGuard([this] { m_status->change(true); });
    dua->download(dua->service().packages.front().get());
    QTRY_COMPARE_WITH_TIMEOUT(downloadsSeen().size(), 1, 10000);
    QTest::qWait(1500);
    QCOMPARE(rangedDownloads().size(), 0);
    QVERIFY(dua->downloading());
    QCOMPARE(shown.count(), 0);
    online.dismiss();
    m_status->change(true);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(dua->status(), int(DuaData::MainPackage));
    const QJsonArray downloads = rangedDownloads();
    QCOMPARE(downloads.size(), 1);
    QCOMPARE(downloads.at(0)[QStringLiteral("status")].toInt(), 206);
    applyServiceReply(dua);
    QCOMPARE(m_archiveHashes, QStringList{dua->service().packages.front()->hash});
    storedFilesAgree();
}

void TestInstallIntegration::expiredAddressThenResume()
{
    // The signed address lives 2 s. The connection drops while the network is gone; when
    // it is back the address has expired: the product asks for a new one and the
    // download goes on with it from the break, the validator still matching.
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    uninstall(dua);
    admin("/__admin/settings", R"({"downloadUrlTtl":2})");
    admin("/__admin/fault", R"({"endpoint":"download","kind":"drop","times":1})");
    QSignalSpy finished(dua, &DuaData::downloadFinished);
    m_status->change(false);
    auto online = qScopeGuard([this] { m_status->change(true); });
    dua->download(dua->service().packages.front().get());
    QTRY_COMPARE_WITH_TIMEOUT(downloadsSeen().size(), 1, 10000);
    QTest::qWait(3000);
    m_status->change(true);
    online.dismiss();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    const QJsonArray downloads = rangedDownloads();
    QCOMPARE(downloads.size(), 2);
    QCOMPARE(downloads.at(0)[QStringLiteral("status")].toInt(), 403);
    QCOMPARE(downloads.at(0)[QStringLiteral("error")].toString(), QStringLiteral("expired"));
    QCOMPARE(downloads.at(1)[QStringLiteral("status")].toInt(), 206);
    QCOMPARE(downloads.at(1)[QStringLiteral("range")].toString(), downloads.at(0)[QStringLiteral("range")].toString());
    applyServiceReply(dua);
    QCOMPARE(m_archiveHashes, QStringList{dua->service().packages.front()->hash});
    QCOMPARE(dua->status(), int(DuaData::MainPackage));
    storedFilesAgree();
}

void TestInstallIntegration::wholeArchiveIsUnpackedWithoutDownload_data()
{
    QTest::addColumn<bool>("marked");    // the record says the archive is whole
    QTest::addColumn<bool>("sizeKnown"); // the record has the archive's size
    // Stopped in the unpacking: the archive and its record as the download left them.
    QTest::newRow("marked whole") << true << true;
    // Killed after the last byte, before the unpacking began.
    QTest::newRow("all bytes, not yet marked") << false << true;
    // An answer without a size: the server's 416 names the size held.
    QTest::newRow("size unknown: 416 at the end") << false << false;
}

void TestInstallIntegration::wholeArchiveIsUnpackedWithoutDownload()
{
    // The archive of a package arrived whole, its unpacking did not end. The next try
    // unpacks it: nothing is downloaded again (at most a range request that the server
    // answers with 416, "nothing beyond what you hold").
    QFETCH(bool, marked);
    QFETCH(bool, sizeKnown);
    DuaData *dua = m_manager->dua(QStringLiteral("100101"));
    uninstall(dua);
    const QString zip = PackageCache::archivePath(QStringLiteral("100101"), QStringLiteral("1"));
    const QString keptZip = m_dir.filePath(QStringLiteral("kept.zip"));
    const QString keptRecord = m_dir.filePath(QStringLiteral("kept.zip.record"));
    QFile::remove(keptZip);
    QFile::remove(keptRecord);
    // The record of the download as it arrives (slowly), the archive as it is when the
    // unpacking starts.
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":1024,"intervalMs":50,"times":1})");
    DuaDownloadManager::setArchiveInspector([&](const AdditionalInfo *, const QString &path) { QFile::copy(path, keptZip); });
    QSignalSpy finished(dua, &DuaData::downloadFinished);
    dua->download(dua->service().packages.front().get());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(PackageCache::recordPath(zip)), 10000);
    QVERIFY(QFile::copy(PackageCache::recordPath(zip), keptRecord));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    hashArchivesAsTheyArrive();
    QVERIFY(QFileInfo::exists(keptZip) && QFileInfo::exists(keptRecord));
    uninstall(dua);
    QTRY_COMPARE(cacheEntries(), QStringList());

    QVERIFY(QFile::copy(keptZip, zip));
    QVERIFY(QFile::copy(keptRecord, PackageCache::recordPath(zip)));
    ResumeRecord record = ResumeRecord::read(zip);
    QCOMPARE(record.size, QFileInfo(zip).size());
    record.complete = marked;
    if (!sizeKnown)
        record.size = -1;
    QVERIFY(record.write(zip));
    // Found like this at a start: paused, all of it (or, without a size, unknown) there.
    applyServiceReply(dua);
    AdditionalInfo *base = dua->service().packages.front().get();
    QVERIFY(dua->paused() && base->paused);
    QCOMPARE(base->downloadProgress, sizeKnown ? 100 : 0);

    const int before = downloadsSeen().size();
    m_archiveHashes.clear();
    QSignalSpy shown(m_errors, &ErrorHandler::error);
    QVERIFY(installPackage(dua, 0));
    QCOMPARE(shown.count(), 0);
    QCOMPARE(dua->status(), int(DuaData::CompletePackage));
    const QJsonArray downloads = downloadsSeen();
    if (sizeKnown) {
        QCOMPARE(downloads.size(), before);
    } else {
        QCOMPARE(downloads.size(), before + 1);
        QCOMPARE(downloads.last()[QStringLiteral("range")].toString(), QStringLiteral("bytes=%1-").arg(QFileInfo(keptZip).size()));
        QCOMPARE(downloads.last()[QStringLiteral("status")].toInt(), 416);
    }
    QCOMPARE(m_archiveHashes, QStringList{base->hash});
    QTRY_COMPARE(cacheEntries(), QStringList());
    storedFilesAgree();
}

void TestInstallIntegration::fullDiskWhileUnpackingKeepsTheArchive()
{
    // The archive arrives, but the disk has no room for its content: "DDM/S: 2". The
    // archive stays; once there is room, the next try unpacks it without downloading.
    DuaData *dua = m_manager->dua(QStringLiteral("100101"));
    uninstall(dua);
    const QString data = DuaData::dataLocation();
    DiskSpace::setProbe([data](const QString &path) {
        constexpr qint64 total = qint64(100) << 30;
        return path.startsWith(data) ? DiskSpace::Volume{4096, total} : DiskSpace::Volume{total / 2, total};
    });
    auto restore = qScopeGuard([] { DiskSpace::setProbe({}); });
    QSignalSpy shown(m_errors, &ErrorHandler::error);
    QVERIFY(!installPackage(dua, 0));
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.first().at(4).toString(), QStringLiteral("DDM/S: 2"));
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QVERIFY(!dua->downloading() && !dua->extracting());
    const QString zip = QFileInfo(PackageCache::archivePath(QStringLiteral("100101"), QStringLiteral("1"))).fileName();
    QCOMPARE(cacheEntries(), QStringList({zip, zip + QStringLiteral(".record")}));
    AdditionalInfo *base = dua->service().packages.front().get();
    QVERIFY(dua->paused() && base->paused);
    QCOMPARE(base->downloadProgress, 100);

    restore.dismiss();
    DiskSpace::setProbe({});
    const int before = downloadsSeen().size();
    QVERIFY(installPackage(dua, 0));
    QCOMPARE(downloadsSeen().size(), before);
    QCOMPARE(dua->status(), int(DuaData::CompletePackage));
    QVERIFY(!dua->paused());
    QTRY_COMPARE(cacheEntries(), QStringList());
    storedFilesAgree();
}

QTEST_GUILESS_MAIN(TestInstallIntegration)
#include "tst_install_integration.moc"
