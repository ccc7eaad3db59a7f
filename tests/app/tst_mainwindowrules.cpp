#include "products/duamanager.h"
#include "login/login.h"
#include "remotesettings/remotesettings.h"
#include "remotesettings/remotesettingsrequest.h"
#include "scene.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QtQuickTest>

using VelmoTest::LocalPortal;
using VelmoTest::Scene;

// What the rules tests need from outside the window: a stored user to sign in with,
// the update notice file, and what would have been opened by the system.
class SceneTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)
public:
    LocalPortal portal;

    QStringList openedUrls() const { return m_opened; }

    Q_INVOKABLE bool storeUser(const QString &displayName) { return Scene::writeStoredUser(displayName); }
    Q_INVOKABLE void setRemoteSettings(const QJsonObject &settings) { portal.setRemoteSettings(settings); }
    Q_INVOKABLE void clearOpenedUrls()
    {
        m_opened.clear();
        emit openedUrlsChanged();
    }

public slots:
    void open(const QUrl &url)
    {
        m_opened << url.toString();
        emit openedUrlsChanged();
    }

signals:
    void openedUrlsChanged();

private:
    QStringList m_opened;
};

// Starts the program's objects as the program does; the test documents load
// "qrc:/qml/main.qml" into the test window.
class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // The program's users read German numbers.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        if (!m_helper.portal.start())
            qFatal("The loopback portal did not start");
        m_scene.reset(new Scene(m_helper.portal.deploymentFile()));
        // The published update notice is the one with a file on the portal.
        m_scene->globals().remoteSettings->setPlatformCode(VelmoApp::RemoteSettingsRequest::MacPlatformCode);
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_helper, "open");
        qmlRegisterSingletonInstance("VelmoTest", 1, 0, "SceneTest", &m_helper);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // As the program's view set-up does for its engine.
        engine->addImportPath(QStringLiteral("qrc:/mobilecomponents"));
        m_scene->globals().remoteSettings->setNetwork(engine->networkAccessManager());
        m_scene->globals().duaManager->setNetwork(engine->networkAccessManager());
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

private:
    SceneTest m_helper;
    QScopedPointer<Scene> m_scene;
};

int main(int argc, char *argv[])
{
    Scene::prepareProcess();
    QGuiApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_mainwindowrules", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "tst_mainwindowrules.moc"
