/*
 * Exercises DuaData, the per-product record, together with its Dua facade and its
 * AdditionalInfosModel package model, against a local TestHttpServer and a temporary deployment
 * file. initTestCase starts the server, sets short retry pauses and builds ApplicationSettings
 * from a JSON file that points the SSO host at that server. init wipes the data location and the
 * server's request log before each test, so status and user files never carry over. Most tests
 * call makeReady to feed the records in a fixed order, then drive status changes, downloads or
 * file writes and check signals with QSignalSpy, server request counts and files on disk. Download
 * tests route /drm/holdings, which each download asks first for fresh package addresses, to
 * failing or delayed replies so they decide when a download ends.
 */
#include "applicationsettings.h"
#include "install/downloadstatusfile.h"
#include "install/duadownloadmanager.h"
#include "install/packagecache.h"
#include "install/resumerecord.h"
#include "productfixtures.h"
#include "products/additionalinfos.h"
#include "products/dua.h"
#include "products/duadata.h"
#include "testhttpserver.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

using namespace VelmoApp;
using namespace ProductFixtures;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;

namespace {

// A package archive of `files` entries of `size` bytes each; quick to pack, and its
// extraction takes a moment.
QByteArray packageZip(int files, int size)
{
    // The archive is built in memory: QuaZip writes into the QBuffer, and the bytes are taken from
    // the buffer only after the zip is closed.
    QBuffer buffer;
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    for (int i = 0; i < files; ++i) {
        QByteArray data;
        data.reserve(size);
        // Appends text tokens made from the current length and the entry index until there are at
        // least `size` bytes, so the entries differ from one another; left(size) below trims the
        // overshoot to exactly `size`.
        while (data.size() < size)
            data += QByteArray::number(qint64(data.size()) * 7919 + i, 36) + ' ';
        QuaZipFile entry(&zip);
        // Entries are named seiten/<i>.html, so after unpacking a 4-entry archive seiten/3.html is
        // the last one. The arguments after the name are no password, a zero CRC, deflate and
        // compression level 1, which keeps packing fast.
        entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("seiten/%1.html").arg(i)), nullptr, 0, Z_DEFLATED, 1);
        entry.write(data.left(size));
        entry.close();
    }
    // Closing writes the zip's central directory; reading the buffer before this would give an
    // archive that cannot be opened.
    zip.close();
    return buffer.data();
}

// The address refresh's answer: the base package now lives at `path` of the server.
QJsonObject refreshTo(const TestHttpServer &server, const QString &path)
{
    // The single entry uses aid "1" and kind base, the same aid as the base package from
    // makeReady, so the refresh moves that package's address to `path` on the test server.
    return QJsonObject{{QStringLiteral("application_list"),
                        QJsonArray{package(QStringLiteral("1"), QStringLiteral("base"), QString(), server.url(path).toString())}}};
}

} // namespace

// QtTest runs each private slot once, with init before it; a slot with a matching _data slot runs
// once per data row, and the row values come in through QFETCH.
class TestDuaData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void readiness_data();
    void readiness();
    void placeholderNeverReady();
    void serviceIgnoredWhileBusy_data();
    void serviceIgnoredWhileBusy();
    void newPackageLowersStatus_data();
    void newPackageLowersStatus();
    void serviceIdSources_data();
    void serviceIdSources();
    void requestService();
    void requestServiceWithoutNetwork();
    void downloadAllowed_data();
    void downloadAllowed();
    void refreshUpdatesAddresses_data();
    void refreshUpdatesAddresses();
    void refreshFailureClearsFlag();
    void secondClickIsIgnored();
    void removalDuringExtraction();
    void recentlyDownloaded();
    void partialArchiveFoundAtStart();
    void userFile();
    void userFileRefusesUnsafeNames_data();
    void userFileRefusesUnsafeNames();
    void storedForm();
    void statusFileKeepsOtherEntries();

    void statusToText_data();
    void statusToText();
    void duaWithoutData();
    void duaOwnership();
    void duaForgetsDestroyedData();
    void toggleFavoriteTwice();
    void updatePackages_data();
    void updatePackages();
    void downloadInvalidIndex();
    void versionsText();
    void debugPackageIncrease();

    void packageModelRoles();
    void packageModelFollowsProvider();

private:
    // Brings `data` to the ready state the way a product manager would; `packages` sets how many
    // package entries the service record gets, and 0 leaves the service record unset.
    void makeReady(DuaData &data, int packages = 1, const QString &titel = QStringLiteral("Titel"));

    // One server and one network manager serve every test; init clears only the server's request
    // log, so each test routes the paths it needs itself.
    TestHttpServer *m_server = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    ApplicationSettings *m_settings = nullptr;
    // Holds deployment.json for the whole run; QTemporaryDir deletes the folder when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TestDuaData::initTestCase()
{
    // Test mode sends QStandardPaths locations to Qt's test folders, so files written under the
    // data location do not land among the user's real data.
    QStandardPaths::setTestModeEnabled(true);
    m_server = new TestHttpServer(this);
    QVERIFY(m_server->listen());
    m_network = new QNetworkAccessManager(this);
    // Downloads here fail for good; their automatic runs come soon.
    DuaDownloadManager::setRetryPauses({20, 20, 20}, 20);
    const QString deployment = m_dir.filePath(QStringLiteral("deployment.json"));
    QFile file(deployment);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The host is written without a trailing slash so that joining it with "/drm/holdings" gives a
    // single slash; requestService checks the resulting request path.
    file.write(json(QJsonObject{{QStringLiteral("ssoHost"), m_server->url().toString(QUrl::StripTrailingSlash)},
                                {QStringLiteral("holdingsUrl"), QStringLiteral("/drm/holdings")}}));
    file.close();
    // Built with no parent, so cleanupTestCase frees it by hand; requestService compares its user
    // agent with the header the server received.
    m_settings = new ApplicationSettings(deployment);
}

void TestDuaData::cleanupTestCase()
{
    delete m_settings;
}

void TestDuaData::init()
{
    // Deleting and recreating the folder means every test starts with no status file and no user
    // files, which the QFile::exists checks in newPackageLowersStatus depend on.
    QDir(DuaData::dataLocation()).removeRecursively();
    QDir().mkpath(DuaData::dataLocation());
    m_server->clearRequests();
}

void TestDuaData::makeReady(DuaData &data, int packages, const QString &titel)
{
    // Connection and user come first, then holding, service and product. For packages = 2 the list
    // holds aid "1" as base and aid "2" as media; aid "1" is always the base.
    data.setConnection(m_server->url(), m_network);
    data.setUser(QStringLiteral("user-1"), QStringLiteral("token"));
    data.setHoldingInfo(holding(QStringLiteral("D1"), QStringLiteral("P1")));
    QJsonArray list;
    for (int i = 0; i < packages; ++i)
        list.append(package(QString::number(i + 1), i == 0 ? QStringLiteral("base") : QStringLiteral("media")));
    // With packages = 0 no service record is applied at all, which is how the "no package" row of
    // readiness stays unready.
    if (packages > 0)
        data.setServiceInfo(service(QStringLiteral("D1"), list));
    data.setProductInfo(catalogueItem(QStringLiteral("P1"), titel));
}

void TestDuaData::readiness_data()
{
    // The rows show that readiness needs a package but no title, while storable needs both; a
    // missing package blocks both.
    QTest::addColumn<int>("packages");
    QTest::addColumn<QString>("titel");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("storable");
    QTest::newRow("title and package") << 1 << "Mathe 5" << true << true;
    QTest::newRow("no title") << 1 << "" << true << false;
    QTest::newRow("no package") << 0 << "Mathe 5" << false << false;
}

void TestDuaData::readiness()
{
    QFETCH(int, packages);
    QFETCH(QString, titel);
    QFETCH(bool, ready);
    QFETCH(bool, storable);
    DuaData data;
    QSignalSpy readySpy(&data, &DuaData::readyChanged);
    makeReady(data, packages, titel);
    QCOMPARE(data.ready(), ready);
    QCOMPARE(data.storable(), storable);
    // readyChanged fires once when the record becomes ready, and not at all when it never does.
    QCOMPARE(readySpy.count(), ready ? 1 : 0);
    // Applying records again never announces readiness twice.
    data.setProductInfo(catalogueItem(QStringLiteral("P1"), titel));
    QCOMPARE(readySpy.count(), ready ? 1 : 0);
}

void TestDuaData::placeholderNeverReady()
{
    DuaData data;
    QSignalSpy readySpy(&data, &DuaData::readyChanged);
    // The placeholder marks holding, product and user as loaded but leaves the service unloaded,
    // so the record can never become ready or storable.
    data.setPlaceholder(true);
    QVERIFY(data.placeholder());
    QVERIFY(!data.ready());
    QVERIFY(!data.storable());
    QVERIFY(data.holding().loaded && data.product().loaded && data.user().loaded);
    QVERIFY(!data.service().loaded);
    QCOMPARE(readySpy.count(), 0);
}

void TestDuaData::serviceIgnoredWhileBusy_data()
{
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<bool>("extracting");
    QTest::newRow("downloading") << true << false;
    QTest::newRow("extracting") << false << true;
}

void TestDuaData::serviceIgnoredWhileBusy()
{
    QFETCH(bool, downloading);
    QFETCH(bool, extracting);
    DuaData data;
    makeReady(data, 1);
    // The busy flags are set on the package directly; updateDownloading and updateExtracting then
    // carry them up to the record, which is what setServiceInfo checks.
    AdditionalInfo *first = data.service().packages.front().get();
    first->downloading = downloading;
    first->extracting = extracting;
    data.updateDownloading();
    data.updateExtracting();
    QSignalSpy changed(&data, &DuaData::serviceInfoChanged);
    // The offered list moves the base package's modification time to 2030 and adds a media
    // package; the checks below show that neither is taken while a package is busy.
    data.setServiceInfo(service(QStringLiteral("D1"), QJsonArray{package(QStringLiteral("1"), QStringLiteral("base"),
                                                                         QStringLiteral("2030-01-01T00:00:00Z")),
                                                                 package(QStringLiteral("2"), QStringLiteral("media"))}));
    QCOMPARE(data.service().packages.size(), size_t(1));
    // The base keeps the fixture's modification time instead of the 2030 one that was offered.
    QCOMPARE(first->modified, QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate));
    QCOMPARE(changed.count(), 0);
}

void TestDuaData::newPackageLowersStatus_data()
{
    // Columns: the status before, the package count in the new service record, the status expected
    // afterwards, and whether a status file was written. For example, status 2 with a second
    // package arriving drops to 1 and writes the file; the same count, or a lower starting status,
    // changes nothing.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("written");
    QTest::newRow("complete, one more") << 2 << 2 << 1 << true;
    QTest::newRow("complete, same count") << 2 << 1 << 2 << false;
    QTest::newRow("main, one more") << 1 << 2 << 1 << false;
    QTest::newRow("none, one more") << 0 << 2 << 0 << false;
}

void TestDuaData::newPackageLowersStatus()
{
    QFETCH(int, status);
    QFETCH(int, after);
    QFETCH(int, expected);
    QFETCH(bool, written);
    DuaData data;
    makeReady(data, 1);
    data.setStatus(status);
    QSignalSpy statusSpy(&data, &DuaData::statusChanged);
    QJsonArray list{package(QStringLiteral("1"), QStringLiteral("base"))};
    if (after > 1)
        list.append(package(QStringLiteral("2"), QStringLiteral("media")));
    data.setServiceInfo(service(QStringLiteral("D1"), list));
    QCOMPARE(data.status(), expected);
    // init removed the data location, so the file exists only if this setServiceInfo call wrote
    // it.
    QCOMPARE(QFile::exists(DuaData::statusFilePath()), written);
    if (written) {
        // statusChanged for the change and again after the status file was saved.
        QCOMPARE(statusSpy.count(), 2);
        const QJsonArray entries = ApplicationSettings::readJsonObjectFile(DuaData::statusFilePath())
                                       .value(QStringLiteral("data")).toArray();
        // The file keeps one entry per dienst id, with the lowered status 1.
        QCOMPARE(entries, (QJsonArray{QJsonObject{{QStringLiteral("dienstId"), QStringLiteral("D1")},
                                                  {QStringLiteral("downloadStatus"), 1}}}));
    } else {
        QCOMPARE(statusSpy.count(), 0);
    }
}

void TestDuaData::serviceIdSources_data()
{
    // Three JSON shapes of a service: the holdings form gives its packages the dienst_id, a
    // package's own "id" wins over it, and a list nested under serviceInfos is still read but
    // leaves the package id empty.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("id");
    QTest::newRow("holdings form") << QByteArray(R"({"dienst_id":"D1","application_list":[{"data":{"aid":"1"},"kind":"base"}]})")
                                   << "D1";
    QTest::newRow("own id wins") << QByteArray(R"({"id":"S9","dienst_id":"D1","application_list":[{"data":{"aid":"1"}}]})")
                                 << "S9";
    QTest::newRow("serviceInfos only") << QByteArray(R"({"dienst_id":"D1","serviceInfos":{"application_list":[{"data":{"aid":"1"}}]}})")
                                       << "";
}

void TestDuaData::serviceIdSources()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, id);
    DuaData data;
    data.setServiceInfo(QJsonDocument::fromJson(input).object());
    QCOMPARE(data.service().packages.size(), size_t(1));
    QCOMPARE(data.service().packages.front()->id, id);
}

void TestDuaData::requestService()
{
    // The holdings route answers with service D1 holding one base package, which makes the record
    // ready once the reply is applied.
    m_server->route("/drm/holdings",
                    HttpReply::json(json(service(QStringLiteral("D1"), QJsonArray{package(QStringLiteral("1"), QStringLiteral("base"))}))));
    DuaData data;
    data.setConnection(m_server->url(), m_network);
    // The product number contains a space, so the request path checked below shows it
    // percent-encoded as %20.
    data.setHoldingInfo(holding(QStringLiteral("D1"), QStringLiteral("P 1")));
    data.setProductInfo(catalogueItem(QStringLiteral("P 1"), QStringLiteral("Titel")));
    QSignalSpy done(&data, &DuaData::serviceRequestDone);
    QSignalSpy ready(&data, &DuaData::readyChanged);
    data.requestService();
    QTRY_COMPARE(done.count(), 1);
    // The query always carries size=1000 and the product number from the holding.
    QCOMPARE(m_server->lastRequest().path, QByteArray("/drm/holdings?size=1000&produktnummer=P%201"));
    QCOMPARE(m_server->lastRequest().header("User-Agent"), m_settings->userAgent().toUtf8());
    QVERIFY(data.ready());
    QCOMPARE(ready.count(), 1);

    // A failing request reports done all the same.
    m_server->route("/drm/holdings", HttpReply::text(500, "no"));
    // The error log names the dienst id and the HTTP status, here D1 and 500.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("ServiceRequest D1 failed with: 500")));
    data.requestService();
    QTRY_COMPARE(done.count(), 2);
    // A failed refresh leaves the package list from the first reply in place.
    QCOMPARE(data.service().packages.size(), size_t(1));
}

void TestDuaData::requestServiceWithoutNetwork()
{
    DuaData data;
    // A null network manager is refused before anything is sent; the empty URL below is refused
    // the same way and logs the same warning.
    data.setConnection(m_server->url(), nullptr);
    QSignalSpy done(&data, &DuaData::serviceRequestDone);
    QTest::ignoreMessage(QtWarningMsg, "Invalid network!");
    data.requestService();
    data.setConnection(QUrl(), m_network);
    QTest::ignoreMessage(QtWarningMsg, "Invalid network!");
    data.requestService();
    // Nothing is sent, but whoever waits for the product hears that it is done (later,
    // so a caller that connects after asking still hears it).
    QCOMPARE(done.count(), 0);
    // Both refused requests report done later, once events are processed, so the count goes from 0
    // to 2 only here.
    QTRY_COMPARE(done.count(), 2);
    QCOMPARE(m_server->requestCount(), 0);

    // A request refused at the start (no address it can use) ends the same way.
    data.setConnection(QUrl(QStringLiteral("http://exa mple.org:99999"), QUrl::StrictMode), m_network);
    data.requestService();
    QTRY_COMPARE(done.count(), 3);
    QCOMPARE(m_server->requestCount(), 0);
}

void TestDuaData::downloadAllowed_data()
{
    // The rule shown by the rows: with nothing installed the base may be fetched; with the main
    // package, media may but base may not; with the complete status, base may only be fetched
    // again when an update is available, and media may not.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("packageIndex");
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("nothing installed, base") << 0 << 0 << false << true;
    QTest::newRow("main, media") << 1 << 1 << false << true;
    QTest::newRow("main, base") << 1 << 0 << false << false;
    QTest::newRow("complete, media") << 2 << 1 << false << false;
    QTest::newRow("complete, base, update") << 2 << 0 << true << true;
}

void TestDuaData::downloadAllowed()
{
    QFETCH(int, status);
    QFETCH(int, packageIndex);
    QFETCH(bool, update);
    QFETCH(bool, allowed);
    // The 200 ms delay keeps the refresh pending while the checks after download() run; the 500
    // that follows ends the download, so downloading() turns false again.
    HttpReply slow = HttpReply::text(500, "later");
    slow.delayMs = 200;
    m_server->route("/drm/holdings", slow);
    QObject owner; // the product manager: the card's facade below must not take the data
    DuaData data(&owner);
    makeReady(data, 2);
    data.setStatus(status);
    if (update) {
        AdditionalInfo *base = data.service().packages.front().get();
        // A previous modification time one second older than the current one is enough for
        // checkUpdateAvailable to report an update.
        base->previouslyModified = base->modified.addSecs(-1);
        data.checkUpdateAvailable();
        QVERIFY(data.updateAvailable());
    }
    QSignalSpy started(&data, &DuaData::downloadStartet);
    AdditionalInfo *package = data.service().packages.at(packageIndex).get();
    // What the download dialog asks before it starts: the same rule, in bytes.
    Dua dua(&data, nullptr);
    QCOMPARE(data.wouldDownload(package), allowed);
    // downloadSize takes package indexes; index 7 matches no package and adds nothing, so an
    // allowed download counts only the chosen package's 2048 bytes, and a refused one counts 0.
    QCOMPARE(dua.downloadSize({packageIndex, 7}), allowed ? qint64(2048) : qint64(0));
    if (allowed)
        QTest::ignoreMessage(QtWarningMsg, "Service Request failed! 500");
    data.download(package);
    // On its way, it is fetched no second time.
    QVERIFY(!data.wouldDownload(package));
    QCOMPARE(dua.downloadSize({packageIndex}), qint64(0));
    QCOMPARE(package->downloading, allowed);
    QCOMPARE(data.downloading(), allowed);
    QCOMPARE(started.count(), allowed ? 1 : 0);
    QTRY_VERIFY(!data.downloading());
    // When nothing was allowed, the 100 ms wait gives a stray request time to reach the server, so
    // the count of 0 below means something.
    QTest::qWait(allowed ? 0 : 100);
    QCOMPARE(m_server->requestCount("/drm/holdings"), allowed ? 1 : 0);
}

void TestDuaData::refreshUpdatesAddresses_data()
{
    QTest::addColumn<bool>("itemsForm");
    QTest::newRow("application_list") << false;
    QTest::newRow("first of items") << true;
}

void TestDuaData::refreshUpdatesAddresses()
{
    QFETCH(bool, itemsForm);
    // The reply lists aid 2, 9 and 1 out of order; aid 9 matches no package. Addresses are matched
    // by aid, so both known packages get their new URL and the list keeps its two entries.
    const QJsonArray list{package(QStringLiteral("2"), QStringLiteral("media"), QString(), QStringLiteral("http://cdn.example/new2.zip")),
                          package(QStringLiteral("9"), QStringLiteral("media"), QString(), QStringLiteral("http://cdn.example/none.zip")),
                          package(QStringLiteral("1"), QStringLiteral("base"), QString(), QStringLiteral("http://cdn.example/new1.zip"))};
    // In the items form the list sits under the first object of "items"; both forms must give the
    // same result.
    const QJsonObject reply = itemsForm
        ? QJsonObject{{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("application_list"), list}}}}}
        : QJsonObject{{QStringLiteral("application_list"), list}};
    m_server->route("/drm/holdings", HttpReply::json(json(reply)));
    DuaData data;
    makeReady(data, 2);
    QSignalSpy failed(&data, &DuaData::downloadFailed);
    AdditionalInfo *base = data.service().packages.at(0).get();
    // The refreshed address leads nowhere, so the download itself fails.
    data.download(base);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(base->url, QUrl(QStringLiteral("http://cdn.example/new1.zip")));
    QCOMPARE(data.service().packages.at(1)->url, QUrl(QStringLiteral("http://cdn.example/new2.zip")));
    QCOMPARE(data.service().packages.size(), size_t(2));
    // The download manager exists once a refresh succeeded, even though the download that followed
    // failed.
    QVERIFY(data.downloadManager());
    QVERIFY(!data.downloading());
}

void TestDuaData::refreshFailureClearsFlag()
{
    m_server->route("/drm/holdings", HttpReply::text(404, "gone"));
    DuaData data;
    makeReady(data, 1);
    QSignalSpy downloading(&data, &DuaData::downloadingChanged);
    QTest::ignoreMessage(QtWarningMsg, "Service Request failed! 404");
    data.download(data.service().packages.front().get());
    // downloadingChanged fires twice: on when the download starts and off when the 404 ends the
    // refresh.
    QTRY_COMPARE(downloading.count(), 2);
    QVERIFY(!data.downloading());
    // A failed refresh ends the download before any download manager is created.
    QVERIFY(!data.downloadManager());
}

void TestDuaData::secondClickIsIgnored()
{
    // Four entries of 20000 bytes each, sent in 8192-byte chunks every 30 ms, so the transfer
    // lasts long enough for a click to land while it runs.
    HttpReply archive = HttpReply::text(200, packageZip(4, 20000), "application/zip");
    archive.chunkSize = 8192;
    archive.chunkDelayMs = 30;
    m_server->route("/klick.zip", archive);
    HttpReply refresh = HttpReply::json(json(refreshTo(*m_server, QStringLiteral("/klick.zip"))));
    // The 150 ms delay on the refresh lets the second download() call below arrive while the
    // refresh is still pending.
    refresh.delayMs = 150;
    m_server->route("/drm/holdings", refresh);
    DuaData data;
    makeReady(data, 1);
    AdditionalInfo *base = data.service().packages.front().get();
    QSignalSpy finished(&data, &DuaData::downloadFinished);

    data.download(base);
    data.download(base); // while the address is refreshed
    // Waiting until the archive was requested makes sure the third click lands during the transfer
    // and not during the refresh.
    QTRY_VERIFY(m_server->requestCount("/klick.zip") == 1);
    data.download(base); // while the archive arrives
    QVERIFY(finished.wait(10000));
    // The extra 100 ms lets any second request or second finish show up before the counts are
    // checked.
    QTest::qWait(100);
    QCOMPARE(m_server->requestCount("/drm/holdings"), 1);
    QCOMPARE(m_server->requestCount("/klick.zip"), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(data.status(), int(DuaData::CompletePackage));
    // seiten/3.html is the last of the four entries, so its presence shows the archive was fully
    // unpacked into the product's folder.
    QVERIFY(QFileInfo::exists(ApplicationSettings::duaPath(QStringLiteral("D1")) + QStringLiteral("/seiten/3.html")));
}

void TestDuaData::removalDuringExtraction()
{
    // 80 entries of 200000 bytes make extraction last long enough for the removal to fall in the
    // middle of it.
    m_server->route("/gross.zip", HttpReply::text(200, packageZip(80, 200000), "application/zip"));
    m_server->route("/drm/holdings", HttpReply::json(json(refreshTo(*m_server, QStringLiteral("/gross.zip")))));
    DuaData data;
    makeReady(data, 1);
    const QString folder = ApplicationSettings::duaPath(QStringLiteral("D1"));
    QSignalSpy removed(&data, &DuaData::removed);
    bool removing = false;
    // The user removes the product the moment its extraction starts.
    connect(&data, &DuaData::extractingChanged, this, [&] {
        if (data.extracting() && !removing) {
            removing = true;
            data.remove();
        }
    });
    data.download(data.service().packages.front().get());
    QTRY_VERIFY_WITH_TIMEOUT(removing, 15000);
    // The test waits for two removed signals before checking the state.
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, 15000);
    QTest::qWait(300); // whatever the extraction could still bring

    // What the card shows, the folder and the status file agree: nothing installed.
    QCOMPARE(data.status(), int(DuaData::NoPackage));
    QVERIFY(!data.extracting() && !data.downloading());
    QVERIFY(!QFileInfo::exists(folder));
    // The status file read back holds 0 for D1; the -1 default would show if the entry were
    // missing.
    QCOMPARE(DownloadStatusFile::read(DuaData::statusFilePath()).value(QStringLiteral("D1"), -1), 0);
    // No half-unpacked staging folder stays behind either.
    const QStringList left = QDir(ApplicationSettings::duaPath(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void TestDuaData::recentlyDownloaded()
{
    // An empty JSON object holds no application_list, so the refresh gives the package no usable
    // address.
    m_server->route("/drm/holdings", HttpReply::json("{}"));
    DuaData data;
    makeReady(data, 1);
    // The package's address is refused, so the download fails; the manager exists then.
    QSignalSpy failed(&data, &DuaData::downloadFailed);
    data.download(data.service().packages.front().get());
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(data.downloadManager());

    QSignalSpy finished(&data, &DuaData::downloadFinished);
    QSignalSpy recent(&data, &DuaData::recentlyDownloadedChanged);
    // Emitting the manager's finished signal directly runs the record's end-of-batch handling
    // without a real download.
    emit data.downloadManager()->finished();
    QVERIFY(data.recentlyDownloaded());
    // A timer of 11 s from the first finish: the flag's 10 s (a coarse timer: at most
    // 5 % late) end before it; had the second finish 2 s later started them again, they
    // would end at 12 s, after it. Qt fires due timers in the order of their deadlines,
    // so a loaded machine does not change the outcome.
    QTimer eleventhSecond;
    eleventhSecond.setSingleShot(true);
    eleventhSecond.setTimerType(Qt::PreciseTimer);
    // -1 marks that the eleven-second timer has not fired yet; the timer then stores 1 or 0.
    int stillRecentAtEleven = -1;
    connect(&eleventhSecond, &QTimer::timeout, this, [&] { stillRecentAtEleven = data.recentlyDownloaded(); });
    eleventhSecond.start(11000);
    QTest::qWait(2000);
    emit data.downloadManager()->finished();
    QCOMPARE(finished.count(), 2);
    // The second finish emits downloadFinished again but does not toggle the flag, so
    // recentlyDownloadedChanged has still fired only once.
    QCOMPARE(recent.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(stillRecentAtEleven >= 0, 20000);
    QCOMPARE(stillRecentAtEleven, 0);
    QVERIFY(!data.recentlyDownloaded());
    QCOMPARE(recent.count(), 2);

    // While a package still downloads, a finish is not the end of the batch.
    data.service().packages.front()->downloading = true;
    data.updateDownloading();
    emit data.downloadManager()->finished();
    QCOMPARE(finished.count(), 2);
    QVERIFY(!data.recentlyDownloaded());
}

void TestDuaData::partialArchiveFoundAtStart()
{
    // The program ended in the middle of a download: the part of the archive and its
    // record are in the cache. The product shows that package as paused with its
    // progress; a cancel takes both away. A record of another version counts for nothing.
    const QString archive = PackageCache::archivePath(QStringLiteral("D1"), QStringLiteral("1"));
    QVERIFY(QDir().mkpath(QFileInfo(archive).absolutePath()));
    QFile part(archive);
    QVERIFY(part.open(QIODevice::WriteOnly));
    // 300 of the 1000 bytes that the record announces, so the restored progress is 300 * 100 /
    // 1000 = 30.
    part.write(QByteArray(300, 'x'));
    part.close();
    ResumeRecord record;
    record.etag = "\"e1\"";
    record.size = 1000;
    record.package = QStringLiteral("1");
    // This modification time differs from the fixture's 2024-05-01T10:00:00Z, so the record
    // `other` reads below does not match the package and is ignored.
    record.modified = QStringLiteral("2024-04-01T10:00:00Z");
    QVERIFY(record.write(archive));

    DuaData other;
    makeReady(other, 2);
    QVERIFY(!other.paused());
    QVERIFY(!other.service().packages.front()->paused);

    record.modified = QStringLiteral("2024-05-01T10:00:00Z");
    QVERIFY(record.write(archive));
    QObject owner;
    // The record has an owner, so the Dua below does not adopt it; `owner` is declared before
    // `dua` and so outlives it.
    auto *data = new DuaData(&owner);
    QSignalSpy paused(data, &DuaData::pausedChanged);
    makeReady(*data, 2);
    AdditionalInfo *base = data->service().packages.front().get();
    QVERIFY(data->paused());
    QVERIFY(paused.count() > 0);
    QVERIFY(base->paused && !base->downloading);
    QCOMPARE(base->downloadProgress, 30);
    QVERIFY(!data->service().packages.at(1)->paused);
    Dua dua(data, nullptr);
    QVERIFY(dua.property("paused").toBool());
    // The paused flag also reaches the model's entry for row 0, read through InfosRole.
    QVERIFY(dua.additionalInfos()->data(dua.additionalInfos()->index(0), AdditionalInfosModel::InfosRole)
                .value<AdditionalInfos *>()->paused());

    dua.abortDownload();
    QVERIFY(!data->paused() && !base->paused);
    QCOMPARE(base->downloadProgress, 0);
    QVERIFY(!QFileInfo::exists(archive));
    // abortDownload deletes both the partial archive and its resume record.
    QVERIFY(!QFileInfo::exists(PackageCache::recordPath(archive)));
}

void TestDuaData::userFile()
{
    QObject owner; // the product manager
    DuaData data(&owner);
    makeReady(data, 1);
    QSignalSpy changed(&data, &DuaData::userInfoChanged);
    // Each click emits userInfoChanged and writes the user file at once, so the stored count below
    // matches the clicks.
    data.clicked();
    data.clicked();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(data.user().clicks, 2);
    const QString path = DuaData::userFilePath(QStringLiteral("user-1"), QStringLiteral("D1"));
    // The path is built as <data location>/<user id>/<dienst id>.dat.
    QCOMPARE(path, DuaData::dataLocation() + QStringLiteral("/user-1/D1.dat"));
    const QJsonObject stored = ApplicationSettings::readJsonObjectFile(path);
    QCOMPARE(stored.value(QStringLiteral("clicks")).toInt(), 2);
    QVERIFY(QDateTime::fromString(stored.value(QStringLiteral("lastClicked")).toString(), Qt::ISODate).isValid());

    // A favourite is written at once, with what the clicks stored before.
    Dua dua(&data, nullptr);
    dua.toggleFavorite();
    QCOMPARE(ApplicationSettings::readJsonObjectFile(path).value(QStringLiteral("favorite")).toBool(), true);
    QCOMPARE(ApplicationSettings::readJsonObjectFile(path).value(QStringLiteral("clicks")).toInt(), 2);
    dua.toggleFavorite();
    QCOMPARE(ApplicationSettings::readJsonObjectFile(path).value(QStringLiteral("favorite")).toBool(), false);
}

void TestDuaData::userFileRefusesUnsafeNames_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("dienstId");
    // Rows: a dienst id that names the parent folder, one that climbs out with slashes, a user id
    // with a slash, and an empty user id; each must produce no path.
    QTest::newRow("parent dienstId") << "user-1" << "..";
    QTest::newRow("dienstId with slash") << "user-1" << "../../escape";
    QTest::newRow("user with slash") << "a/b" << "D1";
    QTest::newRow("empty user") << "" << "D1";
}

void TestDuaData::userFileRefusesUnsafeNames()
{
    QFETCH(QString, userId);
    QFETCH(QString, dienstId);
    DuaData data;
    data.setUser(userId, QString());
    data.setHoldingInfo(holding(dienstId, QStringLiteral("P1")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot save user data")));
    QVERIFY(!data.saveUserInfo());
    QVERIFY(DuaData::userFilePath(userId, dienstId).isEmpty());
    // The parent of the data location is searched as well, where the "../../escape" row would have
    // landed.
    const QStringList written = QDir(DuaData::dataLocation() + QStringLiteral("/..")).entryList(QDir::Files);
    QVERIFY(!written.contains(QStringLiteral("escape.dat")));
}

void TestDuaData::storedForm()
{
    DuaData data;
    makeReady(data, 2);
    // Status 1 and the isDemo flag below should both reach the stored form.
    data.setStatus(1);
    QJsonObject holdingEntry = holding(QStringLiteral("D1"), QStringLiteral("P1"));
    holdingEntry.insert(QStringLiteral("isDemo"), true);
    data.setHoldingInfo(holdingEntry);
    // The catalogue's number is written after the holding's: it stands.
    data.setProductInfo(catalogueItem(QStringLiteral("P1-cat"), QStringLiteral("Titel")));
    const QJsonObject json = data.toJson();
    QCOMPARE(json.value(QStringLiteral("produktnummer")).toString(), QStringLiteral("P1-cat"));
    QCOMPARE(json.value(QStringLiteral("status")).toInt(), 1);
    QCOMPARE(json.value(QStringLiteral("isDemo")).toBool(), true);
    QCOMPARE(json.value(QStringLiteral("application_list")).toArray().size(), 2);
    // The stored form writes the dienst id both as "id" and as "dienst_id".
    QCOMPARE(json.value(QStringLiteral("id")).toString(), QStringLiteral("D1"));
    QCOMPARE(json.value(QStringLiteral("dienst_id")).toString(), QStringLiteral("D1"));

    // And it reads back into an equal product.
    DuaData copy;
    // The stored form holds all three records, so the same object is fed to each setter to restore
    // the product.
    copy.setHoldingInfo(json);
    copy.setServiceInfo(json);
    copy.setProductInfo(json);
    QVERIFY(copy.ready());
    QVERIFY(copy.isDemo());
    QCOMPARE(copy.toJson().value(QStringLiteral("application_list")), json.value(QStringLiteral("application_list")));
}

void TestDuaData::statusFileKeepsOtherEntries()
{
    // Written by hand as plain JSON, with a duplicate entry.
    QFile file(DuaData::statusFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // X appears twice with different statuses; the write keeps one entry per dienst id, and the
    // later value 1 is the one that survives for X.
    file.write(R"({"data":[{"dienstId":"X","downloadStatus":2},{"dienstId":"D1","downloadStatus":2},{"dienstId":"X","downloadStatus":1}]})");
    file.close();
    DuaData data;
    makeReady(data, 1);
    QSignalSpy statusSpy(&data, &DuaData::statusChanged);
    data.saveStatus();
    QCOMPARE(statusSpy.count(), 1);
    const QJsonArray entries = ApplicationSettings::readJsonObjectFile(DuaData::statusFilePath()).value(QStringLiteral("data")).toArray();
    QHash<QString, int> table;
    for (const QJsonValue &value : entries)
        table.insert(value[QStringLiteral("dienstId")].toString(), value[QStringLiteral("downloadStatus")].toInt());
    QCOMPARE(entries.size(), 2);
    QCOMPARE(table.value(QStringLiteral("X")), 1);
    // D1's entry takes the record's own status, 0 since nothing set it, in place of the 2 that was
    // in the file.
    QCOMPARE(table.value(QStringLiteral("D1")), 0);
}

void TestDuaData::statusToText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "NoPackage (0)";
    QTest::newRow("1") << 1 << "MainPackage (1)";
    QTest::newRow("2") << 2 << "CompletePackage (2)";
    // A value outside the known statuses is shown with the NoPackage name and its raw number.
    QTest::newRow("7") << 7 << "NoPackage (7)";
}

void TestDuaData::statusToText()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QObject owner; // the product manager
    DuaData data(&owner);
    data.setStatus(status);
    Dua dua(&data, nullptr);
    QCOMPARE(dua.statusToText(), text);
}

void TestDuaData::duaWithoutData()
{
    // A Dua with no record answers with neutral defaults, and clicked and toggleFavorite change
    // nothing.
    Dua dua;
    QVERIFY(!dua.ready());
    QCOMPARE(dua.status(), Dua::NoPackage);
    QVERIFY(dua.titel().isEmpty());
    QVERIFY(!dua.fromDate().isValid());
    QCOMPARE(dua.clicks(), 0);
    QVERIFY(!dua.storable());
    QVERIFY(!dua.updateAvailable());
    QCOMPARE(dua.additionalInfos()->rowCount(), 0);
    dua.clicked();
    dua.toggleFavorite();
    QVERIFY(!dua.favorite());
}

void TestDuaData::duaOwnership()
{
    QObject manager;
    auto *owned = new DuaData(&manager);
    auto *orphan = new DuaData();
    QPointer<DuaData> orphanGuard(orphan);
    {
        // A record that already has a parent keeps it when a Dua takes it.
        Dua dua(owned, nullptr);
        QCOMPARE(owned->parent(), &manager);
        dua.setData(orphan);
        // A record without a parent is adopted by the Dua.
        QCOMPARE(orphan->parent(), &dua);
        // Taking the manager's product back releases the adopted one.
        dua.setData(owned);
        // Switching back schedules the adopted record for deletion; sending the DeferredDelete
        // events runs that deletion now so the guard can be checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(orphanGuard.isNull());
    }
    QCOMPARE(owned->parent(), &manager);
}

void TestDuaData::duaForgetsDestroyedData()
{
    auto *data = new DuaData();
    makeReady(*data, 1);
    QObject owner;
    // The record gets a parent before the Dua sees it, so the Dua does not adopt it and the test
    // may delete it directly.
    data->setParent(&owner);
    Dua dua(data, nullptr);
    QVERIFY(dua.ready());
    QAbstractListModel *packages = dua.additionalInfos();
    QCOMPARE(packages->rowCount(), 1);
    QSignalSpy ready(&dua, &Dua::readyChanged);
    // Views re-read the package list when told; by then it must not show freed packages.
    int rowsSeen = -1;
    // The lambda samples the row count while serviceInfoChanged is being emitted, which is when a
    // view would re-read the list.
    connect(&dua, &Dua::serviceInfoChanged, this, [&] { rowsSeen = packages->rowCount(); });
    delete data;
    QCOMPARE(rowsSeen, 0);
    QCOMPARE(ready.count(), 1);
    // The single readyChanged signal carries false.
    QCOMPARE(ready.first().first().toBool(), false);
    QVERIFY(!dua.ready());
    QVERIFY(dua.titel().isEmpty());
}

void TestDuaData::toggleFavoriteTwice()
{
    QObject owner; // the product manager
    DuaData data(&owner);
    makeReady(data, 1);
    Dua dua(&data, nullptr);
    QSignalSpy changed(&dua, &Dua::userInfoChanged);
    dua.toggleFavorite();
    QVERIFY(dua.favorite());
    dua.toggleFavorite();
    QVERIFY(!dua.favorite());
    // Each toggle emits userInfoChanged once, two in total.
    QCOMPARE(changed.count(), 2);
}

void TestDuaData::updatePackages_data()
{
    // With the main package only the base is refreshed; with the complete status every package is,
    // which gives one holdings request per updated package.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::newRow("main: base only") << 1 << 1;
    QTest::newRow("complete: every package") << 2 << 2;
}

void TestDuaData::updatePackages()
{
    QFETCH(int, status);
    QFETCH(int, requests);
    m_server->route("/drm/holdings", HttpReply::text(500, "later"));
    QObject owner; // the product manager
    DuaData data(&owner);
    makeReady(data, 2);
    data.setStatus(status);
    for (const auto &package : data.service().packages)
        package->previouslyModified = package->modified.addDays(-1);
    data.checkUpdateAvailable();
    Dua dua(&data, nullptr);
    // Each refresh answers 500, and each failure logs one warning that has to be expected.
    for (int i = 0; i < requests; ++i)
        QTest::ignoreMessage(QtWarningMsg, "Service Request failed! 500");
    dua.updatePackages();
    QCOMPARE(data.service().packages.at(0)->downloading, true);
    QCOMPARE(data.service().packages.at(1)->downloading, requests == 2);
    QTRY_VERIFY(!data.downloading());
    QCOMPARE(m_server->requestCount("/drm/holdings"), requests);
}

void TestDuaData::downloadInvalidIndex()
{
    QObject owner; // the product manager
    DuaData data(&owner);
    makeReady(data, 1);
    Dua dua(&data, nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "Invalid Additional Info for downloading!");
    // Index 3 lies past the single package, so the download is refused with a critical log.
    dua.download(3);
    QTest::ignoreMessage(QtWarningMsg, "Trying to Update non existent Dua!");
    // No update is available here, so updatePackages logs a warning and starts nothing.
    dua.updatePackages();
    QVERIFY(!data.downloading());
}

void TestDuaData::versionsText()
{
    QObject owner; // the product manager
    DuaData data(&owner);
    makeReady(data, 1);
    Dua dua(&data, nullptr);
    // The time is formatted with the current locale's short format, just as versions() shows it.
    const QString modified = QLocale().toString(data.service().packages.front()->modified, QLocale::ShortFormat);
    const QString first = QStringLiteral("<br>BASE-Modified:<br><font color='blue'>1.0.0.1 %1</font><br>").arg(modified);
    QCOMPARE(dua.versions(), first);
    // From status 1 on, the text gains a PreviouslyModified block after the current one.
    data.setStatus(1);
    QVERIFY(dua.versions().startsWith(first + QStringLiteral("BASE-PreviouslyModified:<br><font color='blue'>")));
}

void TestDuaData::debugPackageIncrease()
{
    QObject owner; // the product manager
    DuaData data(&owner);
    // With 0 packages the service stays unset; debugPackageIncrease adds a base and a media
    // package, which also makes the record ready.
    makeReady(data, 0);
    Dua dua(&data, nullptr);
    dua.debugPackageIncrease();
    QCOMPARE(data.service().packages.size(), size_t(2));
    QCOMPARE(data.service().packages.at(0)->kind, QStringLiteral("base"));
    QCOMPARE(data.service().packages.at(1)->kind, QStringLiteral("media"));
    QVERIFY(data.ready());
}

void TestDuaData::packageModelRoles()
{
    DuaData data;
    // The server lists the media package first; the model shows the record's order.
    data.setServiceInfo(service(QStringLiteral("D1"), QJsonArray{package(QStringLiteral("2"), QStringLiteral("media")),
                                                                 package(QStringLiteral("1"), QStringLiteral("base"))}));
    // No QAbstractItemModelTester here: the plain role numbers overlap the framework's
    // standard roles (13 is its size hint), which the tester insists on.
    AdditionalInfosModel model(&data);
    QCOMPARE(model.rowCount(), 2);
    const QHash<int, QByteArray> names = model.roleNames();
    // The role name is "has" as written in the model, and SavedToDiskRole has no name exposed.
    QCOMPARE(names.value(AdditionalInfosModel::HashRole), QByteArray("has"));
    QVERIFY(!names.contains(AdditionalInfosModel::SavedToDiskRole));
    QCOMPARE(int(AdditionalInfosModel::InfosRole), 18);
    const QModelIndex row0 = model.index(0);
    // Role 7 gives the fixture's hash for aid 1, and role 0 below gives its default URL.
    QCOMPARE(model.data(row0, 7).toString(), QStringLiteral("h1"));
    QCOMPARE(model.data(row0, AdditionalInfosModel::KindRole).toString(), QStringLiteral("base"));
    QCOMPARE(model.data(row0, 0).toUrl(), QUrl(QStringLiteral("http://127.0.0.1:1/old/1")));
    // Roles 17 and 19 hold no data, and row 2 lies past the two rows.
    QVERIFY(!model.data(row0, 17).isValid());
    QVERIFY(!model.data(row0, 19).isValid());
    QVERIFY(!model.data(model.index(2), 1).isValid());
    QCOMPARE(model.data(row0, AdditionalInfosModel::InfosRole).value<AdditionalInfos *>(), model.at(0));
    // first() is the base package with aid "1" although the server listed it second, since the
    // record puts the base first.
    QCOMPARE(model.first()->aid(), QStringLiteral("1"));
    QCOMPARE(model.last()->aid(), QStringLiteral("2"));
    // at() returns null for an index below zero or past the end.
    QVERIFY(!model.at(-1));
    QVERIFY(!model.at(2));
}

void TestDuaData::packageModelFollowsProvider()
{
    QObject owner; // the product manager
    DuaData data(&owner);
    data.setServiceInfo(service(QStringLiteral("D1"), QJsonArray{package(QStringLiteral("1"), QStringLiteral("base"))}));
    Dua dua(&data, nullptr);
    auto *model = qobject_cast<AdditionalInfosModel *>(dua.additionalInfos());
    QVERIFY(model);
    // additionalInfo() and additionalInfos() return the same model.
    QCOMPARE(dua.additionalInfo(), dua.additionalInfos());
    QSignalSpy count(model, &AdditionalInfosModel::countChanged);
    QPointer<AdditionalInfos> oldEntry = model->at(0);
    // A new service record rebuilds the entries: the old entry object is deleted and countChanged
    // fires once for the new count of 2.
    data.setServiceInfo(service(QStringLiteral("D1"), QJsonArray{package(QStringLiteral("1"), QStringLiteral("base")),
                                                                 package(QStringLiteral("2"), QStringLiteral("media"))}));
    QCOMPARE(model->count(), 2);
    QCOMPARE(count.count(), 1);
    QVERIFY(oldEntry.isNull());

    // The entry follows the record: after updateDownloading, the model's row 1 reports downloading
    // and emits its signal once.
    QSignalSpy entryDownloading(model->at(1), &AdditionalInfos::downloadingChanged);
    data.service().packages.at(1)->downloading = true;
    data.updateDownloading();
    QCOMPARE(entryDownloading.count(), 1);
    QVERIFY(model->at(1)->downloading());
    data.service().packages.at(1)->downloading = false;
    data.updateDownloading();

    DuaData other(&owner);
    // Switching the Dua to another record moves the model to that provider, which has no packages;
    // setting null afterwards must also work.
    dua.setData(&other);
    QCOMPARE(model->dataProvider(), &other);
    QCOMPARE(model->count(), 0);
    dua.setData(nullptr);
}

QTEST_MAIN(TestDuaData)
#include "tst_duadata.moc"
