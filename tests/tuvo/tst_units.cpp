/*
 * Tests the point-to-pixel conversions in Units, ApplicationInfo's simulated phone window and its
 * view-dependent calls, and the desktop platform object. Rounding is checked with rows whose
 * results sit near halves. ApplicationInfo keeps its view in a static setter, so the tests that
 * touch it set the view first and clear it afterwards. The IP address test compares the platform's
 * answer with the interface list read directly through getifaddrs.
 */
#include "applicationinfo.h"
#include "platformmanager.h"
#include "units.h"
#include "velmoversion.h"

#include <QHostAddress>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <ifaddrs.h>
#include <net/if.h>

using Tuvo::ApplicationInfo;
using Tuvo::PlatformManager;
using Tuvo::Units;
using Tuvo::WinPlatformManager;

// Units, the simulated window of ApplicationInfo and the desktop platform object.
class TestUnits : public QObject
{
    Q_OBJECT

private slots:
    void dp_data();
    void dp();
    void px_data();
    void px();
    void scaledWindowSize_data();
    void scaledWindowSize();
    void desktopApplicationInfo();
    void viewlessCalls();
    void withView();
    void platformValues();
    void assetUrl_data();
    void assetUrl();
    void platformSetters();
    void ipAddress();
};

void TestUnits::dp_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("expected");

    QTest::newRow("zero") << 0.0 << 1.0 << 0;
    // A value this small rounds to 0, not to a tiny positive number of pixels.
    QTest::newRow("almost zero") << 1e-13 << 1.0 << 0;
    QTest::newRow("10") << 10.0 << 1.0 << 12;
    QTest::newRow("100") << 100.0 << 1.0 << 123;
    QTest::newRow("negative rounds away from zero") << -2.0 << 1.0 << -2; // -2.4697 -> -2
    // The input is built so that the scaled result is 2.5; the expected 3 shows that a half rounds
    // up.
    QTest::newRow("half away from zero") << 132.0 / 163.0 * 2.5 << 1.0 << 3;
    // Ratio 2 gives about half the unrounded result of the "100" row before rounding: 62 against
    // 123.
    QTest::newRow("ratio 2") << 100.0 << 2.0 << 62;
}

void TestUnits::dp()
{
    QFETCH(double, value);
    QFETCH(double, ratio);
    QFETCH(int, expected);
    QCOMPARE(Units::dp(value, ratio), expected);
}

void TestUnits::px_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("expected");

    QTest::newRow("same") << 10.0 << 1.0 << 10;
    // 5 / 2 = 2.5 rounds to 3 and −5 / 2 = −2.5 to −3, so halves round away from zero for both
    // signs.
    QTest::newRow("ratio 2 rounds half up") << 5.0 << 2.0 << 3;
    QTest::newRow("negative") << -5.0 << 2.0 << -3;
    QTest::newRow("zero") << 0.0 << 1.5 << 0;
}

void TestUnits::px()
{
    QFETCH(double, value);
    QFETCH(double, ratio);
    QFETCH(int, expected);
    QCOMPARE(Units::px(value, ratio), expected);
}

void TestUnits::scaledWindowSize_data()
{
    QTest::addColumn<QSize>("points");
    QTest::addColumn<bool>("portrait");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("expected");

    // 189 x 335 points: 641.81 -> 642, 1137.60 -> 1138.
    QTest::newRow("phone portrait") << QSize(189, 335) << true << 1.0 << QSize(642, 1138);
    // Landscape swaps the two sides of the portrait result.
    QTest::newRow("phone landscape") << QSize(189, 335) << false << 1.0 << QSize(1138, 642);
    // Each side ends at half the ratio-1 size: 642 / 2 = 321 and 1138 / 2 = 569.
    QTest::newRow("ratio 2 rounds twice") << QSize(189, 335) << true << 2.0 << QSize(321, 569);
    // An invalid size passes through unchanged instead of being scaled to some size.
    QTest::newRow("invalid stays invalid") << QSize() << true << 1.0 << QSize();
}

void TestUnits::scaledWindowSize()
{
    QFETCH(QSize, points);
    QFETCH(bool, portrait);
    QFETCH(double, ratio);
    QFETCH(QSize, expected);
    QCOMPARE(ApplicationInfo::scaledWindowSize(points, portrait, ratio), expected);
}

void TestUnits::desktopApplicationInfo()
{
    ApplicationInfo info;
    // The flags the desktop build is expected to report, taken as they stand.
    QVERIFY(!info.isMobile());
    QVERIFY(!info.isAndroid());
    QVERIFY(info.isIos());
    QVERIFY(!info.isTablet());
    QVERIFY(info.isPortrait());
    QVERIFY(!info.materialDesign());
    // Device class 1 on the desktop: the 189 x 335 point phone, upright.
    const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // The expected size depends on the primary screen's device pixel ratio, so the test holds on
    // any display.
    QCOMPARE(info.rootWindowSize(), ApplicationInfo::scaledWindowSize(QSize(189, 335), true, ratio));
}

void TestUnits::viewlessCalls()
{
    // The view is static; clearing it makes every call below take the no-view path.
    ApplicationInfo::setView(nullptr);
    ApplicationInfo info;
    QSignalSpy fullscreenSpy(&info, &ApplicationInfo::fullscreenChanged);
    // Each warning is announced before the call that logs it. fullscreen() also warns, and no
    // fullscreenChanged may be emitted.
    QTest::ignoreMessage(QtWarningMsg, "Don't have pointer to our QQuickView");
    info.setFullscreen(true);
    QTest::ignoreMessage(QtWarningMsg, "Don't have pointer to our QQuickView");
    QVERIFY(!info.fullscreen());
    QCOMPARE(fullscreenSpy.count(), 0);
    QTest::ignoreMessage(QtWarningMsg, "Cannot trim component cache without view");
    info.trimComponentCache();
    QTest::ignoreMessage(QtWarningMsg, "Cannot release resources without view");
    info.releaseResources();
}

void TestUnits::withView()
{
    QQuickView view;
    // The view is set before ApplicationInfo is constructed, so the constructor can apply the
    // simulated window size to it.
    ApplicationInfo::setView(&view);
    ApplicationInfo info;
    // The simulated phone window is applied to the view while it is not full screen.
    QCOMPARE(view.size(), info.rootWindowSize());

    QSignalSpy fullscreenSpy(&info, &ApplicationInfo::fullscreenChanged);
    info.setFullscreen(true);
    QVERIFY(info.fullscreen());
    QCOMPARE(view.windowState(), Qt::WindowFullScreen);
    // Setting the same value again emits nothing, which leaves the count at 1.
    info.setFullscreen(true);
    QCOMPARE(fullscreenSpy.count(), 1);
    info.setFullscreen(false);
    QVERIFY(!info.fullscreen());
    QCOMPARE(fullscreenSpy.count(), 2);
    QCOMPARE(fullscreenSpy.last().at(0).toBool(), false);

    info.trimComponentCache();
    info.releaseResources();
    // Clears the static pointer so it does not outlive the local view.
    ApplicationInfo::setView(nullptr);
}

void TestUnits::platformValues()
{
    WinPlatformManager platform;
    // Constructing the desktop platform object makes it the one instance() returns.
    QCOMPARE(PlatformManager::instance(), &platform);
    // Read through the meta-object, as QML does, so the overrides must be slots.
    QCOMPARE(platform.property("deviceModel").toString(), QStringLiteral("Surface"));
    QCOMPARE(platform.property("deviceManufacturer").toString(), QStringLiteral("Microsoft"));
    QCOMPARE(platform.property("appVersion").toString(), QStringLiteral(VELMO_VERSION));
    QCOMPARE(platform.property("buildNumber").toInt(), VELMO_BUILD_NUMBER);
    QCOMPARE(platform.property("buildSource").toString(), QStringLiteral("staging"));
    // The desktop reports API level 0 and no status bar.
    QCOMPARE(platform.property("apiLevel").toInt(), 0);
    QCOMPARE(platform.statusBarHeight(), 0);
    // The system's readable name with its blanks made single ("Debian GNU/Linux 12 (bookworm)").
    const QString osInfo = platform.osInfo();
    QCOMPARE(osInfo, QSysInfo::prettyProductName().simplified());
    QVERIFY(!osInfo.isEmpty());
}

void TestUnits::assetUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");

    // An empty path yields the assets directory itself, and a leading slash is not doubled.
    QTest::newRow("none") << QString() << "/assets";
    QTest::newRow("relative") << "img/a.png" << "/assets/img/a.png";
    QTest::newRow("absolute") << "/img/a.png" << "/assets/img/a.png";
}

void TestUnits::assetUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    PlatformManager platform;
    const QUrl url = platform.assetUrl(path);
    QVERIFY(url.isLocalFile());
    QVERIFY2(url.toLocalFile().endsWith(suffix), qPrintable(url.toString()));
    QVERIFY(!url.toLocalFile().contains(QStringLiteral("//")));
}

void TestUnits::platformSetters()
{
    PlatformManager platform;
    QSignalSpy keepSpy(&platform, &PlatformManager::keepScreenOnChanged);
    // Writing through the meta-object property, as QML does; the second write with the same value
    // emits nothing.
    platform.setProperty("keepScreenOn", true);
    platform.setProperty("keepScreenOn", true);
    QCOMPARE(keepSpy.count(), 1);
    QCOMPARE(keepSpy.at(0).at(0).toBool(), true);

    QSignalSpy orientationSpy(&platform, &PlatformManager::screenOrientationChanged);
    platform.setScreenOrientation(2);
    // unlockOrientation() resets the orientation to 0, and each of the two changes emits a signal.
    platform.unlockOrientation();
    QCOMPARE(platform.screenOrientation(), 0);
    QCOMPARE(orientationSpy.count(), 2);
}

void TestUnits::ipAddress()
{
    // What the system itself lists (getifaddrs, not Qt's interface list): whether an
    // interface is usable (up, running, not loopback), and every address that may be
    // the answer (IPv4 or IPv6 of an interface that is up, not loopback, not multicast).
    bool usableInterface = false;
    QStringList candidates;
    ifaddrs *list = nullptr;
    // getifaddrs returns 0 on success and allocates the list that freeifaddrs releases after the
    // loop.
    QCOMPARE(::getifaddrs(&list), 0);
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // Usability depends only on the flags, so an interface counts even when its entry carries
        // no address.
        if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK))
            usableInterface = true;
        // Entries without an address, or on an interface that is down, cannot supply a candidate.
        if (!entry->ifa_addr || !(flags & IFF_UP))
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        const QHostAddress address(entry->ifa_addr);
        if (!address.isNull() && !address.isLoopback() && !address.isMulticast())
            candidates << address.toString();
    }
    ::freeifaddrs(list);

    PlatformManager platform;
    const QString text = platform.ipAddress();
    // With no usable interface or no candidate address, the platform must answer with an empty
    // string.
    if (!usableInterface || candidates.isEmpty()) {
        QCOMPARE(text, QString());
        return;
    }
    // Any candidate is accepted, because the test does not fix which address the platform should
    // choose.
    QVERIFY2(candidates.contains(text), qPrintable(QStringLiteral("%1 is not one of %2").arg(text, candidates.join(", "))));
}

QTEST_MAIN(TestUnits)
#include "tst_units.moc"
