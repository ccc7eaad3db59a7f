#include "applicationsettings.h"
#include "appresources.h"
#include "logging.h"
#include "qmlregistration.h"
#include "singleinstance.h"
#include "startup.h"
#include "startupframelog.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickView>
#include <QStandardPaths>
#include <QtWebEngine>

int main(int argc, char *argv[])
{
    VelmoApp::prepareProcess();

    // The web engine shares its OpenGL context; Qt wants this before the application.
    QtWebEngine::initialize();
    VelmoApp::logStartupPhase("web engine");
    QGuiApplication app(argc, argv);
    VelmoApp::logStartupPhase("application object");
    VelmoApp::initResources();

    VelmoApp::setApplicationIdentity();
    // One program per user data folder: a second start brings the running one to the
    // front and ends, before it touches any file.
    VelmoApp::SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    if (!instance.start())
        return 0;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    VelmoApp::loadHouseFont();
    ApplicationSettings::prepareStorage();

    VelmoApp::registerPlatformModules();
    VelmoApp::GlobalObjects globals = VelmoApp::createGlobalObjects();
    VelmoApp::registerApplicationModules(globals);
    VelmoApp::createPlatformTools(globals);
    VelmoApp::registerSingletonModules(globals);
    VelmoApp::logStartupPhase("global objects");

    QQuickView view;
    VelmoApp::logStartupFrames(&view, globals);
    VelmoApp::setupView(view, globals);
    VelmoApp::quitOnTerminationSignals();
    QObject::connect(&instance, &VelmoApp::SingleInstance::activationRequested, &view,
                     [&view] { VelmoApp::bringToFront(view); });
    qCInfo(lcApp).noquote() << "VelmoLernen started, device pixel ratio" << view.devicePixelRatio();

    return app.exec();
}
