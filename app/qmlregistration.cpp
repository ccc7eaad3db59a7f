/*
 * Registers the C++ types and objects the QML side uses, grouped into modules by URI.
 * registerPlatformModules covers the shared mobile library types. registerApplicationModules
 * covers the app's types and the platform tools that are created on first use.
 * registerSingletonModules hands QML the global objects passed in GlobalObjects. Most modules are
 * protected after registration, so nothing more can be added to their version 1. Every object
 * returned through a provider is kept C++-owned, and each tool accessor returns one shared object
 * to both C++ callers and QML.
 */
#include "qmlregistration.h"

#include "applicationinfo.h"
#include "applicationsettings.h"
#include "remotesettings/remotesettings.h"
#include "runtime/duawebview.h"
#include "backbutton.h"
#include "errorhandler.h"
#include "keyboard.h"
#include "logging.h"
#include "login/login.h"
#include "login/loginmethod.h"
#include "login/user.h"
#include "simplenetqml.h"
#include "mobilecomponents.h"
#include "networkstatus.h"
#include "platformmanager.h"
#include "printmanagerbase.h"
#include "products/dua.h"
#include "products/duamanager.h"
#include "products/duamodel.h"
#include "runtime/annotationlogin.h"
#include "runtime/productpagehost.h"
#include "startup.h"
#include "statusbar.h"
#include "systemproxy.h"
#include "tuvoresources.h"
#include "units.h"
#include "utils.h"
#include "webview.h"
#include "windownotifier.h"

#include <QQmlEngine>
#include <QUrl>

namespace VelmoApp {

namespace {

// A null object is skipped, so nothing is registered or protected under that URI.
template<typename T>
void registerSingleton(const char *uri, const char *name, T *object)
{
    if (!object)
        return;
    qmlRegisterSingletonInstance<T>(uri, 1, 0, name, object);
    qmlProtectModule(uri, 1);
}

// Objects handed to the QML engine through a provider stay ours: the engine must not
// delete a global object when it goes away.
template<typename T>
T *keepCppOwned(T *object)
{
    // With C++ ownership, the engine does not delete these objects when it is destroyed.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

struct ComponentEntry
{
    const char *name;
    int minor;
};

// The library's QML components in registration order; StackView comes twice, at 1.3
// and at 1.0, from the same file.
const ComponentEntry mobileComponents[] = {
    {"BusyIndicator", 0}, {"Label", 1},        {"NumberAnimation", 0}, {"OpacityAnimator", 6},
    {"ScaleAnimator", 6}, {"XAnimator", 6},    {"YAnimator", 6},       {"ScrollView", 0},
    {"ActionBar", 0},     {"MaterialArea", 0}, {"Image", 2},           {"SmartImage", 2},
    {"AbstractPage", 3},  {"SimplePage", 3},   {"SmartPage", 3},       {"StackView", 3},
    {"VideoPlayer", 4},   {"SwipeView", 7},    {"StackView", 0},       {"Button", 0},
    {"RoundButton", 0},   {"SimpleButton", 0}, {"TextField", 0},       {"PopupArrowRect", 0},
};

// These pointers are created lazily by the accessors below and are not deleted in this file.
PlatformTools::Keyboard *s_keyboard = nullptr;
PlatformTools::SystemProxy *s_systemProxy = nullptr;
PlatformTools::StatusBar *s_statusBar = nullptr;

} // namespace

void registerPlatformModules()
{
    using namespace Tuvo::MobileComponents;
    Tuvo::initResources();

    const char *infoUri = "de.quandel.Mobile.ApplicationInfo";
    qmlRegisterSingletonType<Tuvo::ApplicationInfo>(infoUri, 1, 0, "ApplicationInfo",
                                                    [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                        // The function-local static makes the object on the
                                                        // first request and returns that same object to any
                                                        // later engine.
                                                        static auto *info = new Tuvo::ApplicationInfo();
                                                        return keepCppOwned(info);
                                                    });
    qmlRegisterSingletonType<Tuvo::Units>(infoUri, 1, 0, "Units", [](QQmlEngine *, QJSEngine *) -> QObject * {
        static auto *units = new Tuvo::Units();
        return keepCppOwned(units);
    });
    qmlProtectModule(infoUri, 1);

    const char *platformUri = "de.quandel.Mobile.Platform";
    // The type is registered as WinPlatformManager, but the provider returns whatever
    // PlatformManager::instance() holds when QML first uses Platform.
    qmlRegisterSingletonType<Tuvo::WinPlatformManager>(platformUri, 1, 0, "Platform",
                                                       [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                           return keepCppOwned(Tuvo::PlatformManager::instance());
                                                       });
    qmlProtectModule(platformUri, 1);

    const char *accessibilityUri = "de.quandel.Mobile.Accessibility";
    qmlRegisterSingletonType<AccessibilityBase>(accessibilityUri, 1, 0, "Accessibility",
                                                [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                    static auto *accessibility = new AccessibilityBase();
                                                    return keepCppOwned(accessibility);
                                                });
    qmlProtectModule(accessibilityUri, 1);

    const char *uri = "de.quandel.Mobile";
    qmlRegisterSingletonType<Tuvo::Utils>(uri, 1, 0, "Utils", [](QQmlEngine *, QJSEngine *) -> QObject * {
        static auto *utils = new Tuvo::Utils();
        return keepCppOwned(utils);
    });
    qmlRegisterType<MessageBoxBase>(uri, 1, 0, "MessageBox");
    qmlRegisterType<DatePickerBase>(uri, 1, 4, "DatePicker");
    qmlRegisterType<StatusBarListener>(uri, 1, 1, "StatusBarListener");
    qmlRegisterType<OrientationListener>(uri, 1, 1, "OrientationListener");
    qmlRegisterType<NetworkStatus>(uri, 1, 2, "NetworkStatus");
    qmlRegisterType<UrlReceiverBase>(uri, 1, 3, "UrlReceiver");
    qmlRegisterType<VersionChecker>(uri, 1, 5, "VersionChecker");
    qmlRegisterType<MouseEventListener>(uri, 1, 5, "MouseEventListener");
    qmlRegisterType<LocalNotificationsBase>(uri, 1, 6, "LocalNotifications");
    qmlRegisterType<AndroidPermission>(uri, 1, 7, "AndroidPermission");
    qmlRegisterUncreatableMetaObject(ViewTransitionEnum::staticMetaObject, uri, 1, 0, "ViewTransition", QString());
    // Example: {"Label", 1} registers "qrc:/mobilecomponents/Label.qml" as Label 1.1;
    // StackView.qml is registered at both 1.3 and 1.0.
    for (const ComponentEntry &component : mobileComponents) {
        const QUrl url(QStringLiteral("qrc:/mobilecomponents/%1.qml").arg(QLatin1String(component.name)));
        if (url.isRelative()) {
            qCWarning(lcApp) << "qmlRegisterType requires absolute URLs.";
            continue;
        }
        qmlRegisterType(url, uri, 1, component.minor, component.name);
    }
    // Protection comes only after the loop, because every component above must be added to the
    // module first.
    qmlProtectModule(uri, 1);

    // A platform manager is constructed here only when instance() reports none.
    if (!Tuvo::PlatformManager::instance())
        new Tuvo::WinPlatformManager();
}

void registerApplicationModules(const GlobalObjects &globals)
{
    // Role values travel through queued connections and QVariants.
    qRegisterMetaType<DuaModel::DuaRoles>("VelmoApp::DuaModel::DuaRoles");
    const char *uri = "de.quandel.Mobile.VelmoApp";
    // Without a login object, this module has no Login singleton.
    if (globals.login)
        qmlRegisterSingletonInstance<Login>(uri, 1, 0, "Login", globals.login);
    qmlRegisterType<Dua>(uri, 1, 0, "Dua");
    qmlRegisterType<DuaModel>(uri, 1, 0, "DuaModel");
    qmlRegisterType<DuaFilter>(uri, 1, 0, "DuaFilter");
    qmlRegisterType<AnnotationLogin>(uri, 1, 0, "AnnotationLogin");
    qmlRegisterType<WindowNotifier>(uri, 1, 0, "WindowNotifier");
    qmlRegisterType<DuaWebView>(uri, 1, 0, "DuaWebView");
    qmlRegisterType<ProductPageHost>(uri, 1, 0, "ProductPageHost");
    // Anonymous types can be used as property and return types, but QML cannot create them by
    // name.
    qmlRegisterAnonymousType<LoginMethod>(uri, 1);
    qmlRegisterAnonymousType<User>(uri, 1);
    qmlRegisterAnonymousType<UserPreferences>(uri, 1);
    qmlProtectModule(uri, 1);

    // Singletons created on first use unless start-up made them already; not protected.
    const char *toolsUri = "de.quandel.Mobile.PlatformTools";
    // Because the provider calls the shared accessor, QML gets the same keyboard object that C++
    // callers receive.
    qmlRegisterSingletonType<PlatformTools::Keyboard>(toolsUri, 1, 0, "Keyboard",
                                                      [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                          return keepCppOwned(platformKeyboard());
                                                      });
    qmlRegisterSingletonType<PlatformTools::SystemProxy>(toolsUri, 1, 0, "SystemProxy",
                                                         [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                             return keepCppOwned(platformSystemProxy());
                                                         });
    qmlRegisterSingletonType<PlatformTools::StatusBar>(toolsUri, 1, 0, "StatusBar",
                                                       [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                           return keepCppOwned(platformStatusBar());
                                                       });
    qmlRegisterType<PlatformTools::SafeArea>(toolsUri, 1, 0, "SafeArea");
    qmlRegisterType<PlatformTools::DocumentController>(toolsUri, 1, 0, "DocumentController");
}

// The first call creates the object without a parent; later calls return that same object.
PlatformTools::Keyboard *platformKeyboard()
{
    if (!s_keyboard)
        s_keyboard = new PlatformTools::Keyboard();
    return s_keyboard;
}

PlatformTools::SystemProxy *platformSystemProxy()
{
    if (!s_systemProxy)
        s_systemProxy = new PlatformTools::SystemProxy();
    return s_systemProxy;
}

PlatformTools::StatusBar *platformStatusBar()
{
    if (!s_statusBar)
        s_statusBar = new PlatformTools::StatusBar();
    return s_statusBar;
}

void registerSingletonModules(const GlobalObjects &globals)
{
    // Each global gets its own URI at version 1.0 and is skipped when the pointer is null.
    registerSingleton("de.quandel.Mobile.RemoteSettings", "RemoteSettings", globals.remoteSettings);
    registerSingleton("de.quandel.Mobile.NetworkStatus", "NetworkStatus", globals.networkStatus);
    registerSingleton("de.quandel.Mobile.BackButton", "BackButton", globals.backButton);
    registerSingleton("de.quandel.Mobile.DuaManager", "DuaManager", globals.duaManager);
    // The explicit template argument registers the singleton as ApplicationSettings, whatever the
    // static type of globals.settings is.
    registerSingleton<ApplicationSettings>("de.quandel.Mobile.ApplicationSettings", "ApplicationSettings",
                                           globals.settings);
    registerSingleton("de.quandel.Mobile.Printmanager", "Printmanager", globals.printManager);
    registerSingleton("de.quandel.Mobile.ErrorHandler", "ErrorHandler", globals.errorHandler);
    SimpleNet::registerQmlTypes();
    const char *viewUri = "de.quandel.Mobile.SimpleView";
    // The WebView module is protected right after its only type is registered.
    qmlRegisterType<SimpleView::WebView>(viewUri, 1, 0, "WebView");
    qmlProtectModule(viewUri, 1);
}

} // namespace VelmoApp
