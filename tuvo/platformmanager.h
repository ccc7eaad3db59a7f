#pragma once

#include <QObject>
#include <QString>

namespace Tuvo {

// The platform object: build and device data for the rest of the program and for QML.
// One instance for the whole run; the constructor makes it the process-wide instance.
class PlatformManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString deviceModel READ deviceModel CONSTANT)
    Q_PROPERTY(QString deviceManufacturer READ deviceManufacturer CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(int buildNumber READ buildNumber CONSTANT)
    Q_PROPERTY(QString osVersion READ osVersion CONSTANT)

public:
    explicit PlatformManager(QObject *parent = nullptr);
    ~PlatformManager() override;

    static PlatformManager *instance();

    // The word for the operating system in the HTTP user agent ("Win32" on Windows).
    static QString osWord();

    // The build data of this release, also when no platform object exists yet.
    static QString defaultAppVersion() { return QStringLiteral("4.4.1.0"); }
    static int defaultBuildNumber() { return 4414; }

public slots:
    virtual QString deviceModel() const;
    virtual QString deviceManufacturer() const;
    virtual QString appVersion() const;
    virtual int buildNumber() const;
    virtual QString osVersion() const;
};

// The desktop flavour registered as the QML singleton `Platform`.
class WinPlatformManager : public PlatformManager
{
    Q_OBJECT
public:
    using PlatformManager::PlatformManager;

public slots:
    QString deviceModel() const override;
    QString deviceManufacturer() const override;
};

} // namespace Tuvo
