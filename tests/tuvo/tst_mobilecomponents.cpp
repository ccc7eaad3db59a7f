#include "qmlregistration.h"
#include "startup.h"
#include "velmoversion.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Registers the platform modules exactly as the program does before any test document loads.
class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        VelmoApp::registerPlatformModules();
        VelmoApp::registerApplicationModules(VelmoApp::GlobalObjects());
    }
    // The documents compare the platform's build data with the project's version.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("projectVersion"), QStringLiteral(VELMO_VERSION));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_mobilecomponents, Setup)
#include "tst_mobilecomponents.moc"
