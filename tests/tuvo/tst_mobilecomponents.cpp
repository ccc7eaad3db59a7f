#include "qmlregistration.h"
#include "startup.h"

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
};

QUICK_TEST_MAIN_WITH_SETUP(tst_mobilecomponents, Setup)
#include "tst_mobilecomponents.moc"
