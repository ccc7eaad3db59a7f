/*
 * Declares the platform object that QML reads as properties and calls through slots, plus its
 * Windows flavour. Almost every property is CONSTANT and read through a virtual getter, so a
 * platform subclass can replace the value. The writable properties keep their state in private
 * fields and notify on change. Static helpers give build data, the OS word and the asset folder
 * without an instance. instance() returns the last constructed object, or null when none is
 * registered.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>

namespace Tuvo {

// The platform object: build and device data for the rest of the program and for QML.
// One instance for the whole run; the constructor makes it the process-wide instance.
class PlatformManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString deviceModel READ deviceModel CONSTANT)
    Q_PROPERTY(QString deviceManufacturer READ deviceManufacturer CONSTANT)
    Q_PROPERTY(QString deviceProduct READ deviceProduct CONSTANT)
    Q_PROPERTY(QString appId READ appId CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(int buildNumber READ buildNumber CONSTANT)
    Q_PROPERTY(QString osVersion READ osVersion CONSTANT)
    Q_PROPERTY(QString osInfo READ osInfo CONSTANT)
    Q_PROPERTY(QString buildTime READ buildTime CONSTANT)
    Q_PROPERTY(QString buildDate READ buildDate CONSTANT)
    Q_PROPERTY(QString buildSource READ buildSource CONSTANT)
    Q_PROPERTY(QString buildSourceLib READ buildSourceLib CONSTANT)
    Q_PROPERTY(int apiLevel READ apiLevel CONSTANT)
    Q_PROPERTY(QString idfa READ idfa CONSTANT)
    Q_PROPERTY(QString userAgent READ userAgent CONSTANT)
    Q_PROPERTY(double systemVolume READ systemVolume CONSTANT)
    Q_PROPERTY(double mediaVolume READ mediaVolume CONSTANT)
    Q_PROPERTY(bool powersavingEnabled READ powersavingEnabled CONSTANT)
    Q_PROPERTY(bool keepScreenOn READ keepScreenOn WRITE setKeepScreenOn NOTIFY keepScreenOnChanged)
    Q_PROPERTY(QString ipAddress READ ipAddress)
    Q_PROPERTY(bool statusBarTransparent READ statusBarTransparent WRITE setStatusBarTransparent
                   NOTIFY statusBarTransparentChanged)
    Q_PROPERTY(QColor iosStatusBarColor READ iosStatusBarColor WRITE setIosStatusBarColor
                   NOTIFY iosStatusBarColorChanged)
    Q_PROPERTY(BackgroundPlayBack backgroundPlayBack READ backgroundPlayBack WRITE setBackgroundPlayBack
                   NOTIFY backgroundPlayBackChanged)
    Q_PROPERTY(RingerMode ringerMode READ ringerMode WRITE setRingerMode NOTIFY ringerModeChanged)
    Q_PROPERTY(int screenOrientation READ screenOrientation WRITE setScreenOrientation
                   NOTIFY screenOrientationChanged)
    Q_PROPERTY(bool networkActivityIndicatorVisible READ networkActivityIndicatorVisible
                   WRITE setNetworkActivityIndicatorVisible NOTIFY networkActivityIndicatorVisibleChanged)
    Q_PROPERTY(QObject *focusObject READ focusObject NOTIFY focusObjectChanged)

public:
    // Values are positional: BackgroundPlayBackDefault is 0, Allow 1 and Disallow 2; Q_ENUM lets
    // QML use them by name.
    enum BackgroundPlayBack { BackgroundPlayBackDefault, BackgroundPlayBackAllow, BackgroundPlayBackDisallow };
    Q_ENUM(BackgroundPlayBack)
    enum RingerMode { RingerModeUnknown, RingerModeNormal, RingerModeVibrate, RingerModeSilent };
    // RingerModeUnknown, value 0, is also the field's starting state.
    Q_ENUM(RingerMode)

    explicit PlatformManager(QObject *parent = nullptr);
    // Clears the process-wide pointer only if it still names this object.
    ~PlatformManager() override;

    // Null before the first construction and after the registered object is destroyed; no object
    // is created on demand.
    static PlatformManager *instance();

    // The word for the operating system in the HTTP user agent ("Win32" on Windows).
    static QString osWord();

    // The build data of this release (the project's version), also when no platform
    // object exists yet.
    static QString defaultAppVersion();
    // Taken from VELMO_BUILD_NUMBER at compile time.
    static int defaultBuildNumber();

    // The folder that assetUrl() and "assets:" image addresses point into.
    static QString assetFolder();

    // Getters and setters are plain virtuals, not slots: a slot of the same name would hide
    // the property from QML.
    virtual QString deviceModel() const;
    virtual QString deviceManufacturer() const;
    virtual QString deviceProduct() const;
    virtual QString appId() const;
    // In the base class, appVersion() and buildNumber() forward to the static defaults.
    virtual QString appVersion() const;
    virtual int buildNumber() const;
    virtual QString osVersion() const;
    virtual QString osInfo() const;
    // The build time, date and source strings are fixed text in the base class.
    virtual QString buildTime() const;
    virtual QString buildDate() const;
    virtual QString buildSource() const;
    virtual QString buildSourceLib() const;
    virtual int apiLevel() const;
    virtual QString idfa() const;

    virtual QString userAgent() const;
    virtual double systemVolume() const;
    virtual double mediaVolume() const;
    virtual bool powersavingEnabled() const;
    // Has no NOTIFY signal and is not CONSTANT: QML gets the value when it reads it and is never
    // told of a change.
    virtual QString ipAddress() const;
    // Inline, non-virtual getters that read the state the setters below write.
    bool keepScreenOn() const { return m_keepScreenOn; }
    bool statusBarTransparent() const { return m_statusBarTransparent; }
    QColor iosStatusBarColor() const { return m_iosStatusBarColor; }
    BackgroundPlayBack backgroundPlayBack() const { return m_backgroundPlayBack; }
    RingerMode ringerMode() const { return m_ringerMode; }
    int screenOrientation() const { return m_screenOrientation; }
    bool networkActivityIndicatorVisible() const { return m_networkActivityIndicatorVisible; }
    // Not stored; always the application's current focus object.
    QObject *focusObject() const;

    // The only virtual setter.
    virtual void setKeepScreenOn(bool keepScreenOn);
    void setStatusBarTransparent(bool transparent);
    void setIosStatusBarColor(const QColor &color);
    void setBackgroundPlayBack(BackgroundPlayBack mode);
    void setRingerMode(RingerMode mode);
    // An int, not an enum, and no range is checked; unlockOrientation() treats 0 as unlocked.
    void setScreenOrientation(int orientation);
    void setNetworkActivityIndicatorVisible(bool visible);

public slots:
    // As slots, these can be called from QML and through queued connections, and each is virtual
    // so a platform subclass can replace it.
    virtual bool openUrlExternally(const QUrl &url);
    // The color defaults to an invalid QColor, and the base class ignores it.
    virtual void setTaskDescription(const QString &title, const QColor &color = QColor());
    // With the default empty path, this returns the asset folder's own URL.
    virtual QUrl assetUrl(const QString &path = QString()) const;
    // Zero in the base class, the same as StatusBarListener's height.
    virtual int statusBarHeight() const;
    virtual void unlockOrientation();
    virtual void showKeyboard();
    // Mobile-only actions: nothing to do on the desktop.
    virtual void toast(const QString &text);
    // Defaults to 100 milliseconds, which the base class ignores.
    virtual void vibrate(int milliseconds = 100);
    virtual void cancelVibrate();
    virtual void playTapSound();
    virtual void openAppSettings();
    virtual void whiteIosStatusBar();
    virtual void blackIosStatusBar();
    virtual void setIosStatusBarHidden(bool hidden);
    virtual void setAndroidStatusBarColor(const QColor &color);

signals:
    // The only change signal that carries the new value.
    void keepScreenOnChanged(bool keepScreenOn);
    void statusBarTransparentChanged();
    void iosStatusBarColorChanged();
    void backgroundPlayBackChanged();
    void ringerModeChanged();
    void screenOrientationChanged();
    void networkActivityIndicatorVisibleChanged();
    // Relayed from QGuiApplication::focusObjectChanged, only when the constructor found a GUI
    // application.
    void focusObjectChanged(QObject *focusObject);

private:
    // Starting values of the writable properties; the setters compare against them, so writing the
    // same value first emits nothing.
    bool m_keepScreenOn = false;
    bool m_statusBarTransparent = false;
    QColor m_iosStatusBarColor;
    BackgroundPlayBack m_backgroundPlayBack = BackgroundPlayBackDefault;
    RingerMode m_ringerMode = RingerModeUnknown;
    // 0 is also what unlockOrientation() restores.
    int m_screenOrientation = 0;
    bool m_networkActivityIndicatorVisible = false;
};

// The desktop flavour registered as the QML singleton `Platform`.
class WinPlatformManager : public PlatformManager
{
    Q_OBJECT
public:
    using PlatformManager::PlatformManager;

    // The on-screen keyboard program; it exists on Windows only.
    static QString touchKeyboardProgram()
    {
        // A fixed absolute path; the program is not searched for anywhere else.
        return QStringLiteral("C:\\Program Files\\Common Files\\Microsoft Shared\\Ink\\Tabtip.exe");
    }

    // Fixed names in place of the base class's empty strings.
    QString deviceModel() const override;
    QString deviceManufacturer() const override;

public slots:
    // Starts the keyboard program on Windows builds only; elsewhere it is empty, like the base.
    void showKeyboard() override;
};

} // namespace Tuvo
