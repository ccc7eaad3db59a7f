#include "errorhandler.h"
#include "login/login.h"
#include "networkstatus.h"
#include "platformmanager.h"
#include "products/duamanager.h"
#include "scene.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>
#include <QtWebEngine>

using VelmoTest::LocalPortal;
using VelmoTest::Scene;

// Records what the program hands to the system's default handler.
class SystemHandler : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// The main window as a person meets it: the program started in this process with its
// real global objects, driven with real mouse and key events. Signed in from a stored
// user against loopback stand-ins of the servers.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void loadsSignedInWithoutQmlWarnings();
    void errorReportShowsErrorPopup();
    void drawerShowsVersionEntriesAndLogoutQuestion();
    void staticPageOpensLinksAndCloses();
    void keyboardReachesToolbarAndDrawer();

private:
    QString text(const QString &objectName) const;
    bool drawerOpen() const;
    QQuickItem *stackView() const { return m_scene->item(QStringLiteral("stackView")); }

    LocalPortal m_portal;
    QScopedPointer<Scene> m_scene;
    SystemHandler m_system;
    QList<QQmlError> m_warnings;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_portal.start());
    m_scene.reset(new Scene(m_portal.deploymentFile(), QStringLiteral("Erika Muster")));
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_system, "open");
    QVERIFY(m_scene->show());
    connect(m_scene->view()->engine(), &QQmlEngine::warnings, this,
            [this](const QList<QQmlError> &warnings) { m_warnings += warnings; });
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->globals().login->isLoggedIn(), 20000);
    // The drawer only shows after the start-up delay.
    QTest::qWait(600);
}

void TestMainWindow::init()
{
    m_system.urls.clear();
}

void TestMainWindow::cleanupTestCase()
{
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

QString TestMainWindow::text(const QString &objectName) const
{
    QObject *object = m_scene->find(objectName);
    return object ? object->property("text").toString() : QString();
}

bool TestMainWindow::drawerOpen() const
{
    QQuickItem *drawer = m_scene->item(QStringLiteral("navigationDrawer"));
    return drawer && drawer->property("opened").toBool() && qFuzzyCompare(drawer->x() + drawer->width(),
                                                                          m_scene->root()->width());
}

void TestMainWindow::loadsSignedInWithoutQmlWarnings()
{
    QVERIFY(m_scene->isShown(m_scene->item(QStringLiteral("toolbarUserRow"))));
    QCOMPARE(text(QStringLiteral("toolbarUserName")), QStringLiteral("Erika Muster"));
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("loginPopup"))));
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("navigationDrawer"))));
    m_scene->screenshot(QStringLiteral("01-shelf"));
    for (const QQmlError &warning : qAsConst(m_warnings))
        qWarning().noquote() << warning.toString();
    QVERIFY(m_warnings.isEmpty());
}

void TestMainWindow::errorReportShowsErrorPopup()
{
    VelmoApp::DuaManager *manager = m_scene->globals().duaManager;
    // The product manager reports "no network" (error 2) with detail 997.
    QVERIFY(QMetaObject::invokeMethod(manager, "error", Q_ARG(int, manager->sourceId()), Q_ARG(int, 2),
                                      Q_ARG(int, 997)));
    QQuickItem *content = m_scene->item(QStringLiteral("errorPopupContent"));
    QTRY_VERIFY(m_scene->isShown(content));
    QCOMPARE(text(QStringLiteral("errorPopupTitle")), QStringLiteral("Achtung"));
    QCOMPARE(text(QStringLiteral("errorPopupMessage")), QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"));
    QCOMPARE(text(QStringLiteral("errorPopupCode")), QStringLiteral("Fehlercode: <i>DM/N: 997</i>"));
    QTest::qWait(300);
    const QString shot = m_scene->screenshot(QStringLiteral("02-error"));
    // The title bar is in the house blue, the page behind it dimmed.
    const QImage image(shot);
    const QPointF bar = content->mapToScene(QPointF(content->width() - 80, 20));
    QCOMPARE(image.pixelColor(bar.toPoint()), QColor(QStringLiteral("#096088")));

    QObject *popup = m_scene->find(QStringLiteral("errorPopup"));
    QVERIFY(m_scene->click(QStringLiteral("errorPopupClose")));
    QTRY_VERIFY(!popup->property("visible").toBool());

    // Escape closes it too.
    QVERIFY(QMetaObject::invokeMethod(manager, "error", Q_ARG(int, manager->sourceId()), Q_ARG(int, 2),
                                      Q_ARG(int, 998)));
    QTRY_VERIFY(m_scene->isShown(content));
    QCOMPARE(text(QStringLiteral("errorPopupCode")), QStringLiteral("Fehlercode: <i>DM/N: 998</i>"));
    m_scene->key(Qt::Key_Escape);
    QTRY_VERIFY(!popup->property("visible").toBool());
}

void TestMainWindow::drawerShowsVersionEntriesAndLogoutQuestion()
{
    QVERIFY(m_scene->click(QStringLiteral("toolbarMenu")));
    QTRY_VERIFY(drawerOpen());
    const auto *platform = Tuvo::PlatformManager::instance();
    QCOMPARE(text(QStringLiteral("drawerVersion")),
             QStringLiteral("Version %1 (%2), %3").arg(platform->appVersion()).arg(platform->buildNumber()).arg(platform->osInfo()));
    const QStringList entries{"drawerRefresh", "drawerLogout", "drawerHelp", "drawerImpressum",
                              "drawerAgb", "drawerPrivacy", "drawerTermsOfUse"};
    for (const QString &entry : entries)
        QVERIFY2(m_scene->isShown(m_scene->item(entry)), qPrintable(entry));
    QCOMPARE(text(QStringLiteral("drawerLogout")), QStringLiteral("Abmelden"));
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("drawerDebug"))));
    m_scene->screenshot(QStringLiteral("03-drawer"));

    QVERIFY(m_scene->click(QStringLiteral("drawerLogout")));
    QQuickItem *question = m_scene->item(QStringLiteral("logoutMessage"));
    QTRY_VERIFY(m_scene->isShown(question) && question->opacity() == 1);
    QVERIFY(!drawerOpen());
    QCOMPARE(question->property("text").toString(),
             QStringLiteral("Möchten Sie sich wirklich ausloggen? Für einen erneuten Login wird eine Internetverbindung benötigt."));
    m_scene->screenshot(QStringLiteral("04-logout-question"));

    // "Zurück" keeps the user signed in.
    QQuickItem *back = nullptr;
    for (QQuickItem *button : question->findChildren<QQuickItem *>(QStringLiteral("messageSecondButton")))
        back = button;
    QVERIFY(m_scene->click(back));
    QTRY_VERIFY(!m_scene->isShown(question));
    QVERIFY(m_scene->globals().login->isLoggedIn());
}

void TestMainWindow::staticPageOpensLinksAndCloses()
{
    QVERIFY(m_scene->click(QStringLiteral("toolbarMenu")));
    QTRY_VERIFY(drawerOpen());
    QVERIFY(m_scene->click(QStringLiteral("drawerHelp")));
    QTRY_COMPARE(stackView()->property("depth").toInt(), 2);
    QObject *view = m_scene->find(QStringLiteral("staticWebView"));
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(view->property("title").toString() == QStringLiteral("Hilfe – Velmo Lernen"), 15000);
    QTRY_VERIFY(m_scene->isShown(qobject_cast<QQuickItem *>(view)));
    // The menu button gives way to the page's own back button.
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("toolbarMenu"))));
    QTest::qWait(300);
    m_scene->screenshot(QStringLiteral("05-help"));

    // A link to another page loads in the page; a web link goes to the system's browser.
    auto *webView = qvariant_cast<QObject *>(view->property("item"));
    QVERIFY(webView);
    QVERIFY(QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, QStringLiteral(
        "document.querySelector('a[href=\"impressum.html\"]').click()"))));
    QTRY_VERIFY_WITH_TIMEOUT(view->property("title").toString() == QStringLiteral("Impressum – Velmo Lernen"), 15000);
    QVERIFY(m_system.urls.isEmpty());
    QVERIFY(QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, QStringLiteral(
        "document.querySelector('a[href^=\"https:\"]').click()"))));
    QTRY_COMPARE(m_system.urls.size(), 1);
    QCOMPARE(m_system.urls.first(), QUrl(QStringLiteral("https://www.velmo-lernen.example/")));
    QTest::qWait(300);
    QCOMPARE(view->property("title").toString(), QStringLiteral("Impressum – Velmo Lernen"));

    QVERIFY(m_scene->click(QStringLiteral("staticBack")));
    QTRY_COMPARE(stackView()->property("depth").toInt(), 1);
    QTRY_VERIFY(m_scene->isShown(m_scene->item(QStringLiteral("toolbarMenu"))));
    QTRY_VERIFY(!stackView()->property("busy").toBool());
}

void TestMainWindow::keyboardReachesToolbarAndDrawer()
{
    // The names of the focused control and its named ancestors.
    const auto focused = [this] {
        QStringList names;
        for (QQuickItem *item = m_scene->focusItem(); item; item = item->parentItem()) {
            if (!item->objectName().isEmpty())
                names << item->objectName();
        }
        return names.value(0);
    };
    QStringList order;
    for (int i = 0; i < 12 && !order.contains(focused()); ++i) {
        if (!focused().isEmpty())
            order << focused();
        m_scene->key(Qt::Key_Tab);
    }
    QVERIFY2(order.contains(QStringLiteral("toolbarRefresh")), qPrintable(order.join(' ')));
    QVERIFY2(order.contains(QStringLiteral("toolbarMenu")), qPrintable(order.join(' ')));
    QVERIFY(order.indexOf(QStringLiteral("toolbarRefresh")) < order.indexOf(QStringLiteral("toolbarMenu")));

    // Enter on the menu button opens the drawer and puts the focus on its first entry.
    for (int i = 0; i < 12 && focused() != QStringLiteral("toolbarMenu"); ++i)
        m_scene->key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("toolbarMenu"));
    m_scene->key(Qt::Key_Return);
    QTRY_VERIFY(drawerOpen());
    QCOMPARE(focused(), QStringLiteral("drawerRefresh"));
    QStringList drawer{focused()};
    for (int i = 0; i < 8; ++i) {
        m_scene->key(Qt::Key_Tab);
        drawer << focused();
    }
    const QStringList expected{"drawerRefresh", "drawerLogout", "drawerHelp", "drawerImpressum", "drawerAgb",
                               "drawerPrivacy", "drawerTermsOfUse"};
    QVERIFY2(drawer.mid(0, expected.size()) == expected, qPrintable(drawer.join(' ')));
    QVERIFY2(drawer.contains(QStringLiteral("drawerCloseButton")), qPrintable(drawer.join(' ')));
    m_scene->screenshot(QStringLiteral("06-drawer-keyboard"));

    // Escape closes the drawer and gives the focus back to the menu button.
    m_scene->key(Qt::Key_Escape);
    QTRY_VERIFY(!m_scene->item(QStringLiteral("navigationDrawer"))->property("opened").toBool());
    QCOMPARE(focused(), QStringLiteral("toolbarMenu"));

    // Space works like Enter; Space on "Impressum" opens the page.
    m_scene->key(Qt::Key_Space);
    QTRY_VERIFY(drawerOpen());
    m_scene->key(Qt::Key_Tab);
    m_scene->key(Qt::Key_Tab);
    m_scene->key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("drawerImpressum"));
    m_scene->key(Qt::Key_Space);
    QTRY_COMPARE(stackView()->property("depth").toInt(), 2);
    QCOMPARE(qvariant_cast<QQuickItem *>(stackView()->property("currentItem"))->property("fileName").toString(),
             QStringLiteral("impressum"));
    // Alt+Left leads back.
    QTest::qWait(300);
    m_scene->key(Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(stackView()->property("depth").toInt(), 1);
}

VELMO_SCENE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
