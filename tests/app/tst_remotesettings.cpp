/*
 * Checks RemoteSettings, which fetches a JSON file of update notices over HTTP, against a local
 * test server. initTestCase points the application's deployment settings at that server, so the
 * Mac platform's settings address lands on m_path. Each test then routes a reply to that path and
 * makes its own RemoteSettings with a platform code and the shared network manager. It drives
 * reload through fetch and checks which values are kept, which signals fire and when reload
 * refuses to start.
 */
#include "applicationsettings.h"
#include "remotesettings/remotesettings.h"
#include "remotesettings/remotesettingsrequest.h"
#include "testhttpserver.h"
#include "velmoversion.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

using VelmoApp::RemoteSettings;
using VelmoApp::RemoteSettingsRequest;
using VelmoTest::HttpReply;

class TestRemoteSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void desktopBuildRefusesEveryReload();
    void fetchesAndAnnouncesOnlyChanges();
    void badRepliesKeepPreviousValues_data();
    void badRepliesKeepPreviousValues();
    void networkAndAutoreload();

private:
    bool fetch(RemoteSettings &settings);

    VelmoTest::TestHttpServer m_server;
    QNetworkAccessManager m_network;
    QTemporaryDir m_dir;
    std::unique_ptr<ApplicationSettings> m_settings;
    // Path on the test server that initTestCase proves is the Mac platform's settings address;
    // each test routes its replies here.
    const QByteArray m_path = "/static/software/velmolernen/update_config_macos.json";
};

void TestRemoteSettings::initTestCase()
{
    // The server must be listening before its url() is written into the deployment file below.
    QVERIFY(m_server.listen());
    QFile deployment(m_dir.filePath(QStringLiteral("deployment.json")));
    QVERIFY(deployment.open(QIODevice::WriteOnly));
    deployment.write(QStringLiteral(R"({"remoteSettingsBase":"%1"})").arg(m_server.url(QStringLiteral("/static")).toString()).toUtf8());
    deployment.close();
    // Held in a member, so the ApplicationSettings built from the temporary deployment file lives
    // through every later test.
    m_settings.reset(new ApplicationSettings(deployment.fileName()));
    // The Mac address is the written base plus the platform file's path, which lands on m_path on
    // this server; the desktop code gets an empty QUrl.
    QCOMPARE(RemoteSettingsRequest::addressFor(RemoteSettingsRequest::MacPlatformCode), m_server.url(QString::fromLatin1(m_path)));
    QCOMPARE(RemoteSettingsRequest::addressFor(RemoteSettingsRequest::DesktopPlatformCode), QUrl());
}

// Returns false when reload refuses to start; otherwise it waits up to five seconds for busy to
// drop. True therefore means the request ended, not that it succeeded, which
// badRepliesKeepPreviousValues relies on.
bool TestRemoteSettings::fetch(RemoteSettings &settings)
{
    QSignalSpy busy(&settings, &RemoteSettings::busyChanged);
    if (!settings.reload())
        return false;
    return QTest::qWaitFor([&] { return !settings.busy(); }, 5000);
}

void TestRemoteSettings::desktopBuildRefusesEveryReload()
{
    // No platform code is set here, and the expected log lines show reload refusing at once: busy
    // never changes and the server sees no request.
    RemoteSettings settings;
    settings.setNetwork(&m_network);
    QSignalSpy busy(&settings, &RemoteSettings::busyChanged);
    QTest::ignoreMessage(QtInfoMsg, "RemoteSettings not implemented for 4");
    QTest::ignoreMessage(QtWarningMsg, "RemoteSettings reload failed");
    QVERIFY(!settings.reload());
    QVERIFY(!settings.busy());
    QCOMPARE(busy.count(), 0);
    QCOMPARE(m_server.requestCount(), 0);
}

void TestRemoteSettings::fetchesAndAnnouncesOnlyChanges()
{
    m_server.route(m_path, HttpReply::json(R"({"updateTitle":"Neue Version","updateText":"Bitte aktualisieren",
        "forceUpdate":true,"infoUpdate":false,"version":4415,"extra":"x"})"));
    RemoteSettings settings;
    settings.setPlatformCode(RemoteSettingsRequest::MacPlatformCode);
    settings.setNetwork(&m_network);
    QSignalSpy info(&settings, &RemoteSettings::updateInfoChanged);
    QSignalSpy data(&settings, &RemoteSettings::dataChanged);

    // Every known key is read, and the unknown "extra" key stays reachable through data().
    QVERIFY(fetch(settings));
    QCOMPARE(settings.updateTitle(), QStringLiteral("Neue Version"));
    QCOMPARE(settings.updateText(), QStringLiteral("Bitte aktualisieren"));
    QVERIFY(settings.forceUpdate());
    QVERIFY(!settings.infoUpdate());
    QCOMPARE(settings.version(), 4415);
    QCOMPARE(settings.data().value(QLatin1String("extra")).toString(), QStringLiteral("x"));
    QCOMPARE(info.count(), 1);
    QCOMPARE(data.count(), 1);
    // The User-Agent must start with the product name, the build's version and a space.
    const QByteArray agent = m_server.lastRequest().header("User-Agent");
    QVERIFY2(agent.startsWith("velmo-app/" VELMO_VERSION " "), agent.constData());

    // The same file again: nothing changes, nothing is announced.
    QVERIFY(fetch(settings));
    QCOMPARE(info.count(), 1);
    QCOMPARE(data.count(), 1);

    // "version" that is not a number reads as 0: no notice.
    m_server.route(m_path, HttpReply::json(R"({"forceUpdate":true,"version":"4416"})"));
    QVERIFY(fetch(settings));
    QCOMPARE(settings.version(), 0);
    QCOMPARE(settings.updateTitle(), QString());
    // Title, text and version all change with this one reply, yet updateInfoChanged rises only
    // from 1 to 2: the changes from one reply are announced together.
    QCOMPARE(info.count(), 2);
}

void TestRemoteSettings::badRepliesKeepPreviousValues_data()
{
    // Each row is a reply that completes but carries no usable JSON object: HTML, an empty body, a
    // JSON array and a 404.
    QTest::addColumn<HttpReply>("reply");
    QTest::newRow("not json") << HttpReply::text(200, "<html>Wartung</html>", "text/html");
    QTest::newRow("empty") << HttpReply::text(200, QByteArray());
    QTest::newRow("array") << HttpReply::json("[1,2]");
    QTest::newRow("404") << HttpReply::text(404, "Not Found");
}

void TestRemoteSettings::badRepliesKeepPreviousValues()
{
    QFETCH(HttpReply, reply);
    // A good reply first, so that the bad one has values it must leave in place.
    m_server.route(m_path, HttpReply::json(R"({"infoUpdate":true,"version":4500})"));
    RemoteSettings settings;
    settings.setPlatformCode(RemoteSettingsRequest::MacPlatformCode);
    settings.setNetwork(&m_network);
    QVERIFY(fetch(settings));
    QCOMPARE(settings.version(), 4500);

    m_server.route(m_path, reply);
    // The spy is made after the good fetch, so it counts only what the bad reply causes.
    QSignalSpy info(&settings, &RemoteSettings::updateInfoChanged);
    QTest::ignoreMessage(QtWarningMsg, "RemoteSettings request failed");
    // fetch still returns true because the request finishes; the failure shows only in the
    // warning.
    QVERIFY(fetch(settings));
    QCOMPARE(info.count(), 0);
    QCOMPARE(settings.version(), 4500);
    QVERIFY(settings.infoUpdate());
}

void TestRemoteSettings::networkAndAutoreload()
{
    m_server.route(m_path, HttpReply::json(R"({"version":1})"));
    RemoteSettings settings;
    settings.setPlatformCode(RemoteSettingsRequest::MacPlatformCode);
    QVERIFY(!settings.reload()); // no network yet
    QTest::ignoreMessage(QtCriticalMsg, "Invalid Network for RemoteSettings!");
    // A null network is refused with a critical message. With none set before, network() stays
    // null; once a real one is set, a later null leaves it in place.
    settings.setNetwork(nullptr);
    QCOMPARE(settings.network(), nullptr);
    settings.setNetwork(&m_network);
    QTest::ignoreMessage(QtCriticalMsg, "Invalid Network for RemoteSettings!");
    settings.setNetwork(nullptr);
    QCOMPARE(settings.network(), &m_network);

    QSignalSpy autoreload(&settings, &RemoteSettings::autoreloadChanged);
    // Turning autoreload on emits once and starts a reload at once, so busy is already true and a
    // second reload is refused until the first ends.
    settings.setAutoreload(true);
    QCOMPARE(autoreload.count(), 1);
    QVERIFY(settings.busy());
    QVERIFY(!settings.reload()); // already busy
    // Waits for the autoreload's fetch of version 1 to land.
    QTRY_COMPARE(settings.version(), 1);
}

QTEST_GUILESS_MAIN(TestRemoteSettings)
#include "tst_remotesettings.moc"
