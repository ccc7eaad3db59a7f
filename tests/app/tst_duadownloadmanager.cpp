/*
 * Tests the package download manager against a local HTTP server. Each test builds a Product that
 * records what the manager reports, and points the product's packages at routes that m_server
 * answers. It then runs a download and checks the install status, the files unpacked into the
 * product folder, what is left in the cache folder, the requests the server saw and the errors the
 * error handler showed. initTestCase sets up test-mode paths, the settings read from a small
 * deployment file, and the fixed archive routes. init clears the product folders and the package
 * cache before every test and data row, so no part of an earlier download is continued. The
 * helpers shape server answers (whole, broken off, ranged) or install a request handler or archive
 * inspector for one test, and the tests clear those hooks again before they end.
 */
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
using VelmoTest::HeaderList;
using VelmoTest::HttpReply;

namespace {

// The product side of the manager, as plain as it gets: it records what it is told.
class Product : public QObject, public VelmoApp::DownloadOwner
{
public:
    // Owned here, so every AdditionalInfo handed to a manager lives as long as the Product. The
    // manager and the tests only hold the raw pointers that add() returns.
    std::vector<std::unique_ptr<AdditionalInfo>> packages;
    // Whatever the manager last passed to setInstallStatus. The tests read it back as a plain
    // number: 0, 1 or 2.
    int status = 0;
    // Counts the saveStatus calls. basePackageThenMedia expects one call per installed package, as
    // it does for updateChecks below.
    int saves = 0;
    int updateChecks = 0;
    // Recomputed from the packages' own flags each time the manager calls updateDownloading or
    // updateExtracting. Each is true while any package has its flag set, and false for an empty
    // list.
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
    // The product id. It names the product folder and, with a package's aid, the cache archive.
    // add() copies it into each package, so a test that needs another product
    // (sameFileNameTwoProducts) changes it before adding packages.
    QString id = QStringLiteral("5001");
    QString dienstId() const override { return id; }
    // Counted from the packages added so far. With one package only (singlePackageIsComplete), the
    // base alone takes the status to 2.
    int packageCount() const override { return int(packages.size()); }
    int installStatus() const override { return status; }
    void setInstallStatus(int s) override { status = s; }
    void saveStatus() override { ++saves; }
    void checkUpdateAvailable() override { ++updateChecks; }

    // The address refresh: a new address for the package after a while, if there is one.
    QPointer<DuaDownloadManager> manager;
    // Empty means there is no new address, and renewAddress refuses at once.
    QUrl renewedUrl;
    // Counts every call, refused ones as well. expiredAddressIsRenewed expects exactly one in each
    // of its rows.
    int renewals = 0;
    // Returns true when a new address will follow. The address arrives 20 ms later on the event
    // loop: package->url is set, then addressRenewed is called, so the manager gets its answer
    // only after renewAddress has returned. If the manager is gone by then, the QPointer is null
    // and the report is skipped. The timer's context is this Product, so the pending lambda goes
    // with it.
    bool renewAddress(AdditionalInfo *package) override
    {
        ++renewals;
        if (renewedUrl.isEmpty())
            return false;
        QTimer::singleShot(20, this, [this, package] {
            package->url = renewedUrl;
            if (manager)
                manager->addressRenewed(package, true);
        });
        return true;
    }

    // Creates a package of the given kind, with kind also used as the aid that, together with the
    // product id, names the package's archive in the cache (see archiveOf). The package id starts
    // as the product id; packageNamesAnotherFolder overwrites it afterwards.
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
    // Waits up to ten seconds for a new finished signal. The caller checks the status and the
    // files itself.
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    manager.download(package);
    return finished.wait(10000);
}

// Builds a zip archive in memory, one entry per (name, content) pair, in the given order. Names go
// into the archive as given, so an entry such as ../../evil.txt reaches the unsafe-entry test
// unchanged.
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
    // The bytes are taken only after close(), because a zip's central directory is written at the
    // end. Without it the buffer holds no readable archive.
    zip.close();
    return buffer.data();
}

// Stands in for the login's handler: every new request gets the user's access token.
class BearerHandler : public SimpleNet::GlobalRequestHandler
{
public:
    // Called for each request created while this handler is the global instance. The tests expect
    // the header to reach the server as Bearer access-1.
    void requestCreated(SimpleNet::Request *request) override { request->setBearerAuthorization(QStringLiteral("access-1")); }
};

// Holds requests refused with 401 until replay(), as the login's handler does while it
// refreshes the token; a request that refuses to start again is ended.
class HoldingHandler : public SimpleNet::RequestErrorHandler
{
public:
    // QPointers, so a request deleted in the meantime (for example by a cancel) turns null and
    // replay() skips it.
    QList<QPointer<SimpleNet::Request>> held;
    // Counts held requests whose request() call returned false on replay.
    // heldForTokenNotSentAfterCancel expects one after a cancel or a forced offline.
    int refusedReplays = 0;

    // Only a 401 is taken. The request is marked not busy, its reply dropped and the request kept
    // in held; returning Handled keeps the usual error path out. Any other status returns None and
    // gets the normal handling.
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
        // Copied and cleared first, so handle() may append to held while the copy is walked.
        const auto requests = held;
        held.clear();
        for (SimpleNet::Request *request : requests) {
            // A null pointer (a deleted request) is skipped. A request whose request() returns
            // true is sent again and left to finish on its own. One that returns false is ended at
            // once through failRequestNow and counted.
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
    // One shared handler for every request created while this is the global instance, so all of a
    // test's 401s end up in handler.held.
    HoldingHandler handler;
    void requestCreated(SimpleNet::Request *request) override { request->setHandler(&handler); }
};


// A range answer of `body` from `from` on, as a server that supports ranges sends it.
HttpReply partFrom(const QByteArray &body, qint64 from, const HeaderList &validators)
{
    // For example, a 1,000-byte body with from = 400 gives the last 600 bytes and the header
    // "Content-Range: bytes 400-999/1000". int(from) is enough because the test bodies stay far
    // below the int range.
    HttpReply reply = HttpReply::text(206, body.mid(int(from)), "application/zip");
    reply.headers += validators;
    reply.withHeader("Content-Range", QByteArray("bytes ") + QByteArray::number(from) + '-'
                                          + QByteArray::number(body.size() - 1) + '/' + QByteArray::number(body.size()));
    return reply;
}

// A full 200 answer carrying the given validators. A dropAfter of -1 leaves it whole; any other
// value is the byte count after which the server breaks the answer off.
HttpReply whole(const QByteArray &body, const HeaderList &validators, qint64 dropAfter = -1)
{
    HttpReply reply = HttpReply::text(200, body, "application/zip");
    reply.headers += validators;
    reply.dropAfter = dropAfter;
    return reply;
}

// A package server whose first answer breaks off after `breakAt` bytes; answers after it
// are whole. A request for a range gets `ranged` (by default, as a server with range
// support answers: the rest from there). The network layer may send a broken-off
// request once more by itself; that copy gets a whole answer, which it throws away.
VelmoTest::TestHttpServer::Answer breakingServer(const QByteArray &body, const HeaderList &validators, qint64 breakAt,
                                                 std::function<HttpReply(qint64 from)> ranged = {})
{
    // Shared by every copy of the lambda, so only the very first request without a range, in all
    // copies together, gets the broken answer.
    auto first = std::make_shared<bool>(true);
    return [=](const VelmoTest::RecordedRequest &request) {
        // A Range header of the form bytes=N- : mid(6) drops "bytes=" and chopped(1) the trailing
        // "-", so bytes=120000- gives 120000.
        const QByteArray range = request.header("Range");
        if (range.startsWith("bytes=")) {
            const qint64 from = range.mid(6).chopped(1).toLongLong();
            return ranged ? ranged(from) : partFrom(body, from, validators);
        }
        // std::exchange reads the flag and clears it in one step, so this branch is taken once
        // only.
        if (std::exchange(*first, false))
            return whole(body, validators, breakAt);
        return whole(body, validators);
    };
}

// Keeps only the requests that carried a Range header, in the order they arrived.
QList<VelmoTest::RecordedRequest> withRange(const QList<VelmoTest::RecordedRequest> &requests)
{
    QList<VelmoTest::RecordedRequest> list;
    for (const auto &request : requests) {
        if (request.hasHeader("Range"))
            list << request;
    }
    return list;
}

// The archives as they reach the extraction.
struct Inspected
{
    // The bytes of every archive the manager handed to the inspector before unpacking, in that
    // order. A file that could not be opened is recorded as a marker text, which never equals a
    // real archive body.
    QList<QByteArray> archives;
    Inspected()
    {
        // The inspector is a static hook, so it serves whichever manager reaches extraction while
        // this object lives. It captures this, so the Inspected must outlive any download that can
        // still get there; the destructor clears the hook for the tests that follow.
        DuaDownloadManager::setArchiveInspector([this](const AdditionalInfo *, const QString &zipPath) {
            QFile file(zipPath);
            archives << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        });
    }
    ~Inspected() { DuaDownloadManager::setArchiveInspector({}); }
};

} // namespace

// Each private slot is one test, and a slot with a _data partner runs once per row. Qt runs
// initTestCase once, then init before every test and every row.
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
    void resumesAfterABreak_data();
    void resumesAfterABreak();
    void retriesWithGrowingPauses();
    void givesUpKeepingThePartialArchive();
    void networkLostAndBack_data();
    void networkLostAndBack();
    void expiredAddressIsRenewed_data();
    void expiredAddressIsRenewed();
    void pausedDownloadHoldsNoConnection();
    void partialArchiveGoes_data();
    void partialArchiveGoes();
    void rangedRequestsKeepTheCredentialRules();

private:
    // A package whose archive arrives in two pieces: broken off after `dropAfter` bytes.
    QByteArray resumable() const { return m_resumable; }
    // The cache path is built from the product id and the package's aid, not its address. A
    // changed url (archiveOfThisDownload, a renewed address) therefore keeps the same archive.
    QString archiveOf(const Product &product, const AdditionalInfo *package) const
    {
        return VelmoApp::PackageCache::archivePath(product.id, package->aid);
    }
    static HeaderList validators(const QByteArray &which);
    // Fixed to 5001, the default Product id. Tests with a second product build that folder's path
    // themselves.
    QString productFolder() const { return ApplicationSettings::duaPath(QStringLiteral("5001")); }
    // Every archive anywhere in the cache folder.
    QStringList cacheZips() const
    {
        // Walks the whole cache path recursively, hidden files included, so an archive anywhere
        // under it is found. The package cache folder lies below it, as
        // cancelledDownloadLeavesNoArchive checks.
        QStringList zips;
        QDirIterator it(ApplicationSettings::cachePath(), {QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            zips << it.next();
        return zips;
    }

    VelmoTest::TestHttpServer m_server;
    QNetworkAccessManager m_network;
    // Built once in initTestCase, so every resuming test and row works on the same bytes. Its
    // random content keeps the archive near its data size.
    QByteArray m_resumable;
    // The error handler whose error signal the tests spy on. Argument 3 of that signal holds the
    // message shown, argument 4 the tag compared below.
    std::unique_ptr<VelmoApp::ErrorHandler> m_errors;
    std::unique_ptr<ApplicationSettings> m_settings;
    // Holds deployment.json for the whole run, and is removed with the test object.
    QTemporaryDir m_deployment;
};

void TestDuaDownloadManager::initTestCase()
{
    // In test mode QStandardPaths answers with test locations. The settings, caches and product
    // folders of this run therefore stay apart from a real user's data.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("velmo_download_test"));
    // The server listens on a free port. Every address is built through m_server.url, so the port
    // is never written out, except in the redirect targets that need it.
    QVERIFY(m_server.listen());
    m_errors.reset(new VelmoApp::ErrorHandler);
    QFile deployment(m_deployment.filePath(QStringLiteral("deployment.json")));
    QVERIFY(deployment.open(QIODevice::WriteOnly));
    // The cookie domain set here reappears, with a leading dot, as the name of the header that
    // carries the identity token (see basePackageThenMedia).
    deployment.write(R"({"cookieDomain":"velmo.test"})");
    deployment.close();
    m_settings.reset(new ApplicationSettings(deployment.fileName()));
    // Creates the storage folders the settings name, before any manager writes into them.
    ApplicationSettings::prepareStorage();

    // Fixed answers for the whole run: two valid archives, a body with only the zip signature, an
    // archive with an entry that climbs out of its folder, and 404 and 500 errors.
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
    // Each byte is drawn at random, so the zip built from it stays about as large as the data.
    for (char &c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    HttpReply slow = HttpReply::text(200, zipBytes({{QStringLiteral("slow.bin"), noise}}), "application/zip");
    // Chunked framing announces no length, so the manager never learns a total size. At 4096 bytes
    // every 5 ms, the roughly 49 chunks take about a quarter of a second.
    slow.framing = HttpReply::Chunked;
    slow.chunkSize = 4096;
    slow.chunkDelayMs = 5;
    m_server.route("/chunked.zip", slow);
    // The same archive at 60 ms per chunk takes about 49 × 60 ms, near three seconds. That is long
    // enough for tests to cancel it while it is half written.
    slow.chunkDelayMs = 60;
    m_server.route("/slow.zip", slow);
    // A redirect status with no target address, for the failure row of that name.
    m_server.route("/nowhere.zip", HttpReply::text(302, "moved"));
    // About 3 MB of text that packs into a few hundred kB.
    QByteArray pages;
    // Grows page by page until it passes 3,000,000 bytes. The repeated text packs small, so the
    // archive is far smaller than what it unpacks to.
    for (int page = 0; pages.size() < 3000000; ++page)
        pages += "Seite " + QByteArray::number(page) + ": Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
    m_server.route("/pages.zip", HttpReply::text(200, zipBytes({{QStringLiteral("seiten.txt"), pages}}), "application/zip"));
    // Two products whose archives end in the same file name, both on their way at once.
    HttpReply drip = HttpReply::text(200, zipBytes({{QStringLiteral("wer.txt"), "Produkt A"}, {QStringLiteral("a/noise.bin"), noise}}),
                                     "application/zip");
    // About 25 chunks of 8192 bytes at 10 ms each, so the downloads of the two products overlap in
    // time.
    drip.chunkSize = 8192;
    drip.chunkDelayMs = 10;
    m_server.route("/a/paket.zip", drip);
    // Same entry names, other content. A mix-up between the two downloads therefore shows in the
    // wer.txt each product folder ends with.
    drip.body = zipBytes({{QStringLiteral("wer.txt"), "Produkt B"}, {QStringLiteral("b/noise.bin"), noise}});
    m_server.route("/b/paket.zip", drip);
    // About 300 kB that do not compress, so every byte of the archive counts.
    QByteArray more(300000, Qt::Uninitialized);
    for (char &c : more)
        c = char(QRandomGenerator::global()->bounded(256));
    // Two entries: a small page that proves the unpack, and 300,000 random bytes that make breaks
    // at 60,000 to 120,000 bytes fall well inside the archive.
    m_resumable = zipBytes({{QStringLiteral("app.html"), "<html>Fortsetzung</html>"}, {QStringLiteral("daten.bin"), more}});
    // Broken downloads go on soon in these tests.
    DuaDownloadManager::setRetryPauses({50, 100, 150}, 20);
}

void TestDuaDownloadManager::init()
{
    // duaPath of an empty id is the folder of all products (see packageNamesAnotherFolder), so
    // every product folder goes, not only 5001's.
    QDir(ApplicationSettings::duaPath(QString())).removeRecursively();
    // Nothing of an earlier test's downloads to continue.
    QDir(VelmoApp::PackageCache::folder()).removeRecursively();
    // The recorded requests start empty for every test, so counts and lastRequest see only this
    // test's traffic. The routes stay.
    m_server.clearRequests();
}

void TestDuaDownloadManager::carriesTheAccessToken()
{
    BearerHandler handler;
    // The handler is set only around download(), yet the header is expected at the server. The
    // request therefore has to be created within download() itself.
    SimpleNet::GlobalRequestHandler::setInstance(&handler);
    Product product;
    AdditionalInfo *base = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/base.zip")));
    // An empty identity token. The last argument is the text that basePackageThenMedia expects in
    // the cookie-domain header.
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
    // Here the identity token is given, to be sent in the header named after the cookie domain.
    DuaDownloadManager manager(&product, &product, &m_network, QStringLiteral("id.token.text"));
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    QSignalSpy failed(&manager, &DuaDownloadManager::failed);

    manager.download(base);
    // download() sets the flag before returning, before any event-loop turn.
    QVERIFY(base->downloading);
    QVERIFY(finished.wait(10000));
    // With the base of two packages in, the status is 1. After the media package it is 2, and each
    // package brings one saveStatus and one checkUpdateAvailable call, hence 2 and 2 below.
    QCOMPARE(product.status, 1);
    QCOMPARE(base->downloadProgress, 100);
    QVERIFY(!base->downloading && !base->extracting);
    // The last-modified value is kept from the base download.
    QVERIFY(base->previouslyModified.isValid());
    QVERIFY(QFileInfo::exists(productFolder() + QStringLiteral("/app.html")));
    // The archive is removed once it has been unpacked.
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
    // The test polls because activeCount may still include the download when finished arrives.
    QTRY_COMPARE(manager.activeCount(), 0);
    QVERIFY(!product.downloading && !product.extracting);
}

void TestDuaDownloadManager::mediaBeforeBase_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<int>("status");
    // The base arrives after the media package and completes the product (status 2), or it fails
    // and the status stays 0.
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
    // The media package alone: it finishes, but the status stays 0.
    manager.download(media);
    QVERIFY(finished.wait(10000));
    QCOMPARE(product.status, 0);
    manager.download(base);
    // Both signals count: in the failing row the base ends with error, not finished, so one of
    // each makes two.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count() + failed.count(), 2, 10000);
    QCOMPARE(product.status, status);
    // app.html comes only from the base archive, so it exists exactly in the row that reaches 2.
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

    // One GiB, for the volume sizes below.
    constexpr qint64 gib = qint64(1) << 30;
    // An empty address: the error comes before any request is made.
    QTest::newRow("no address") << QString() << "DDM/U: 1" << qint64(-1) << qint64(-1);
    QTest::newRow("404") << "/missing.zip" << "DDM/D: 404" << qint64(-1) << qint64(-1);
    QTest::newRow("500") << "/error.zip" << "DDM/D: 500" << qint64(-1) << qint64(-1);
    // A marker that failures() replaces with the address of a port that was just closed.
    QTest::newRow("refused connection") << "refused" << "DDM/D: 0" << qint64(-1) << qint64(-1);
    QTest::newRow("not an archive") << "/broken.zip" << "DDM/E: -" << qint64(-1) << qint64(-1);
    QTest::newRow("entry outside the folder") << "/evil.zip"
                                              << QString("DDM/E: %1").arg(int(VelmoApp::PackageArchive::UnsafeEntry)) << qint64(-1) << qint64(-1);
    QTest::newRow("redirect without a target") << "/nowhere.zip" << "DDM/D: 302" << qint64(-1) << qint64(-1);
    // The disk-space error: the archive itself does not fit, or what it unpacks to does
    // not (a few hundred kB that unpack to 3 MB); the reserve stays free either way.
    QTest::newRow("disk full") << "/base.zip" << "DDM/S: 1" << qint64(10) << 100 * gib;
    // One GiB plus 1,500,000 bytes free. The archive of a few hundred kB is let through and
    // downloaded, and the error comes only when the 3 MB it unpacks to are weighed.
    QTest::newRow("archive fits, not the unpacked files") << "/pages.zip" << "DDM/S: 2" << gib + 1500000 << 100 * gib;
}

void TestDuaDownloadManager::failures()
{
    QFETCH(QString, path);
    QFETCH(QString, tag);
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, totalBytes);
    // A freeBytes of -1 leaves the real volume's probe in place.
    if (freeBytes >= 0)
        VelmoApp::DiskSpace::setProbe([=](const QString &) { return VelmoApp::DiskSpace::Volume{freeBytes, totalBytes}; });
    // Runs at every exit of the test, failed checks included, so later tests see the real disk
    // again.
    const auto restore = qScopeGuard([] { VelmoApp::DiskSpace::setProbe({}); });

    QUrl url;
    // A port from a server that was just closed has nobody listening, so the connection is
    // refused.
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
    // The failure may already be signalled within download(), as with an empty address, so a count
    // above zero passes without waiting.
    QVERIFY(failed.count() > 0 || failed.wait(10000));
    QTRY_COMPARE(shown.count(), 1);
    // The archive library decides the exact code of a file that is no archive.
    if (tag.endsWith(QLatin1Char('-')))
        QVERIFY2(shown.first().at(4).toString().startsWith(tag), qPrintable(shown.first().at(4).toString()));
    else
        QCOMPARE(shown.first().at(4).toString(), tag);
    // Disk-space tags come with their own message. Every other failure shows the general download
    // message, checked by its start.
    if (tag.startsWith(QLatin1String("DDM/S")))
        QCOMPARE(shown.first().at(3).toString(), QStringLiteral("Nicht genug Speicher!"));
    else
        QVERIFY(shown.first().at(3).toString().startsWith(QStringLiteral("Bei einem oder mehreren Ihrer Produkten")));

    QTRY_COMPARE(manager.activeCount(), 0);
    QVERIFY(!package->downloading && !package->extracting);
    QVERIFY(!product.downloading && !product.extracting);
    QCOMPARE(product.status, 0);
    // An archive that arrived whole and found no room on the disk waits for the next
    // try, which needs no download; any other goes.
    if (tag == QLatin1String("DDM/S: 2")) {
        QCOMPARE(cacheZips().size(), 1);
        QVERIFY(package->paused);
        QCOMPARE(package->downloadProgress, 100);
        manager.discardPartial(package);
    }
    QVERIFY(cacheZips().isEmpty());
    // evil.txt must not appear in the data folder, where the ../.. entry would lead.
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
    // 100 GiB. After the write fails, the probe reports 4096 bytes free in the disk-full row and
    // half the volume in the other, and the tag follows from that.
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
        // While limit lives, writes past 64 KiB are meant to fail; isSet checks that the limit
        // took hold. The archive of about 200 kB outgrows it half-way. The scope closes once the
        // error is shown, so later tests write freely.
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
    // Waits for the archive to exist with some bytes in it, so the cancel hits a file that is half
    // written.
    QTRY_VERIFY_WITH_TIMEOUT(!cacheZips().isEmpty() && QFileInfo(cacheZips().first()).size() > 0, 10000);
    const QString archive = cacheZips().first();
    QVERIFY(archive.startsWith(VelmoApp::PackageCache::folder()));
    // The archive is claimed while this download writes it, and the cancel drops the claim with
    // the file.
    QVERIFY(VelmoApp::PackageCache::isClaimed(archive));
    manager.abortDownloads();
    QTRY_COMPARE(manager.activeCount(), 0);
    QTRY_VERIFY(cacheZips().isEmpty());
    QVERIFY(!VelmoApp::PackageCache::isClaimed(archive));
    // Idle only after the cancel has left nothing running or waiting.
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
    // Samples every 5 ms, but only while the package is downloading, so the 100 set at the end is
    // not among them.
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (package->downloading)
            seen << package->downloadProgress;
    });
    sampler.start(5);

    manager.download(package);
    QVERIFY(finished.wait(20000));
    // At least five samples over the quarter-second download, so the check below really sees a
    // download that is running.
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
    // Waits until the server has seen the request, so the abort hits a running download.
    QTRY_VERIFY(m_server.requestCount("/slow.zip") > 0);
    manager.abortDownloads();
    // abortDownloads clears the flag before it returns.
    QVERIFY(!package->downloading);
    QTRY_COMPARE(manager.activeCount(), 0);
    // Gives any late error signal 100 ms to show up before counting.
    QTest::qWait(100);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(product.status, 0);

    // Forced offline instead: the same download fails and tells the user.
    manager.download(package);
    // A second request on the route means the new download is under way.
    QTRY_VERIFY(m_server.requestCount("/slow.zip") > 1);
    // Unlike abortDownloads, this ends the downloads as failed, so the user is told.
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
    // The download is under way once progress passed 1 or the server saw its request.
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
    // Each product folder must hold its own archive's wer.txt, although both archives end in
    // paket.zip.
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
    // Product 5002's folder exists beforehand, so anything unpacked into it would leave it
    // non-empty.
    QVERIFY(QDir().mkpath(other));
    const QString data = ApplicationSettings::dataPath();
    // A snapshot of the data folder, compared after the failed download to show nothing new
    // appeared.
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
    // Both signals append to one list, so their order is what the test compares.
    connect(&manager, &DuaDownloadManager::folderRemoved, this, [&](bool removed) { order << (removed ? "removed" : "not removed"); });
    connect(&manager, &DuaDownloadManager::finished, this, [&] { order << QStringLiteral("installed"); });
    // The removal is started first, the download right after, with no wait between.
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
    // routeOnce answers the first request with 401; later requests fall through to the 200 route
    // below.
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
    // The 401 has come back and the handler holds the request, while the package still counts as
    // downloading.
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
    // The cancelled request refuses to start again, so the handler ends it, and the server sees no
    // second request.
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
    // The redirect target carries a signed query, which must stay out of the log.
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
    // Exactly two requests: the publisher's address and the hop it redirects to.
    QCOMPARE(sent.size(), 2);
    QVERIFY(sent.at(0).path.startsWith("/umleitung.zip"));
    QCOMPARE(sent.at(0).header("Authorization"), QByteArray("Bearer access-1"));
    QCOMPARE(sent.at(0).header(".velmo.test"), QByteArray("id.token.text"));
    QCOMPARE(sent.at(1).path, QByteArray("/base.zip?sig=geheim"));
    // The token and the identity header go along on the hop only when its host is the publisher's.
    QCOMPARE(sent.at(1).hasHeader("Authorization"), credentials);
    QCOMPARE(sent.at(1).hasHeader(".velmo.test"), credentials);
    // The signed part of an address never reaches the log.
    QVERIFY2(log.find(QStringLiteral("geheim")).isEmpty(), qPrintable(log.find(QStringLiteral("geheim"))));
}

void TestDuaDownloadManager::untrustedAddressesGetNoCredentials_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("credentials");
    // https carries credentials to any host, plain http only to the local machine. Other http
    // hosts and other schemes get none.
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
    // A bare package and request, with no manager: prepareRequest builds the QNetworkRequest
    // without sending it.
    AdditionalInfo package;
    package.url = url;
    VelmoApp::DownloadRequest request(&m_network, &package, ApplicationSettings::cachePath(QStringLiteral("x.zip")),
                                      "id.token.text", nullptr);
    // Cleared right after construction, yet the header is expected below, so the DownloadRequest
    // takes the token while it is built.
    SimpleNet::GlobalRequestHandler::setInstance(nullptr);
    QNetworkRequest sent;
    // The empty second argument leaves out whatever else it may carry.
    QVERIFY(request.prepareRequest(url, QString(), &sent));
    QCOMPARE(sent.hasRawHeader("Authorization"), credentials);
    QCOMPARE(sent.hasRawHeader(".velmo.test"), credentials);
}

// "etag", "date" or "both" choose the validator headers sent with every answer. Any other value,
// such as "none", gives none.
HeaderList TestDuaDownloadManager::validators(const QByteArray &which)
{
    HeaderList list;
    if (which == "etag" || which == "both")
        list.append(qMakePair(QByteArray("ETag"), QByteArray("\"v1-7f3a\"")));
    if (which == "date" || which == "both")
        list.append(qMakePair(QByteArray("Last-Modified"), QByteArray("Mon, 02 Sep 2024 08:00:00 GMT")));
    return list;
}

void TestDuaDownloadManager::resumesAfterABreak_data()
{
    QTest::addColumn<QByteArray>("validator");  // what the first answer carries
    QTest::addColumn<QString>("second");        // the server's answer to the range asked for
    QTest::addColumn<QByteArray>("ifRange");    // what the request for the rest carries
    QTest::addColumn<bool>("continued");        // the archive grew on from the break: the bar never goes back
    QTest::addColumn<bool>("freshRun");         // a run without a range followed

    // The ETag that validators() sends, which a request for the rest has to repeat in If-Range.
    const QByteArray etag = "\"v1-7f3a\"";
    QTest::newRow("206 continues, ETag") << QByteArray("both") << "206" << etag << true << false;
    QTest::newRow("206 continues, date only") << QByteArray("date") << "206" << QByteArray("Mon, 02 Sep 2024 08:00:00 GMT")
                                              << true << false;
    // A 200 to a range request is the whole file again. The manager starts over from byte 0 within
    // that answer, so no further run follows, and the last request is the ranged one.
    QTest::newRow("no range support: 200 starts again") << QByteArray("both") << "200" << etag << false << false;
    // 416 refuses the range. The part is dropped, and a run without a range follows.
    QTest::newRow("416 starts again") << QByteArray("etag") << "416" << etag << false << true;
    // A 206 whose Content-Range starts 10 bytes past the asked position is not the rest, so the
    // part is dropped.
    QTest::newRow("206 of another range starts again") << QByteArray("etag") << "206 elsewhere" << etag << false << true;
    // A 206 under another ETag is another version of the file, so the part is dropped.
    QTest::newRow("206 of another package starts again") << QByteArray("etag") << "206 changed" << etag << false << true;
    // With no ETag and no Last-Modified there is nothing for If-Range, so no range is asked for
    // and a new run starts from zero.
    QTest::newRow("no validator: no range asked for") << QByteArray("none") << "-" << QByteArray() << false << true;
}

void TestDuaDownloadManager::resumesAfterABreak()
{
    QFETCH(QByteArray, validator);
    QFETCH(QString, second);
    QFETCH(QByteArray, ifRange);
    QFETCH(bool, continued);
    QFETCH(bool, freshRun);
    const QByteArray body = resumable();
    // The first answer breaks off after 120,000 bytes.
    constexpr qint64 breakAt = 120000;
    // Each row gets its own path from a hash of its data tag. Routes outlive a test, so no row
    // meets an answer set up by another.
    const QByteArray path = "/resume-" + QByteArray::number(qHash(QByteArray(QTest::currentDataTag()))) + ".zip";
    const HeaderList sent = validators(validator);
    std::function<HttpReply(qint64)> ranged;
    // For "206" and "-" the lambda stays empty, and breakingServer answers a range with the true
    // rest.
    if (second == QLatin1String("200"))
        ranged = [=](qint64) { return whole(body, sent); };
    else if (second == QLatin1String("416"))
        ranged = [](qint64) { return HttpReply::text(416, "").withHeader("Content-Range", "bytes */1"); };
    else if (second == QLatin1String("206 elsewhere"))
        ranged = [=](qint64 from) { return partFrom(body, from + 10, sent); };
    else if (second == QLatin1String("206 changed"))
        ranged = [=](qint64 from) { return partFrom(body, from, {qMakePair(QByteArray("ETag"), QByteArray("\"v2-0000\""))}); };
    m_server.answer(path, breakingServer(body, sent, breakAt, ranged));

    Inspected inspected;
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QString::fromLatin1(path)));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QList<int> progress;
    // Records the progress after each change, to check below that it never went back.
    connect(&manager, &DuaDownloadManager::progressChanged, this, [&] { progress << package->downloadProgress; });
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    QVERIFY(install(manager, package));

    QCOMPARE(product.status, 2);
    QCOMPARE(shown.count(), 0);
    // Whatever way it took, the archive that was unpacked is the server's, byte for byte.
    QCOMPARE(inspected.archives.size(), 1);
    // Byte for byte, so neither a resumed nor a restarted archive may hold stale or doubled bytes.
    QVERIFY(inspected.archives.first() == body);
    const QList<VelmoTest::RecordedRequest> seen = m_server.requests();
    QVERIFY(!seen.first().hasHeader("Range"));
    const QList<VelmoTest::RecordedRequest> ranges = withRange(seen);
    QCOMPARE(ranges.size(), ifRange.isEmpty() ? 0 : 1);
    if (!ranges.isEmpty()) {
        // 120,000 bytes arrived before the break, so the rest is asked for from that byte.
        QCOMPARE(ranges.first().header("Range"), QByteArray("bytes=120000-"));
        QCOMPARE(ranges.first().header("If-Range"), ifRange);
    }
    // A run without a range at the end is exactly the fresh-run rows.
    QCOMPARE(!seen.last().hasHeader("Range"), freshRun);
    // The bar goes on from where it stopped; only a new start goes back.
    QVERIFY(progress.size() > 2);
    // Only rows that continued demand progress that never goes down; a new start may drop it.
    if (continued)
        QVERIFY2(std::is_sorted(progress.cbegin(), progress.cend()), qPrintable(QString::number(progress.size()) + QStringLiteral(" values")));
    QTRY_VERIFY(cacheZips().isEmpty());
    // Nor any record or other file left in the cache folder.
    QVERIFY(QDir(VelmoApp::PackageCache::folder()).isEmpty());
}

void TestDuaDownloadManager::retriesWithGrowingPauses()
{
    // A server in trouble: every answer 503. Three more runs after growing pauses, then
    // the error, once.
    DuaDownloadManager::setRetryPauses({100, 300, 600}, 20);
    const auto restore = qScopeGuard([] { DuaDownloadManager::setRetryPauses({50, 100, 150}, 20); });
    m_server.route("/busy.zip", HttpReply::text(503, "busy"));
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    int requestsWhenShown = -1;
    // Connections whose context is scope end when it goes at the end of the test, so later tests
    // run without them.
    QObject scope; // the connections end with the test
    connect(&m_server, &VelmoTest::TestHttpServer::requestReceived, &scope, [&] { arrivals << clock.elapsed(); });
    // Takes the number of arrivals at the moment the error is shown. Four there means no run
    // follows the error.
    connect(m_errors.get(), &VelmoApp::ErrorHandler::error, &scope, [&] { requestsWhenShown = arrivals.size(); });
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/busy.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    manager.download(package);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
    QCOMPARE(shown.first().at(4).toString(), QStringLiteral("DDM/D: 503"));
    // One first request and three retries, the last of them before the error.
    QCOMPARE(requestsWhenShown, 4);
    QCOMPARE(arrivals.size(), 4);
    // Timers may fire a little early; the pauses still grow as set.
    const QList<qint64> wanted{100, 300, 600};
    // Example: with the first request at 0 ms, the second must come at 90 ms or later (100 × 9 /
    // 10), the third at least 270 ms after the second, and the fourth at least 540 ms after the
    // third.
    for (int i = 1; i < arrivals.size(); ++i) {
        const qint64 gap = arrivals.at(i) - arrivals.at(i - 1);
        QVERIFY2(gap >= wanted.at(i - 1) * 9 / 10, qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(gap)));
    }
    QTRY_VERIFY(manager.isIdle());
    QVERIFY(!package->downloading && !package->paused);
    // 200 ms more without a fifth request: the manager stopped after showing the error.
    QTest::qWait(200);
    QCOMPARE(m_server.requestCount("/busy.zip"), 4);
}

void TestDuaDownloadManager::givesUpKeepingThePartialArchive()
{
    // A server without range support breaks every answer off at the same point: the runs
    // bring nothing new, the user sees the error, and the part stays for the next try.
    const QByteArray body = resumable();
    // Every answer breaks off after 90,000 bytes.
    constexpr qint64 breakAt = 90000;
    const HeaderList sent = validators("etag");
    // route, not routeOnce: ranged or not, every request gets a full 200 broken off at 90,000
    // bytes, so no run gets past that byte.
    m_server.route("/always-breaks.zip", whole(body, sent, breakAt));
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/always-breaks.zip")));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    VelmoTest::LogLines log;
    manager.download(package);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
    QCOMPARE(shown.first().at(4).toString(), QStringLiteral("DDM/D: 200"));
    // More runs, each asking for the rest: one soon after the run that brought the part,
    // three after growing pauses (the network layer may repeat a request by itself).
    QCOMPARE(log.lines.filter(QStringLiteral("continues the archive at 90000 of")).size(), 4);
    QVERIFY(withRange(m_server.requests()).size() >= 4);
    QTRY_VERIFY(manager.isIdle());
    const QString archive = archiveOf(product, package);
    // The part stays at 90,000 bytes, along with its record file.
    QTRY_COMPARE(QFileInfo(archive).size(), breakAt);
    QVERIFY(QFileInfo::exists(VelmoApp::PackageCache::recordPath(archive)));
    QVERIFY(package->paused && !package->downloading);
    // Progress from the part: 90,000 × 100 / body size, about 29 for a body a little over 300,000
    // bytes.
    QCOMPARE(package->downloadProgress, int(breakAt * 100 / body.size()));

    // The next try goes on from there.
    Inspected inspected;
    m_server.clearRequests();
    // A one-time answer with the rest from byte 90,000, for the next try alone.
    m_server.routeOnce("/always-breaks.zip", partFrom(body, breakAt, sent));
    QVERIFY(install(manager, package));
    // The next try resumes from the 90,000 bytes it kept.
    QCOMPARE(withRange(m_server.requests()).value(0).header("Range"), QByteArray("bytes=90000-"));
    QVERIFY(inspected.archives.value(0) == body);
    QVERIFY(!package->paused);
    QTRY_VERIFY(cacheZips().isEmpty());
}

void TestDuaDownloadManager::networkLostAndBack_data()
{
    QTest::addColumn<bool>("lostAgain"); // gone again when the network's run breaks off
    QTest::newRow("back for good") << false;
    QTest::newRow("lost again after its run") << true;
}

void TestDuaDownloadManager::networkLostAndBack()
{
    // The network goes while the archive arrives: no runs while it is gone (whatever the
    // pauses), one when it is back.
    QFETCH(bool, lostAgain);
    const QByteArray body = resumable();
    const HeaderList sent = validators("etag");
    const QByteArray path = lostAgain ? "/lost-twice.zip" : "/lost.zip";
    // The first answer breaks after 100,000 bytes and the rest is sent from there. In the
    // lost-again row the rest breaks once more after 50,000 bytes, leaving 150,000.
    m_server.answer(path, breakingServer(body, sent, 100000, [=](qint64 from) {
        HttpReply rest = partFrom(body, from, sent);
        if (lostAgain)
            rest.dropAfter = 50000;
        return rest;
    }));
    Inspected inspected;
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QString::fromLatin1(path)));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    // Offline before the start: the first run still goes out and brings 100,000 bytes, and the run
    // that would continue waits.
    manager.setOnline(false);
    manager.download(package);
    QTRY_VERIFY(QFileInfo(archiveOf(product, package)).size() == 100000 && manager.activeCount() == 1);
    // Half a second, far more than the 50 ms pause, and still no ranged request.
    QTest::qWait(500);
    QCOMPARE(withRange(m_server.requests()).size(), 0);
    QVERIFY(package->downloading);
    QCOMPARE(shown.count(), 0);

    // Online, and in the lost-again row offline again at once. The one run that coming back allows
    // still starts, and it breaks after 50,000 bytes.
    manager.setOnline(true);
    if (lostAgain)
        manager.setOnline(false);
    if (!lostAgain) {
        QVERIFY(finished.wait(10000));
        QVERIFY(inspected.archives.value(0) == body);
        QCOMPARE(withRange(m_server.requests()).value(0).header("Range"), QByteArray("bytes=100000-"));
        return;
    }
    // Its one run after the network came back is used: the user hears of it now, and
    // what arrived stays.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
    QCOMPARE(withRange(m_server.requests()).size(), 1);
    // The 100,000 bytes of the first run and the 50,000 of the second stay.
    QTRY_COMPARE(QFileInfo(archiveOf(product, package)).size(), qint64(150000));
    QVERIFY(package->paused);
    QCOMPARE(finished.count(), 0);
}

void TestDuaDownloadManager::expiredAddressIsRenewed_data()
{
    QTest::addColumn<bool>("renewable");
    QTest::addColumn<bool>("refusedAgain");
    QTest::addColumn<QString>("tag"); // empty: installed
    QTest::newRow("a new address") << true << false << QString();
    QTest::newRow("no new address") << false << false << "DDM/D: 403";
    QTest::newRow("the new one refused too") << true << true << "DDM/D: 403";
}

void TestDuaDownloadManager::expiredAddressIsRenewed()
{
    // The connection breaks; by the next run the signed address has expired. The product
    // asks for a new one (once) and the download goes on with it, from where it stopped.
    QFETCH(bool, renewable);
    QFETCH(bool, refusedAgain);
    QFETCH(QString, tag);
    const QByteArray body = resumable();
    const HeaderList sent = validators("etag");
    // One path per row, from a hash of its data tag, since each row's answer is stateful.
    const QByteArray path = "/signed-" + QByteArray::number(qHash(QByteArray(QTest::currentDataTag()))) + ".zip";
    const QByteArray renewed = path + ".neu";
    // The first request gets the archive broken off at 70,000 bytes; every later request to the
    // old address gets 403.
    m_server.answer(path, [=, first = std::make_shared<bool>(true)](const VelmoTest::RecordedRequest &) {
        return std::exchange(*first, false) ? whole(body, sent, 70000) : HttpReply::json(R"({"error":"expired"})", 403);
    });
    // The renewed address either refuses as well or sends the rest from byte 70,000.
    m_server.route(renewed, refusedAgain ? HttpReply::json(R"({"error":"expired"})", 403) : partFrom(body, 70000, sent));
    Inspected inspected;
    Product product;
    // The old signed query, which the renewal replaces with its own.
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QString::fromLatin1(path) + "?sig=alt"));
    if (renewable)
        product.renewedUrl = m_server.url(QString::fromLatin1(renewed) + "?sig=neu");
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    // Set after the manager exists, so the delayed renewal can report back to it.
    product.manager = &manager;
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    manager.download(package);
    // One of the two ends the download: installed or an error.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count() + shown.count(), 1, 10000);
    QCOMPARE(product.renewals, 1);
    if (tag.isEmpty()) {
        QCOMPARE(finished.count(), 1);
        QVERIFY(inspected.archives.value(0) == body);
        const VelmoTest::RecordedRequest last = m_server.lastRequest();
        QVERIFY(last.path.startsWith(renewed));
        QCOMPARE(last.header("Range"), QByteArray("bytes=70000-"));
        QCOMPARE(last.header("If-Range"), QByteArray("\"v1-7f3a\""));
        return;
    }
    QCOMPARE(shown.first().at(4).toString(), tag);
    // With no new address the renewed route is never asked; with a refused one it is asked once.
    QCOMPARE(m_server.requestCount(renewed), refusedAgain ? 1 : 0);
    // Refused addresses are no reason to give up what arrived.
    QTRY_VERIFY(manager.isIdle());
    // The 70,000 bytes stay for a later try.
    QCOMPARE(QFileInfo(archiveOf(product, package)).size(), qint64(70000));
    QVERIFY(package->paused);
}

void TestDuaDownloadManager::pausedDownloadHoldsNoConnection()
{
    // Paused half-way: the connection closes, the part stays. The program ends and starts
    // again (a new manager); the download goes on from the part.
    const QByteArray body = resumable();
    const HeaderList sent = validators("both");
    HttpReply drip = whole(body, sent);
    drip.chunkSize = 8192;
    // About 37 chunks of 8192 bytes at 40 ms each, near 1.5 s, so a pause at 20% lands
    // mid-download.
    drip.chunkDelayMs = 40;
    m_server.routeOnce("/pausable.zip", drip);
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/pausable.zip")));
    QSignalSpy shown(m_errors.get(), &VelmoApp::ErrorHandler::error);
    qint64 part = 0;
    {
        DuaDownloadManager manager(&product, &product, &m_network, QString());
        manager.download(package);
        QTRY_VERIFY_WITH_TIMEOUT(package->downloadProgress >= 20, 10000);
        // The download holds one connection open while it runs.
        QCOMPARE(m_server.openConnections(), 1);
        manager.pauseDownloads();
        QVERIFY(package->paused && !package->downloading);
        QVERIFY(package->downloadProgress >= 20);
        QCOMPARE(manager.activeCount(), 0);
        QTRY_COMPARE(m_server.openConnections(), 0);
        QTest::qWait(300);
        // Still one request: the pause started no new run.
        QCOMPARE(m_server.requestCount("/pausable.zip"), 1);
        QTRY_VERIFY(manager.isIdle());
        part = QFileInfo(archiveOf(product, package)).size();
        QVERIFY(part > 0);
        // Keep: the part and its record stay on disk when the manager goes.
        manager.cancelAll(DuaDownloadManager::Partials::Keep);
    }
    QCOMPARE(shown.count(), 0);
    QCOMPARE(QFileInfo(archiveOf(product, package)).size(), part);
    // Read from disk without any manager: part × 100 / body size.
    QCOMPARE(DuaDownloadManager::partialProgress(product.id, package), int(part * 100 / body.size()));

    // A one-time answer with the rest from the part's end, for the manager after the restart.
    m_server.routeOnce("/pausable.zip", partFrom(body, part, sent));
    Inspected inspected;
    DuaDownloadManager again(&product, &product, &m_network, QString());
    QVERIFY(install(again, package));
    QCOMPARE(m_server.lastRequest().header("Range"), QByteArray("bytes=") + QByteArray::number(part) + '-');
    QVERIFY(inspected.archives.value(0) == body);
    QCOMPARE(product.status, 2);
}

void TestDuaDownloadManager::partialArchiveGoes_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a paused download cancelled") << "cancel paused";
    QTest::newRow("cancelled while waiting to go on") << "cancel waiting";
    QTest::newRow("the product removed") << "removal";
    QTest::newRow("the user signs out") << "sign-out";
}

void TestDuaDownloadManager::partialArchiveGoes()
{
    // The part of an archive and its record belong to the product and the user: a
    // cancel, a removal and a sign-out leave nothing of them.
    QFETCH(QString, how);
    const QByteArray body = resumable();
    // One path per row, so rows do not share the route.
    const QByteArray path = "/goes-" + QByteArray::number(qHash(how)) + ".zip";
    HttpReply drip = whole(body, validators("etag"));
    drip.chunkSize = 8192;
    drip.chunkDelayMs = 40;
    // Only the waiting row breaks off. Its download waits for the network, not for a pause.
    const bool waiting = how == QLatin1String("cancel waiting");
    // Broken off after a part; the network is gone, so the download waits for it.
    if (waiting)
        drip.dropAfter = 100000;
    m_server.route(path, drip);
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QString::fromLatin1(path)));
    DuaDownloadManager manager(&product, &product, &m_network, QString());
    // Online except in the waiting row, where the break leaves the download waiting for the
    // network.
    manager.setOnline(!waiting);
    const QString archive = archiveOf(product, package);
    const QString record = VelmoApp::PackageCache::recordPath(archive);
    manager.download(package);
    // Both the part and its record exist before the row's way of ending it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() > 0 && QFileInfo::exists(record), 10000);

    if (how == QLatin1String("cancel paused")) {
        manager.pauseDownloads();
        QTRY_VERIFY(manager.isIdle());
        QVERIFY(QFileInfo::exists(record) && package->paused);
        manager.discardPartial(package);
    } else if (waiting) {
        // 100,000 bytes and no open connection: the download sits waiting for the network.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archive).size() == 100000 && m_server.openConnections() == 0, 10000);
        QTest::qWait(100);
        // Still counted as active while it waits.
        QCOMPARE(manager.activeCount(), 1);
        manager.abortDownloads();
    } else if (how == QLatin1String("removal")) {
        // The product's cache entries go first, then its running download.
        VelmoApp::PackageCache::removeProduct(product.id);
        manager.abortDownloads();
    } else {
        // Sign-out: every download is cancelled with its part, then the whole cache is emptied.
        manager.cancelAll(DuaDownloadManager::Partials::Discard);
        VelmoApp::PackageCache::removeAll();
    }
    QTRY_VERIFY(manager.isIdle());
    QTRY_VERIFY(!QFileInfo::exists(archive));
    QVERIFY(!QFileInfo::exists(record));
    QVERIFY(!package->paused && !package->downloading);
    // Progress goes back to 0 with the part.
    QCOMPARE(package->downloadProgress, 0);
    QVERIFY(QDir(VelmoApp::PackageCache::folder()).isEmpty());
}

void TestDuaDownloadManager::rangedRequestsKeepTheCredentialRules()
{
    // The download goes on with a range after a break; the package server sends it to
    // another host: the token and the cookie-domain header stay with the publisher's
    // host there too, and the signed query stays out of the log.
    const QByteArray body = resumable();
    const HeaderList sent = validators("etag");
    // A redirect to localhost with a signed query, so the hop is another host than the
    // publisher's.
    const QByteArray target = QStringLiteral("http://localhost:%1/cdn.zip?sig=geheim").arg(m_server.port()).toUtf8();
    // Answers to the redirected path break off after 60,000 bytes the first time, and answer a
    // range with the rest.
    m_server.answer("/cdn.zip", breakingServer(body, sent, 60000));
    m_server.route("/umweg.zip", HttpReply::redirect(target));
    BearerHandler handler;
    SimpleNet::GlobalRequestHandler::setInstance(&handler);
    const auto restore = qScopeGuard([] { SimpleNet::GlobalRequestHandler::setInstance(nullptr); });
    Product product;
    AdditionalInfo *package = product.add(QStringLiteral("base"), m_server.url(QStringLiteral("/umweg.zip?expires=1&sig=geheim")));
    DuaDownloadManager manager(&product, &product, &m_network, QStringLiteral("id.token.text"));
    VelmoTest::LogLines log;
    QSignalSpy finished(&manager, &DuaDownloadManager::finished);
    // Offline after the break: the download waits, and the record can be read.
    manager.setOnline(false);
    manager.download(package);
    const QString record = VelmoApp::PackageCache::recordPath(archiveOf(product, package));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(archiveOf(product, package)).size() == 60000 && m_server.openConnections() == 0, 10000);
    const QJsonObject recorded = ApplicationSettings::readJsonObjectFile(record);
    // The record keeps the address the product gave, without its query, plus the ETag and the full
    // size.
    QCOMPARE(recorded.value(QStringLiteral("address")).toString(), m_server.url(QStringLiteral("/umweg.zip")).toString());
    QCOMPARE(recorded.value(QStringLiteral("etag")).toString(), QStringLiteral("\"v1-7f3a\""));
    QCOMPARE(recorded.value(QStringLiteral("size")).toInt(), body.size());
    QFile raw(record);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The record file is decoded from hex before the signed value is searched for.
    QVERIFY(!QByteArray::fromHex(raw.readAll()).contains("geheim"));
    manager.setOnline(true);
    QVERIFY(finished.wait(10000));
    const QList<VelmoTest::RecordedRequest> seen = m_server.requests();
    // Every request goes to the publisher's path or the redirected one, and only the publisher's
    // carry the token and the identity header.
    for (const VelmoTest::RecordedRequest &request : seen) {
        const bool publisher = request.path.startsWith("/umweg.zip");
        QVERIFY2(publisher || request.path.startsWith("/cdn.zip"), request.path.constData());
        QCOMPARE(request.header("Authorization"), publisher ? QByteArray("Bearer access-1") : QByteArray());
        QCOMPARE(request.header(".velmo.test"), publisher ? QByteArray("id.token.text") : QByteArray());
    }
    // The range goes along on every hop of the second run.
    const QList<VelmoTest::RecordedRequest> ranges = withRange(seen);
    // Two ranged requests: the publisher's and, after its redirect, the other host's.
    QCOMPARE(ranges.size(), 2);
    QVERIFY(ranges.at(0).path.startsWith("/umweg.zip"));
    QVERIFY(ranges.at(1).path.startsWith("/cdn.zip"));
    for (const VelmoTest::RecordedRequest &request : ranges)
        QCOMPARE(request.header("Range"), QByteArray("bytes=60000-"));
    // If-Range is checked on the hop that serves the bytes.
    QCOMPARE(ranges.at(1).header("If-Range"), QByteArray("\"v1-7f3a\""));
    QVERIFY2(log.find(QStringLiteral("geheim")).isEmpty(), qPrintable(log.find(QStringLiteral("geheim"))));
    QTRY_VERIFY(cacheZips().isEmpty());
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestDuaDownloadManager)
#include "tst_duadownloadmanager.moc"
