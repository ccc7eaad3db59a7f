#include "qmlregistration.h"

#include "applicationsettings.h"
#include "backbutton.h"
#include "errorhandler.h"
#include "platformmanager.h"
#include "startup.h"
#include "windownotifier.h"

#include <QQmlEngine>

namespace VelmoApp {

namespace {

template<typename T>
void registerSingleton(const char *uri, const char *name, T *object)
{
    if (!object)
        return;
    qmlRegisterSingletonInstance<T>(uri, 1, 0, name, object);
    qmlProtectModule(uri, 1);
}

} // namespace

void registerPlatformModules()
{
    if (!Tuvo::PlatformManager::instance())
        new Tuvo::WinPlatformManager();
    // Platform library modules ("de.quandel.Mobile.ApplicationInfo", ".Platform",
    // ".Accessibility", "de.quandel.Mobile") are added here.
}

void registerApplicationModules(const GlobalObjects &globals)
{
    Q_UNUSED(globals)
    const char *uri = "de.quandel.Mobile.VelmoApp";
    qmlRegisterType<WindowNotifier>(uri, 1, 0, "WindowNotifier");
    qmlProtectModule(uri, 1);
}

void registerSingletonModules(const GlobalObjects &globals)
{
    registerSingleton("de.quandel.Mobile.BackButton", "BackButton", globals.backButton);
    registerSingleton<ApplicationSettings>("de.quandel.Mobile.ApplicationSettings", "ApplicationSettings",
                                           globals.settings);
    registerSingleton("de.quandel.Mobile.ErrorHandler", "ErrorHandler", globals.errorHandler);
}

} // namespace VelmoApp
