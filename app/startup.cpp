#include "startup.h"

#include "applicationinfo.h"
#include "applicationsettings.h"
#include "remotesettings/remotesettings.h"
#include "backbutton.h"
#include "errorhandler.h"
#include "incubationcontroller.h"
#include "logging.h"
#include "login/login.h"
#include "login/oauthlogin.h"
#include "networkfactory.h"
#include "networkstatus.h"
#include "printmanagerbase.h"
#include "products/duamanager.h"
#include "qmlregistration.h"
#include "runtime/productscheme.h"
#include "startupframelog.h"
#include "systemproxy.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QResource>
#include <QScreen>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace VelmoApp {

void prepareProcess()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    qputenv("QT_SCALE_FACTOR", "1");
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    // The scene graph packs small images into one texture, by default as large as the
    // window (2048 x 2048 pixels, 16 MiB, for a full HD screen). The shelf's icons and
    // covers fit in far less; a larger image gets a texture of its own anyway.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", QByteArray::number(sceneAtlasSize));
        qputenv("QSG_ATLAS_HEIGHT", QByteArray::number(sceneAtlasSize));
    }
    installMessageHandler();
    logBanner();
    // Product documents come from the program's own scheme; the engine must know it
    // before it starts.
    ProductScheme::registerScheme();
}

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velmo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmo Lernen"));
    QCoreApplication::setApplicationName(QStringLiteral("velmo_lernen"));
}

void loadHouseFont()
{
    const char *const files[] = {":/fonts/HARBOHINT.TTF", ":/fonts/HARBOHINT-BOLD.TTF",
                                 ":/fonts/HARBOHINT-BOLDITALIC.TTF", ":/fonts/HARBOHINT-ITALIC.TTF"};
    for (const char *file : files) {
        // Read in place from the program's resources rather than copied into memory:
        // only the parts of the typeface that are used are ever loaded.
        const QResource resource(QString::fromLatin1(file));
        const bool inPlace = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression;
        const int id = inPlace ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                     reinterpret_cast<const char *>(resource.data()), int(resource.size())))
                               : QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id < 0)
            qCWarning(lcApp) << "Could not add font" << file;
    }
    QGuiApplication::setFont(QFont(QStringLiteral("HarboHint")));
    qCInfo(lcApp).noquote() << "VelmoLernen application font" << QFontInfo(QGuiApplication::font()).family();
}

GlobalObjects createGlobalObjects(const QString &deploymentFile)
{
    GlobalObjects globals;
    // First: the other global objects register their error tables in their constructors.
    globals.errorHandler = new ErrorHandler();
    globals.remoteSettings = new RemoteSettings();
    globals.settings = new ApplicationSettings(deploymentFile);
    globals.backButton = new BackButton();
    globals.networkStatus = new Tuvo::MobileComponents::NetworkStatus();
    globals.networkStatus->apiNetworkStatus()->setUrl(globals.settings->ssoUrl());
    globals.login = new Login();
    globals.oauthLogin = new OAuthLogin(globals.login);
    globals.oauthLogin->setPath(ApplicationSettings::dataPath(QStringLiteral("autologin.dat")));
    globals.oauthLogin->setNetworkStatus(globals.networkStatus);
    globals.login->setActive(globals.oauthLogin);
    // Print files and image copies go into the program's own per-user folder, never a
    // temporary folder shared by all users of the machine.
    // Its images are found as the product's pages find them: a product address, or a
    // source relative to the product's pages.
    const auto productFile = [](const QString &duaId, const QString &source) {
        const QUrl url(source);
        return ProductScheme::localFile(duaId, url.isRelative() ? ProductScheme::address(duaId).resolved(url) : url);
    };
    globals.printManager = new Printmanager::PrintmanagerBase(&ApplicationSettings::duaPath, productFile,
                                                              ApplicationSettings::cachePath(QStringLiteral("print")));
    // Last: it follows the sign-in and reports through the error handler.
    globals.duaManager = new DuaManager(globals.settings, globals.networkStatus);
    // The login's user and preferences belong to its active method and may be replaced.
    const auto followLogin = [globals] {
        globals.duaManager->setLogin(globals.login, globals.login->user(), globals.login->preferences());
    };
    followLogin();
    QObject::connect(globals.login, &Login::userChanged, globals.duaManager, followLogin);
    QObject::connect(globals.login, &Login::preferencesChanged, globals.duaManager, followLogin);
    return globals;
}

void createPlatformTools(const GlobalObjects &globals)
{
    platformKeyboard();
    platformSystemProxy()->setUrl(globals.settings->ssoUrl());
    platformStatusBar();
}

void setupView(QQuickView &view, const GlobalObjects &globals)
{
    QQmlEngine *engine = view.engine();

    // The engine's own manager, made before any factory is installed. The product
    // manager and the remote settings send their requests through it.
    QNetworkAccessManager *engineManager = engine->networkAccessManager();
    globals.remoteSettings->setNetwork(engineManager);
    if (globals.duaManager)
        globals.duaManager->setNetwork(engineManager);

    // Every manager the engine makes from now on pipelines and caches on disk. The
    // engine does not own its factory; this one lives as long as the process.
    auto *factory = new NetworkAccessManagerFactory(networkCacheSize);

    view.setResizeMode(QQuickView::SizeRootObjectToView);
    engine->addImportPath(QStringLiteral("qrc:/mobilecomponents"));
    engine->setNetworkAccessManagerFactory(factory);
    Tuvo::ApplicationInfo::setView(&view);
    engine->setIncubationController(new IncubationController(&view));
    QObject::connect(engine, &QQmlEngine::quit, QCoreApplication::instance(), &QCoreApplication::quit);
    view.setFlag(Qt::MaximizeUsingFullscreenGeometryHint, true);
    view.setFlag(Qt::MaximizeUsingFullscreenGeometryHint, false);

    view.setMinimumSize(QSize(minimumWindowWidth, minimumWindowHeight));
    view.setColor(QColor(QStringLiteral("#eeeeee")));
    view.setSource(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    logStartupPhase("root document created");
    // Work the first frame does not need waits for it: the root's firstFrameShown().
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&view, firstFrame] {
        if (!*firstFrame)
            return; // an emission queued before the first one was handled
        QObject::disconnect(*firstFrame);
        *firstFrame = QMetaObject::Connection();
        if (QObject *root = view.rootObject())
            QMetaObject::invokeMethod(root, "firstFrameShown");
    }, Qt::QueuedConnection);
    // Without a window manager "maximised" means nothing; start at the screen's size.
    if (QScreen *screen = view.screen())
        view.setGeometry(screen->availableGeometry());
    view.showMaximized();
    logStartupPhase("window shown");
}

void bringToFront(QQuickView &view)
{
    if (view.windowStates() & Qt::WindowMinimized)
        view.setWindowStates(view.windowStates() & ~Qt::WindowMinimized);
    view.show();
    view.raise();
    view.requestActivate();
    qCInfo(lcApp) << "VelmoLernen brought to the front by a second start";
}

namespace {
int s_signalSockets[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    if (::write(s_signalSockets[0], &byte, 1) < 0) {
        // Nothing sensible to do inside a signal handler.
    }
}
} // namespace

void quitOnTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalSockets) != 0)
        return;
    auto *notifier = new QSocketNotifier(s_signalSockets[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [notifier] {
        notifier->setEnabled(false);
        char byte;
        if (::read(s_signalSockets[1], &byte, 1) > 0)
            qCInfo(lcApp) << "VelmoLernen quitting on a termination signal";
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace VelmoApp
