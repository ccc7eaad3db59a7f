// The shelf after a crash, the end of the program and a sign-out in the middle of an
// installation. A helper process (the real product manager and download manager, a
// package of a few thousand files from the local services) is killed while it
// downloads, unpacks or moves the files into place; a new product manager on the same
// data folder then finds the status file, the shelf store and the folders in agreement,
// the installed version still there, and an archive that arrived whole still in the
// cache, to be unpacked without another download.

#include "applicationsettings.h"
#include "devservices.h"
#include "install/downloadstatusfile.h"
#include "install/duadownloadmanager.h"
#include "install/packagearchive.h"
#include "install/packagecache.h"
#include "install/productfolders.h"
#include "install/resumerecord.h"
#include "login/oauthlogin.h"
#include "login/user.h"
#include "networkstatus.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "programrun.h"
#include "servicesshelf.h"
#include "signinbrowser.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>

using namespace VelmoApp;
using Tuvo::MobileComponents::NetworkStatus;

namespace {

const QString product = QStringLiteral("100103"); // base and media package, updatable
constexpr int bulkFiles = 3000;

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

int filesBelow(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

class TestInstallRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void killedInTheMiddle_data();
    void killedInTheMiddle();
    void quitWhileUnpacking();
    void stoppedUnpackingIsNotDownloadedAgain_data();
    void stoppedUnpackingIsNotDownloadedAgain();
    void restartContinuesTheDownload_data();
    void restartContinuesTheDownload();
    void removalLeavesNothingInTheCache_data();
    void removalLeavesNothingInTheCache();
    void signOutStopsTheInstallations();

private:
    void admin(const QByteArray &path, const QByteArray &json) { QVERIFY(m_services.admin(path, json)); }
    // Starts the helper process on this test's home folder.
    void startHelper(QProcess &helper, const QString &mode, const QString &dienstId = product);
    // The base package of the product installed in its first version, as a helper
    // process leaves it. Its entry page then reads `firstEdition`: whichever folder a
    // start finds, that tells the two versions apart.
    void installFirstVersion();
    QString entryPage() const;
    // A new start on the data folder: the store, the status file and the folders agree,
    // nothing is left over but a partial archive kept to be continued (`partialKept`),
    // and the product is at `expected`.
    void newStartAgrees(int expected, bool partialKept = false);
    QString folder() const { return ApplicationSettings::duaPath(product); }
    // A new start of the program on the data folder: the shelf from the store.
    void startAgain(DuaManager &manager);

    QTemporaryDir m_home;
    VelmoTest::DevServices m_services;
    QNetworkAccessManager m_network;
    ServicesShelf m_shelf;
};

void TestInstallRecovery::initTestCase()
{
    QVERIFY2(!VelmoTest::DevServices::fixtureState().isEmpty(),
             "VELMO_DEVSERVICES_STATE is not set; run through CTest with the devservices fixture");
    // The helper processes and this one share the program's own data folder in a home
    // of their own.
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qunsetenv(name);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmo"));
    QCoreApplication::setApplicationName(QStringLiteral("velmo_lernen"));
    QVERIFY(DuaData::dataLocation().startsWith(m_home.path()));
    ApplicationSettings::prepareStorage();

    QVERIFY(m_services.open());
    m_shelf.setUp(this, &m_network, ApplicationSettings::dataPath(QStringLiteral("autologin.dat")),
                  m_services.deploymentFile());
    QSignalSpy browser(m_shelf.login, &LoginMethod::browser);
    QSignalSpy loggedIn(m_shelf.login, &LoginMethod::loggedIn);
    QVERIFY(m_shelf.login->login());
    QCOMPARE(browser.count(), 1);
    VelmoTest::SignInBrowser web(m_services.base());
    QVERIFY(web.signIn(browser.first().first().toUrl(), QStringLiteral("lehrerin@velmo.test"), QStringLiteral("Tafel2024")));
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_shelf.manager->dua(product) && !m_shelf.manager->isBusy()
                                 && m_shelf.manager->outstandingCount() == 0, 20000);
    QTRY_VERIFY(QFileInfo::exists(DuaManager::storePath(m_shelf.login->user()->userId())));
}

void TestInstallRecovery::init()
{
    admin("/__admin/reset", "{}");
    admin("/__admin/settings", QByteArray(R"({"bulkFiles":)") + QByteArray::number(bulkFiles) + "}");
    for (const char *mark : {"paused", "quitting"})
        QFile::remove(m_home.filePath(QString::fromLatin1(mark)));
}

void TestInstallRecovery::startHelper(QProcess &helper, const QString &mode, const QString &dienstId)
{
    helper.setProcessEnvironment(ProgramRun::homeEnvironment(m_home.path()));
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QStringLiteral(INSTALL_HELPER), {mode, dienstId, m_services.deploymentFile()});
    QVERIFY(helper.waitForStarted());
}

namespace {
const QByteArray firstEdition = "<p>Auflage 1</p>";
}

void TestInstallRecovery::installFirstVersion()
{
    if (DownloadStatusFile::read(DuaData::statusFilePath()).value(product) != DuaData::MainPackage
        || filesBelow(folder() + QStringLiteral("/bulk")) != bulkFiles) {
        QProcess helper;
        startHelper(helper, QStringLiteral("install"));
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(DownloadStatusFile::read(DuaData::statusFilePath()).value(product), int(DuaData::MainPackage));
        QCOMPARE(filesBelow(folder() + QStringLiteral("/bulk")), bulkFiles);
    }
    QFile page(folder() + QStringLiteral("/app.html"));
    QVERIFY(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(page.write(firstEdition), qint64(firstEdition.size()));
}

QString TestInstallRecovery::entryPage() const
{
    QFile page(folder() + QStringLiteral("/app.html"));
    return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
}

void TestInstallRecovery::startAgain(DuaManager &manager)
{
    manager.setNetwork(&m_network);
    manager.setLogin(m_shelf.login, m_shelf.login->user(), m_shelf.login->preferences());
    manager.getOfflineDuas(DuaManager::storePath(m_shelf.login->user()->userId()));
}

void TestInstallRecovery::newStartAgrees(int expected, bool partialKept)
{
    NetworkStatus offline;
    offline.change(false);
    DuaManager again(m_shelf.settings, &offline);
    startAgain(again);
    const QString user = m_shelf.login->user()->userId();
    QVERIFY(again.dua(product));

    // Nothing left over: no staging folder, no record, no archive but the part of an
    // archive with its record. (Whether it shows as paused depends on the version the
    // shelf knows: see restartContinuesTheDownload.)
    for (const QString &name : entriesOf(ApplicationSettings::duaPath(QString())))
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    const QString archive = QFileInfo(PackageCache::archivePath(product, QStringLiteral("1"))).fileName();
    QCOMPARE(entriesOf(PackageCache::folder()),
             partialKept ? QStringList({archive, archive + QStringLiteral(".record")}) : QStringList());

    // The status file, the store and the folders say the same.
    const DownloadStatusFile::Table statuses = DownloadStatusFile::read(DuaData::statusFilePath());
    QHash<QString, int> stored;
    for (const QJsonValue &entry : ApplicationSettings::readJsonArrayFile(DuaManager::storePath(user)))
        stored.insert(entry[QStringLiteral("dienst_id")].toString(), entry[QStringLiteral("status")].toInt());
    for (DuaData *dua : again.duas()) {
        const QString id = dua->dienstId();
        QCOMPARE(statuses.value(id, 0), dua->status());
        if (stored.contains(id))
            QCOMPARE(stored.value(id), dua->status());
        // Never installed with files missing.
        if (dua->status() != DuaData::NoPackage)
            QVERIFY2(QFileInfo::exists(ApplicationSettings::duaPath(id) + QStringLiteral("/app.html")), qPrintable(id));
    }
    QCOMPARE(again.dua(product)->status(), expected);
    if (expected == DuaData::NoPackage)
        QVERIFY(!QFileInfo::exists(folder()));
    else
        QCOMPARE(filesBelow(folder() + QStringLiteral("/bulk")), bulkFiles);
}

void TestInstallRecovery::killedInTheMiddle_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("partialKept");
    // The first version stays installed whenever the update stops before the status
    // file names it: a new start puts it back from where it was set aside. A download
    // cut off keeps what arrived, an unpacking cut off the whole archive.
    QTest::newRow("during the download") << "download" << int(DuaData::MainPackage) << true;
    QTest::newRow("during the unpacking") << "unpack" << int(DuaData::MainPackage) << true;
    QTest::newRow("during the move into place") << "move" << int(DuaData::MainPackage) << true;
    QTest::newRow("moved, the status not yet saved") << "moved" << int(DuaData::MainPackage) << true;
}

void TestInstallRecovery::killedInTheMiddle()
{
    QFETCH(QString, step);
    QFETCH(int, expected);
    QFETCH(bool, partialKept);
    installFirstVersion();
    // An update of the product, on its way.
    admin("/__admin/settings", R"({"updateAvailable":true})");
    if (step == QLatin1String("download"))
        admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":4096,"intervalMs":50})");
    QProcess helper;
    startHelper(helper, step);
    const QString archive = PackageCache::archivePath(product, QStringLiteral("1"));
    if (step == QLatin1String("download")) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 0, 30000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_home.filePath(QStringLiteral("paused"))), 60000);
        // What the kill leaves: a staging folder, or the new version in the making and
        // the first one set aside, with the record of the move.
        const QStringList left = entriesOf(ApplicationSettings::duaPath(QString()));
        const bool moving = step != QLatin1String("unpack");
        QVERIFY2(moving || std::any_of(left.cbegin(), left.cend(), [](const QString &name) { return name.startsWith(QStringLiteral(".100103-")); }),
                 qPrintable(left.join(QLatin1Char(' '))));
        QCOMPARE(left.contains(QStringLiteral(".100103.moving")), moving);
        QCOMPARE(left.contains(QStringLiteral(".100103.previous")), moving);
        // Between setting the first version aside and moving the new one in, the product
        // folder is not there.
        QCOMPARE(left.contains(QStringLiteral("100103")), step != QLatin1String("move"));
    }
    QCOMPARE(helper.state(), QProcess::Running);
    ::kill(pid_t(helper.processId()), SIGKILL);
    QVERIFY(helper.waitForFinished(10000));
    QVERIFY(QFileInfo::exists(archive));

    newStartAgrees(expected, partialKept);
    // The first version, as it was.
    QCOMPARE(entryPage(), QString::fromUtf8(firstEdition));
    // The next test starts without it.
    QFile::remove(PackageCache::recordPath(archive));
    QFile::remove(archive);
}

void TestInstallRecovery::restartContinuesTheDownload_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed") << true;
    QTest::newRow("the window closed") << false;
}

void TestInstallRecovery::restartContinuesTheDownload()
{
    // The program is killed, or its window closed, while a package arrives. The next
    // start shows the package as paused with its progress and continues the partial
    // archive when asked: the server sees a range request, and the unpacked archive is
    // the server's, byte for byte.
    QFETCH(bool, killed);
    const QString id = QStringLiteral("100101");
    const QString archive = PackageCache::archivePath(id, QStringLiteral("1"));
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":4096,"intervalMs":50})");
    QProcess helper;
    startHelper(helper, killed ? QStringLiteral("download") : QStringLiteral("quit-download"), id);
    if (killed) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 100000 && QFileInfo::exists(PackageCache::recordPath(archive)), 30000);
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(10000));
    } else {
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QVERIFY(QFileInfo::exists(m_home.filePath(QStringLiteral("quitting"))));
    }
    const qint64 part = QFileInfo(archive).size();
    QVERIFY(part > 100000);
    // The services as before, at full speed.
    admin("/__admin/reset", "{}");
    admin("/__admin/settings", QByteArray(R"({"bulkFiles":)") + QByteArray::number(bulkFiles) + "}");

    NetworkStatus online;
    online.change(true);
    DuaManager again(m_shelf.settings, &online);
    startAgain(again);
    DuaData *dua = again.dua(id);
    QVERIFY(dua);
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    AdditionalInfo *base = dua->service().packages.front().get();
    QVERIFY(dua->paused() && base->paused);
    const int shown = ResumeRecord::read(archive).percentOf(part);
    QVERIFY(shown > 0);
    QCOMPARE(base->downloadProgress, shown);
    // The server pass of the start: the package as it is now; still paused.
    QSignalSpy serviced(dua, &DuaData::serviceRequestDone);
    dua->requestService();
    QVERIFY(serviced.wait(10000));
    QVERIFY(dua->paused() && base->paused);
    QCOMPARE(base->downloadProgress, shown);

    QString unpacked;
    DuaDownloadManager::setArchiveInspector([&unpacked](const AdditionalInfo *, const QString &zipPath) {
        QFile file(zipPath);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
            unpacked = QString::fromLatin1(hash.result().toHex());
    });
    const auto restore = qScopeGuard([] { DuaDownloadManager::setArchiveInspector({}); });
    QSignalSpy finished(dua, &DuaData::downloadFinished);
    dua->resumeDownload();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(dua->status(), int(DuaData::CompletePackage));
    const QJsonArray downloads = m_services.state().value(QStringLiteral("downloads")).toArray();
    QCOMPARE(downloads.size(), 1);
    QCOMPARE(downloads.at(0)[QStringLiteral("range")].toString(), QStringLiteral("bytes=%1-").arg(part));
    QCOMPARE(downloads.at(0)[QStringLiteral("status")].toInt(), 206);
    // The service record names the archive's hash.
    QCOMPARE(unpacked, base->hash);
    QCOMPARE(filesBelow(ApplicationSettings::duaPath(id) + QStringLiteral("/bulk")), bulkFiles);
    QTRY_COMPARE(entriesOf(PackageCache::folder()), QStringList());

    // Not installed again for the next test.
    QSignalSpy removed(dua, &DuaData::removed);
    dua->remove();
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, 20000);
    QTRY_VERIFY(dua->isIdle());
}

void TestInstallRecovery::quitWhileUnpacking()
{
    // The program ends (its window closed) while an update unpacks: the unpacking
    // stops, its staging folder goes, and the process ends at once instead of running
    // on unseen until the files are out.
    installFirstVersion();
    admin("/__admin/settings", R"({"updateAvailable":true})");
    QProcess helper;
    startHelper(helper, QStringLiteral("quit"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_home.filePath(QStringLiteral("quitting"))), 60000);
    QElapsedTimer clock;
    clock.start();
    // Unstopped, the rest of the entries would take 15 s at the least. The helper may
    // already have ended while the marker was polled for.
    QVERIFY(helper.state() == QProcess::NotRunning || helper.waitForFinished(30000));
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    // Gone before the process ended, not left to the next start.
    for (const QString &name : entriesOf(ApplicationSettings::duaPath(QString())))
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    // The archive that arrived whole waits for the next try.
    newStartAgrees(DuaData::MainPackage, true);
    QCOMPARE(entryPage(), QString::fromUtf8(firstEdition));
    const QString archive = PackageCache::archivePath(product, QStringLiteral("1"));
    QFile::remove(PackageCache::recordPath(archive));
    QFile::remove(archive);
}

void TestInstallRecovery::stoppedUnpackingIsNotDownloadedAgain_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("killed while unpacking") << "unpack";
    QTest::newRow("the window closed while unpacking") << "quit";
    QTest::newRow("killed after the last byte, before the unpacking") << "downloaded";
}

void TestInstallRecovery::stoppedUnpackingIsNotDownloadedAgain()
{
    // The update of a large package arrived whole; its unpacking did not end. The next
    // start shows the package as paused at 100 %, and going on unpacks the archive it
    // holds: the content server sees no request, and the update is installed.
    QFETCH(QString, step);
    installFirstVersion();
    admin("/__admin/settings", R"({"updateAvailable":true})");
    const QString archive = PackageCache::archivePath(product, QStringLiteral("1"));
    QProcess helper;
    startHelper(helper, step == QLatin1String("downloaded") ? QStringLiteral("unpack") : step);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_home.filePath(step == QLatin1String("quit") ? QStringLiteral("quitting") : QStringLiteral("paused"))), 60000);
    if (helper.state() == QProcess::Running) {
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(10000));
    }
    QVERIFY(QFileInfo::exists(archive) && QFileInfo::exists(PackageCache::recordPath(archive)));
    if (step == QLatin1String("downloaded")) {
        // As a kill between the last byte and the unpacking leaves it: the record of the
        // download, which does not say "whole" yet.
        ResumeRecord record = ResumeRecord::read(archive);
        QCOMPARE(record.size, QFileInfo(archive).size());
        record.complete = false;
        QVERIFY(record.write(archive));
    }
    // (The update stays the one the archive is of.)
    const int downloadsBefore = m_services.state().value(QStringLiteral("downloads")).toArray().size();

    NetworkStatus online;
    online.change(true);
    DuaManager again(m_shelf.settings, &online);
    startAgain(again);
    DuaData *dua = again.dua(product);
    QVERIFY(dua);
    QCOMPARE(dua->status(), int(DuaData::MainPackage));
    QCOMPARE(entryPage(), QString::fromUtf8(firstEdition));
    // The packages as the server has them now (the update).
    QSignalSpy serviced(dua, &DuaData::serviceRequestDone);
    dua->requestService();
    QVERIFY(serviced.wait(10000));
    dua->checkUpdateAvailable();
    AdditionalInfo *base = dua->service().packages.front().get();
    QVERIFY(dua->updateAvailable());
    QVERIFY(dua->paused() && base->paused);
    QCOMPARE(base->downloadProgress, 100);

    QSignalSpy finished(dua, &DuaData::downloadFinished);
    dua->resumeDownload();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(m_services.state().value(QStringLiteral("downloads")).toArray().size(), downloadsBefore);
    QCOMPARE(dua->status(), int(DuaData::MainPackage));
    QVERIFY(!dua->paused());
    // The update's entry page, not the first version's.
    QVERIFY(!entryPage().isEmpty() && entryPage() != QString::fromUtf8(firstEdition));
    QCOMPARE(filesBelow(folder() + QStringLiteral("/bulk")), bulkFiles);
    QTRY_VERIFY(dua->isIdle());
    QCOMPARE(entriesOf(PackageCache::folder()), QStringList());
    for (const QString &name : entriesOf(ApplicationSettings::duaPath(QString())))
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
}

void TestInstallRecovery::removalLeavesNothingInTheCache_data()
{
    QTest::addColumn<bool>("paused");
    QTest::newRow("while the archive arrives") << false;
    QTest::newRow("while the download is paused") << true;
}

void TestInstallRecovery::removalLeavesNothingInTheCache()
{
    // The user removes a product while its archive arrives, or while its download is
    // paused: nothing of it stays, its record neither.
    QFETCH(bool, paused);
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":2048,"intervalMs":50})");
    DuaData *dua = m_shelf.manager->dua(QStringLiteral("100101"));
    QVERIFY(dua);
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    dua->download(dua->service().packages.front().get());
    const QString archive = PackageCache::archivePath(QStringLiteral("100101"), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 0 && QFileInfo::exists(PackageCache::recordPath(archive)), 20000);
    if (paused) {
        dua->pauseDownload();
        QTRY_VERIFY(dua->isIdle());
        QVERIFY(dua->paused());
        QVERIFY(QFileInfo::exists(archive) && QFileInfo::exists(PackageCache::recordPath(archive)));
    }
    dua->remove();
    QTRY_VERIFY(dua->isIdle());
    QTRY_COMPARE(entriesOf(PackageCache::folder()), QStringList());
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QVERIFY(!dua->paused());
    QVERIFY(!QFileInfo::exists(ApplicationSettings::duaPath(QStringLiteral("100101"))));
}

void TestInstallRecovery::signOutStopsTheInstallations()
{
    // One product downloads, another unpacks (slowly) when the user signs out: both stop
    // before the product objects go, and nothing of the user who left is written after.
    std::atomic_int unpacked{0};
    PackageArchive::setStepHook([&unpacked](PackageArchive::Step step, int, int) {
        if (step == PackageArchive::Step::Unpacking) {
            ++unpacked;
            QThread::msleep(5);
        }
    });
    const auto restore = qScopeGuard([] { PackageArchive::setStepHook({}); });
    DuaData *unpacking = m_shelf.manager->dua(QStringLiteral("100102"));
    DuaData *downloading = m_shelf.manager->dua(QStringLiteral("100101"));
    QVERIFY(unpacking && downloading);
    QCOMPARE(unpacking->status(), int(DuaData::NoPackage));
    unpacking->download(unpacking->service().packages.front().get());
    QTRY_VERIFY_WITH_TIMEOUT(unpacked > 20, 30000);
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":2048,"intervalMs":50})");
    downloading->download(downloading->service().packages.front().get());
    // A part of the archive and its record, to be continued by this user only.
    const QString archive = PackageCache::archivePath(QStringLiteral("100101"), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 0 && QFileInfo::exists(PackageCache::recordPath(archive)), 20000);
    QPointer<DuaData> first(unpacking);
    QPointer<DuaData> second(downloading);

    QVERIFY(m_shelf.login->logout());
    QTRY_VERIFY(m_shelf.manager->duas().isEmpty());
    // The product objects go once their work has stopped: soon, not after the unpacking.
    QTRY_VERIFY_WITH_TIMEOUT(!first && !second, 5000);
    QVERIFY(unpacked < bulkFiles);
    const int stoppedAt = unpacked;
    QTest::qWait(300);
    QCOMPARE(int(unpacked), stoppedAt);
    for (const QString &name : entriesOf(ApplicationSettings::duaPath(QString())))
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    QVERIFY(!QFileInfo::exists(ApplicationSettings::duaPath(QStringLiteral("100102"))));
    QCOMPARE(DownloadStatusFile::read(DuaData::statusFilePath()).value(QStringLiteral("100102"), 0), 0);
    // The partial download goes with the user; the archive that arrived whole waits for
    // the product's next installation.
    const QString whole = QFileInfo(PackageCache::archivePath(QStringLiteral("100102"), QStringLiteral("1"))).fileName();
    QTRY_COMPARE(entriesOf(PackageCache::folder()), QStringList({whole, whole + QStringLiteral(".record")}));
    QVERIFY(ResumeRecord::read(PackageCache::archivePath(QStringLiteral("100102"), QStringLiteral("1"))).complete);
    PackageCache::removeAll();
}

QTEST_GUILESS_MAIN(TestInstallRecovery)
#include "tst_install_recovery.moc"
