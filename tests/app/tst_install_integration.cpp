// Package installation against the local publisher services: signed in through their
// identity server, the products' packages are downloaded from their content delivery,
// unpacked, recorded in the status file, stubbed and removed. Hostile archives come from
// the services' fault switches.

#include "applicationsettings.h"
#include "errorhandler.h"
#include "install/downloadstatusfile.h"
#include "install/duadownloadmanager.h"
#include "install/trackingscript.h"
#include "login/oauthlogin.h"
#include "login/user.h"
#include "networkstatus.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "servicesshelf.h"
#include "signinbrowser.h"

#include <QDirIterator>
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

private:
    void admin(const QByteArray &path, const QByteArray &json);
    bool installPackage(DuaData *dua, int index);
    QString folder(const QString &id) const { return ApplicationSettings::duaPath(id); }

    QString m_base;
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
    if (ServicesShelf::stateFolder().isEmpty())
        QSKIP("VELMO_DEVSERVICES_STATE is not set; run through CTest with the devservices fixture");
    ServicesShelf shelf;
    QVERIFY(shelf.setUp(this, &m_network, m_dir.filePath(QStringLiteral("autologin.dat"))));
    ApplicationSettings::prepareStorage();
    m_base = shelf.base;
    m_errors = shelf.errors;
    m_settings = shelf.settings;
    m_status = shelf.status;
    m_login = shelf.login;
    m_manager = shelf.manager;

    QSignalSpy browser(m_login, &LoginMethod::browser);
    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    QVERIFY(m_login->login());
    QCOMPARE(browser.count(), 1);
    VelmoTest::SignInBrowser web(m_base);
    QVERIFY(web.signIn(browser.first().first().toUrl(), QStringLiteral("lehrerin@velmo.test"), QStringLiteral("Tafel2024")));
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->dua(QStringLiteral("100102")) && !m_manager->isBusy()
                                 && m_manager->outstandingCount() == 0, 20000);
}

void TestInstallIntegration::init()
{
    admin("/__admin/reset", "{}");
}

void TestInstallIntegration::admin(const QByteArray &path, const QByteArray &json)
{
    QNetworkRequest request(QUrl(m_base + QString::fromLatin1(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = m_network.post(request, json);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();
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
}

void TestInstallIntegration::hostileArchivesAreRefused_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("corrupt") << QByteArray("corrupt-zip");
    QTest::newRow("parent entries") << QByteArray("zip-slip");
    QTest::newRow("absolute entries") << QByteArray("zip-absolute");
    QTest::newRow("symlink entry") << QByteArray("zip-symlink");
}

void TestInstallIntegration::hostileArchivesAreRefused()
{
    QFETCH(QByteArray, kind);
    admin("/__admin/fault", R"({"endpoint":"download","kind":")" + kind + R"("})");
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    QDir(folder(QStringLiteral("100103"))).removeRecursively();
    const QString outside = QDir(DuaData::dataLocation()).absoluteFilePath(QStringLiteral(".."));
    const QStringList before = QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QSignalSpy shown(m_errors, &ErrorHandler::error);
    QVERIFY(!installPackage(dua, 0));
    QTRY_COMPARE(shown.count(), 1);
    QVERIFY2(shown.first().at(4).toString().startsWith(QStringLiteral("DDM/E: ")), qPrintable(shown.first().at(4).toString()));
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QVERIFY(!dua->downloading() && !dua->extracting());
    // Nothing was written outside the data folder (nor anywhere else the entries aim at).
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/velmo-evil.txt")));
    QCOMPARE(DownloadStatusFile::read(DuaData::statusFilePath()).value(QStringLiteral("100103"), 0), 0);
}

void TestInstallIntegration::serverErrorsAreReported_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("tag");
    QTest::newRow("500") << QByteArray(R"({"endpoint":"download","kind":"500"})") << "DDM/D: 500";
    QTest::newRow("dropped mid-body") << QByteArray(R"({"endpoint":"download","kind":"drop"})") << "DDM/D: 200";
    QTest::newRow("expired address") << QByteArray() << "DDM/D: ";
}

void TestInstallIntegration::serverErrorsAreReported()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, tag);
    if (fault.isEmpty())
        admin("/__admin/settings", R"({"downloadUrlTtl":-60})");
    else
        admin("/__admin/fault", fault);
    DuaData *dua = m_manager->dua(QStringLiteral("100103"));
    QSignalSpy shown(m_errors, &ErrorHandler::error);
    QVERIFY(!installPackage(dua, 0));
    QTRY_COMPARE(shown.count(), 1);
    QVERIFY2(shown.first().at(4).toString().startsWith(tag), qPrintable(shown.first().at(4).toString()));
    QCOMPARE(dua->status(), int(DuaData::NoPackage));
    QVERIFY(!dua->downloading());
    QDirIterator zips(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), {QStringLiteral("*.zip")},
                      QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!zips.hasNext());
}

QTEST_GUILESS_MAIN(TestInstallIntegration)
#include "tst_install_integration.moc"
