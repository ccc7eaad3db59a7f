/*
 * Tests SystemProxy, whose reload decides from the proxy environment variables whether a proxy
 * applies to its URL, and whose autoreload queues a single reload. It also checks that Keyboard
 * stays hidden with zero height on a desktop. cleanup unsets the proxy variables and turns Qt's
 * system proxy lookup back off after each test, so no row inherits another's settings.
 */
#include "keyboard.h"
#include "systemproxy.h"

#include <QNetworkProxyFactory>
#include <QSignalSpy>
#include <QtTest>

using PlatformTools::SystemProxy;

// The system's proxy comes from the environment on Linux, so the test can set one.
class TestSystemProxy : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void autoreloadReloadsOnce();
    void installed_data();
    void installed();
    void keyboardHiddenOnDesktop();
};

void TestSystemProxy::cleanup()
{
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    qunsetenv("no_proxy");
    QNetworkProxyFactory::setUseSystemConfiguration(false);
}

void TestSystemProxy::autoreloadReloadsOnce()
{
    SystemProxy proxy;
    QSignalSpy reloadedSpy(&proxy, &SystemProxy::reloaded);
    QSignalSpy busySpy(&proxy, &SystemProxy::busyChanged);
    proxy.setAutoreload(true);
    proxy.setAutoreload(false);
    proxy.setAutoreload(true); // one queued reload, however often it is switched
    QCOMPARE(reloadedSpy.count(), 0);
    // The reload comes from the event loop, not from inside setAutoreload, so the count stays 0
    // until the wait. The short extra wait gives a second reload time to show if one were queued.
    QVERIFY(reloadedSpy.wait(1000));
    QTest::qWait(50);
    QCOMPARE(reloadedSpy.count(), 1);
    // Two busyChanged signals, one on entering and one on leaving the reload, and busy is off
    // again at the end.
    QCOMPARE(busySpy.count(), 2);
    QVERIFY(!proxy.isBusy());
}

void TestSystemProxy::installed_data()
{
    QTest::addColumn<QByteArray>("httpsProxy");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<bool>("expected");

    QTest::newRow("none") << QByteArray() << QByteArray() << false;
    QTest::newRow("proxy") << QByteArray("http://127.0.0.1:3128") << QByteArray() << true;
    // no_proxy naming the URL's host switches the proxy off for that URL.
    QTest::newRow("host excepted") << QByteArray("http://127.0.0.1:3128") << QByteArray("portal.example") << false;
}

void TestSystemProxy::installed()
{
    QFETCH(QByteArray, httpsProxy);
    QFETCH(QByteArray, noProxy);
    QFETCH(bool, expected);
    if (!httpsProxy.isEmpty())
        qputenv("https_proxy", httpsProxy);
    if (!noProxy.isEmpty())
        qputenv("no_proxy", noProxy);

    SystemProxy proxy;
    proxy.setUrl(QUrl(QStringLiteral("https://portal.example/")));
    QSignalSpy installedSpy(&proxy, &SystemProxy::installedChanged);
    QSignalSpy reloadedSpy(&proxy, &SystemProxy::reloaded);
    proxy.reload();
    // reload finishes before returning: installed and reloaded are already set, and the system
    // proxy lookup is left on, which cleanup undoes.
    QCOMPARE(proxy.isInstalled(), expected);
    QCOMPARE(installedSpy.count(), expected ? 1 : 0);
    QCOMPARE(reloadedSpy.count(), 1);
    QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());
}

void TestSystemProxy::keyboardHiddenOnDesktop()
{
    PlatformTools::Keyboard keyboard;
    QVERIFY(!keyboard.isVisible());
    QCOMPARE(keyboard.pixelHeight(), 0);
}

QTEST_MAIN(TestSystemProxy)
#include "tst_systemproxy.moc"
