#include "platformmanager.h"

#include <QSysInfo>

namespace Tuvo {

namespace {
PlatformManager *s_instance = nullptr;
}

PlatformManager::PlatformManager(QObject *parent)
    : QObject(parent)
{
    s_instance = this;
}

PlatformManager::~PlatformManager()
{
    if (s_instance == this)
        s_instance = nullptr;
}

PlatformManager *PlatformManager::instance()
{
    return s_instance;
}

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

QString PlatformManager::deviceModel() const
{
    return QString();
}

QString PlatformManager::deviceManufacturer() const
{
    return QString();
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

QString WinPlatformManager::deviceModel() const
{
    return QStringLiteral("Surface");
}

QString WinPlatformManager::deviceManufacturer() const
{
    return QStringLiteral("Microsoft");
}

} // namespace Tuvo
