#pragma once

#include <QString>

class ApplicationSettings;
class BackButton;
class QQuickView;

namespace Printmanager {
class PrintmanagerBase;
}

namespace Tuvo::MobileComponents {
class NetworkStatus;
}

namespace VelmoApp {

class DuaManager;
class ErrorHandler;
class RemoteSettings;
class Login;
class OAuthLogin;

// The objects that exist once for the whole run. Each is created without a parent,
// lives until the process ends and is handed to QML as a singleton.
struct GlobalObjects
{
    ErrorHandler *errorHandler = nullptr;
    RemoteSettings *remoteSettings = nullptr;
    ApplicationSettings *settings = nullptr;
    BackButton *backButton = nullptr;
    Tuvo::MobileComponents::NetworkStatus *networkStatus = nullptr;
    Login *login = nullptr;
    OAuthLogin *oauthLogin = nullptr; // child of the login
    Printmanager::PrintmanagerBase *printManager = nullptr;
    DuaManager *duaManager = nullptr;
};

// Process settings that must be in place before the application object exists.
void prepareProcess();

// Organisation and application names: they fix every storage path.
void setApplicationIdentity();

// Adds the house typeface files and makes "HarboHint" the application font.
void loadHouseFont();

// Creates the global objects in their fixed order and wires them together.
// deploymentFile: the deployment settings to read; empty means the file beside the
// executable (tests point the program at their own services).
GlobalObjects createGlobalObjects(const QString &deploymentFile = QString());

// Creates the keyboard, system proxy and status bar singletons before QML loads.
void createPlatformTools(const GlobalObjects &globals);

// The disk cache limit of the QML engine's network access managers (300 MiB).
constexpr qint64 networkCacheSize = 314572800;

// The side of the scene graph's shared image texture, in pixels (1 MiB).
constexpr int sceneAtlasSize = 512;

// The smallest window the layout is made for: one column of cards, the narrow layout.
constexpr int minimumWindowWidth = 360;
constexpr int minimumWindowHeight = 480;

// Configures the one window of the program and points it at the root document.
void setupView(QQuickView &view, const GlobalObjects &globals);

// Shows the window in front of the others, also when it was minimised.
void bringToFront(QQuickView &view);

// SIGTERM, SIGINT and SIGHUP end the event loop normally instead of killing the process.
void quitOnTerminationSignals();

} // namespace VelmoApp
