#pragma once

#include "startup.h"
#include "testhttpserver.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QScopedPointer>
#include <QString>
#include <QVariant>

namespace VelmoTest {

// The program started in this process exactly as app/main.cpp starts it: the same
// start-up functions, the real global objects and "qrc:/qml/main.qml" in a QQuickView.
// One scene per process (the QML registrations are global); build the test with
// VELMO_SCENE_TEST_MAIN.
class Scene
{
public:
    // Before the application object exists: the program's process settings, a private
    // home for the per-user folders (the real user's stay untouched), the web engine.
    // home: a folder of the test's own instead (one that outlives the process).
    static void prepareProcess(const QString &home = QString());

    // A home folder of the test's own that outlives the process (the runs of one test that
    // build on each other share it): made with a mark, and emptied (fresh) or used again
    // only when it carries that mark, so a folder named by mistake is never touched.
    // False, with a warning, when the folder cannot be used.
    static bool prepareOwnHome(const QString &folder, bool fresh);

    // After the application object: identity, style, typeface, storage, modules and the
    // global objects. deploymentFile: the deployment settings the program reads (empty:
    // beside the test executable). storedUser: a display name to start signed in as
    // (from a stored user whose tokens no server knows); empty starts signed out.
    explicit Scene(const QString &deploymentFile = QString(), const QString &storedUser = QString());
    ~Scene();

    // Sets up the view as the program does (maximised: the whole virtual screen, 800 ×
    // 600 under "offscreen") and loads the root document; false (with the QML errors
    // printed) when it did not load.
    bool show();

    QQuickView *view() const { return m_view.data(); }
    QQuickItem *root() const;
    const VelmoApp::GlobalObjects &globals() const { return m_globals; }

    // The first object with that objectName in the root's tree, the pop-ups included.
    QObject *find(const QString &objectName) const;
    QQuickItem *item(const QString &objectName) const;
    template<typename T>
    T *find(const QString &objectName) const { return qobject_cast<T *>(find(objectName)); }

    // Visible to a person: shown, not transparent, inside the window.
    bool isShown(const QQuickItem *item) const;

    // Calls a function of the root document.
    QVariant call(const char *function, const QVariantList &arguments = QVariantList()) const;

    // Real input: a left click at the centre of the item (or at offset inside it), keys.
    bool click(QQuickItem *item, QPoint offset = QPoint(-1, -1));
    bool click(const QString &objectName) { return click(item(objectName)); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QQuickItem *focusItem() const;

    // The window as a person sees it, and saved as a PNG under the build folder's
    // "screenshots" (for people to look at); returns the file path.
    QImage grab() const;
    QString screenshot(const QString &name) const;

    // A stored user file (tokens that no server knows) that signs the next login in.
    static bool writeStoredUser(const QString &displayName);

private:
    VelmoApp::GlobalObjects m_globals;
    QScopedPointer<QQuickView> m_view;
};

// Colours of a grabbed window: equal but for rounding in blending.
inline bool nearColor(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Stand-ins for the publisher's servers on 127.0.0.1 that answer what the window asks
// by itself: the portal probe, the token check, an empty shelf and the update notice.
// For scenes that need no sign-in page (tools/devservices has the real one).
class LocalPortal
{
public:
    // Listens and writes the deployment settings that point at it. displayName: the
    // user's name in the identity tokens it hands out.
    bool start(const QString &displayName = QStringLiteral("Erika Muster"));
    QString deploymentFile() const { return m_dir.filePath(QStringLiteral("deployment.json")); }
    TestHttpServer &server() { return m_server; }
    // The update notice file that the next reload of the remote settings reads (the
    // program fetches it when its platform code is the one with a published file).
    void setRemoteSettings(const QJsonObject &settings);

private:
    QTemporaryDir m_dir;
    TestHttpServer m_server;
};

} // namespace VelmoTest

// main() of a scene test: the process is prepared before the application object exists.
#define VELMO_SCENE_TEST_MAIN(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        VelmoTest::Scene::prepareProcess(); \
        QGuiApplication app(argc, argv); \
        TestObject test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }
