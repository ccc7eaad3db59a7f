/*
 * Implements the desktop platform object. Most device, build and volume queries return fixed
 * values or empty strings, the OS strings come from QSysInfo, and the mobile-only actions do
 * nothing. The writable properties only store a value and emit their signal when it changes. The
 * constructor records the object in a file-local pointer that instance() returns and the
 * destructor clears, and it forwards the application's focus changes to QML. WinPlatformManager
 * adds fixed device names and, on Windows, starts the touch keyboard.
 */
#include "platformmanager.h"

#include "tuvologging.h"
#include "velmoversion.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <QSysInfo>
#include <QWindow>

namespace Tuvo {

namespace {
// Set by every constructor, so the most recently built object is the one returned; only that
// object's own destructor clears it.
PlatformManager *s_instance = nullptr;
}

PlatformManager::PlatformManager(QObject *parent)
    : QObject(parent)
{
    s_instance = this;
    // The cast fails under a plain QCoreApplication, and then focusObjectChanged never fires.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusObjectChanged, this, &PlatformManager::focusObjectChanged);
}

PlatformManager::~PlatformManager()
{
    // An older object destroyed after a newer one was built leaves the newer one registered.
    if (s_instance == this)
        s_instance = nullptr;
}

PlatformManager *PlatformManager::instance()
{
    return s_instance;
}

// Chosen at compile time. On systems outside the three named, QSysInfo's kernel type is used, for
// example "freebsd".
QString PlatformManager::osWord()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Win32");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("MacOS");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QSysInfo::kernelType();
#endif
}

QString PlatformManager::assetFolder()
{
    // The macro is concatenated with "/assets" at compile time; no lookup happens at run time.
    return QStringLiteral(TUVO_PROJECT_DIR "/assets");
}

QString PlatformManager::deviceModel() const
{
    return QString();
}

QString PlatformManager::deviceManufacturer() const
{
    return QString();
}

QString PlatformManager::deviceProduct() const
{
    return QString();
}

QString PlatformManager::appId() const
{
    return QString();
}

// Static, so callers can read the release data before any PlatformManager exists; the instance
// getters below forward to these.
QString PlatformManager::defaultAppVersion()
{
    return QStringLiteral(VELMO_VERSION);
}

int PlatformManager::defaultBuildNumber()
{
    return VELMO_BUILD_NUMBER;
}

QString PlatformManager::appVersion() const
{
    return defaultAppVersion();
}

int PlatformManager::buildNumber() const
{
    return defaultBuildNumber();
}

QString PlatformManager::osVersion() const
{
    return QSysInfo::productVersion();
}

QString PlatformManager::osInfo() const
{
    // Splitting on spaces with SkipEmptyParts and rejoining collapses runs of spaces and drops
    // leading and trailing ones, so "Windows  10 " becomes "Windows 10".
    return QSysInfo::prettyProductName().split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

QString PlatformManager::buildTime() const
{
    return QStringLiteral("10:20:47");
}

QString PlatformManager::buildDate() const
{
    return QStringLiteral("Aug 22 2022");
}

QString PlatformManager::buildSource() const
{
    return QStringLiteral("staging");
}

QString PlatformManager::buildSourceLib() const
{
    return QStringLiteral("velmoRemoveFirebase");
}

int PlatformManager::apiLevel() const
{
    return 0;
}

QString PlatformManager::idfa() const
{
    return QString();
}

QString PlatformManager::userAgent() const
{
    return QStringLiteral("Mozilla/5.0 (iPhone; U; CPU iPhone OS 4_3_3 like Mac OS X; en-us) AppleWebKit/533.17.9 "
                          "(KHTML, like Gecko) Version/5.0.2 Mobile/8J2 Safari/6533.18.5");
}

double PlatformManager::systemVolume() const
{
    return 1.0;
}

double PlatformManager::mediaVolume() const
{
    return 1.0;
}

bool PlatformManager::powersavingEnabled() const
{
    return false;
}

QString PlatformManager::ipAddress() const
{
    // Any interface that is valid, up, running and not loopback opens the search. The result is
    // then the first address in allAddresses() that is not loopback, null or multicast and is IPv4
    // or IPv6. Otherwise the result is an empty string.
    const auto usable = [](const QNetworkInterface &iface) {
        const auto flags = iface.flags();
        return iface.isValid() && !flags.testFlag(QNetworkInterface::IsLoopBack)
            && flags.testFlag(QNetworkInterface::IsRunning) && flags.testFlag(QNetworkInterface::IsUp);
    };
    const QList<QHostAddress> hostAddresses = QNetworkInterface::allAddresses();
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!usable(iface))
            continue;
        for (const QHostAddress &address : hostAddresses) {
            if (address.isLoopback() || address.isNull() || address.isMulticast())
                continue;
            const auto protocol = address.protocol();
            if (protocol == QAbstractSocket::IPv4Protocol || protocol == QAbstractSocket::IPv6Protocol)
                return address.toString();
        }
    }
    return QString();
}

QObject *PlatformManager::focusObject() const
{
    // Read live from the application; the connection made in the constructor tells QML when to
    // read it again.
    return QGuiApplication::focusObject();
}

// Unlike the other setters, this one is virtual and passes the new value in its signal.
void PlatformManager::setKeepScreenOn(bool keepScreenOn)
{
    if (m_keepScreenOn == keepScreenOn)
        return;
    m_keepScreenOn = keepScreenOn;
    emit keepScreenOnChanged(keepScreenOn);
}

void PlatformManager::setStatusBarTransparent(bool transparent)
{
    if (m_statusBarTransparent == transparent)
        return;
    m_statusBarTransparent = transparent;
    emit statusBarTransparentChanged();
}

void PlatformManager::setIosStatusBarColor(const QColor &color)
{
    // Two invalid colors compare equal, so setting QColor() before any other color emits nothing.
    if (m_iosStatusBarColor == color)
        return;
    m_iosStatusBarColor = color;
    emit iosStatusBarColorChanged();
}

void PlatformManager::setBackgroundPlayBack(BackgroundPlayBack mode)
{
    if (m_backgroundPlayBack == mode)
        return;
    m_backgroundPlayBack = mode;
    emit backgroundPlayBackChanged();
}

void PlatformManager::setRingerMode(RingerMode mode)
{
    if (m_ringerMode == mode)
        return;
    m_ringerMode = mode;
    emit ringerModeChanged();
}

void PlatformManager::setScreenOrientation(int orientation)
{
    // Any integer is stored; 0 is the value unlockOrientation() writes.
    if (m_screenOrientation == orientation)
        return;
    m_screenOrientation = orientation;
    emit screenOrientationChanged();
}

void PlatformManager::setNetworkActivityIndicatorVisible(bool visible)
{
    if (m_networkActivityIndicatorVisible == visible)
        return;
    m_networkActivityIndicatorVisible = visible;
    emit networkActivityIndicatorVisibleChanged();
}

bool PlatformManager::openUrlExternally(const QUrl &url)
{
    // Returns QDesktopServices' result, which is false when no handler opened the address.
    return QDesktopServices::openUrl(url);
}

void PlatformManager::setTaskDescription(const QString &title, const QColor &color)
{
    // The color is ignored on the desktop. The title goes to the focused window, or else the first
    // top-level window; with no window at all nothing happens.
    Q_UNUSED(color)
    QWindow *window = QGuiApplication::focusWindow();
    if (!window) {
        const auto windows = QGuiApplication::topLevelWindows();
        if (!windows.isEmpty())
            window = windows.first();
    }
    if (window)
        window->setTitle(title);
}

QUrl PlatformManager::assetUrl(const QString &path) const
{
    QString file = assetFolder();
    if (!path.isEmpty()) {
        // A slash is added only when the path lacks one, so "img/a.png" gives assetFolder() +
        // "/img/a.png" as a file URL; an empty path yields the folder itself.
        if (!path.startsWith(QLatin1Char('/')))
            file += QLatin1Char('/');
        file += path;
    }
    return QUrl::fromLocalFile(file);
}

int PlatformManager::statusBarHeight() const
{
    return 0;
}

void PlatformManager::unlockOrientation()
{
    // Goes through the setter, so screenOrientationChanged fires only if a nonzero orientation was
    // set.
    setScreenOrientation(0);
}

// The mobile-only actions are empty here; WinPlatformManager overrides only showKeyboard().
void PlatformManager::showKeyboard() {}
void PlatformManager::toast(const QString &) {}
void PlatformManager::vibrate(int) {}
void PlatformManager::cancelVibrate() {}
void PlatformManager::playTapSound() {}
void PlatformManager::openAppSettings() {}
void PlatformManager::whiteIosStatusBar() {}
void PlatformManager::blackIosStatusBar() {}
void PlatformManager::setIosStatusBarHidden(bool) {}
void PlatformManager::setAndroidStatusBarColor(const QColor &) {}

QString WinPlatformManager::deviceModel() const
{
    return QStringLiteral("Surface");
}

QString WinPlatformManager::deviceManufacturer() const
{
    return QStringLiteral("Microsoft");
}

void WinPlatformManager::showKeyboard()
{
#if defined(Q_OS_WIN)
    // The program starts detached with no arguments, so the call does not wait for it; a failed
    // start is only logged. On other systems this override does nothing.
    if (!QProcess::startDetached(touchKeyboardProgram(), {}))
        qCWarning(lcTuvo) << "WinPlatformManager could not start the touch keyboard";
#endif
}

} // namespace Tuvo
