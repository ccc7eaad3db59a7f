#include "errorhandler.h"
#include "login/login.h"
#include "networkstatus.h"
#include "platformmanager.h"
#include "products/duamanager.h"
#include "remotesettings/remotesettings.h"
#include "remotesettings/remotesettingsrequest.h"
#include "scene.h"
#include "shelfscene.h"
#include "velmoversion.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTcpServer>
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
    void narrowWindow();
    void expiredSessionShowsTheNoticeAboveTheForm();
    // Last: the forced update cannot be closed.
    void forcedUpdateOnlyQuits();

private:
    QString text(const QString &objectName) const;
    bool drawerOpen() const;
    bool startupDelayOver() const;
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
    QTRY_VERIFY(startupDelayOver());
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

bool TestMainWindow::startupDelayOver() const
{
    const QVariant running = ShelfScene::eval(*m_scene, QStringLiteral("appStartupDelay.running"));
    return running.isValid() && !running.toBool();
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
    QObject *popup = m_scene->find(QStringLiteral("errorPopup"));
    QTRY_VERIFY(popup->property("opened").toBool());
    QCOMPARE(text(QStringLiteral("errorPopupTitle")), QStringLiteral("Achtung"));
    QCOMPARE(text(QStringLiteral("errorPopupMessage")), QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"));
    QCOMPARE(text(QStringLiteral("errorPopupCode")), QStringLiteral("Fehlercode: <i>DM/N: 997</i>"));
    // The title bar is in the house blue once the pop-up has faded in.
    const QPointF bar = content->mapToScene(QPointF(content->width() - 80, 20));
    QTRY_VERIFY(VelmoTest::nearColor(m_scene->grab().pixelColor(bar.toPoint()), QColor(QStringLiteral("#096088"))));
    m_scene->screenshot(QStringLiteral("02-error"));

    QVERIFY(m_scene->click(QStringLiteral("errorPopupClose")));
    QTRY_VERIFY(!popup->property("visible").toBool());

    // Escape closes it too.
    QVERIFY(QMetaObject::invokeMethod(manager, "error", Q_ARG(int, manager->sourceId()), Q_ARG(int, 2),
                                      Q_ARG(int, 998)));
    QTRY_VERIFY(popup->property("opened").toBool());
    QCOMPARE(text(QStringLiteral("errorPopupCode")), QStringLiteral("Fehlercode: <i>DM/N: 998</i>"));
    m_scene->key(Qt::Key_Escape);
    QTRY_VERIFY(!popup->property("visible").toBool());
}

void TestMainWindow::drawerShowsVersionEntriesAndLogoutQuestion()
{
    QVERIFY(m_scene->click(QStringLiteral("toolbarMenu")));
    QTRY_VERIFY(drawerOpen());
    QCOMPARE(text(QStringLiteral("drawerVersion")),
             QStringLiteral("Version %1 (%2), %3")
                 .arg(QStringLiteral(VELMO_VERSION))
                 .arg(VELMO_BUILD_NUMBER)
                 .arg(QSysInfo::prettyProductName().simplified()));
    const QStringList entries{"drawerRefresh", "drawerLogout", "drawerHelp", "drawerImpressum",
                              "drawerAgb", "drawerPrivacy", "drawerTermsOfUse"};
    for (const QString &entry : entries)
        QVERIFY2(m_scene->isShown(m_scene->item(entry)), qPrintable(entry));
    QCOMPARE(text(QStringLiteral("drawerLogout")), QStringLiteral("Abmelden"));
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("drawerDebug"))));
    // The shade lies over everything below the toolbar.
    QQuickItem *shade = m_scene->item(QStringLiteral("drawerShade"));
    QTRY_VERIFY(m_scene->isShown(shade) && shade->opacity() > 0.5);
    const QQuickItem *toolbar = m_scene->item(QStringLiteral("toolbar"));
    QVERIFY(toolbar);
    const QRectF shaded = shade->mapRectToScene(QRectF(0, 0, shade->width(), shade->height()));
    const QRectF bar = toolbar->mapRectToScene(QRectF(0, 0, toolbar->width(), toolbar->height()));
    QCOMPARE(shaded, QRectF(0, bar.bottom(), m_scene->root()->width(), m_scene->root()->height() - bar.bottom()));
    m_scene->screenshot(QStringLiteral("03-drawer"));

    QVERIFY(m_scene->click(QStringLiteral("drawerLogout")));
    QQuickItem *question = m_scene->item(QStringLiteral("logoutMessage"));
    QTRY_VERIFY(m_scene->isShown(question) && question->opacity() == 1);
    QVERIFY(!drawerOpen());
    QCOMPARE(question->property("text").toString(),
             QStringLiteral("Möchten Sie sich wirklich ausloggen? Für einen erneuten Login wird eine Internetverbindung benötigt."));
    m_scene->screenshot(QStringLiteral("04-logout-question"));

    // Escape closes the question like "Zurück"; the user stays signed in.
    m_scene->key(Qt::Key_Escape);
    QTRY_VERIFY(!m_scene->isShown(question));
    QVERIFY(m_scene->click(QStringLiteral("toolbarMenu")));
    QTRY_VERIFY(drawerOpen());
    QVERIFY(m_scene->click(QStringLiteral("drawerLogout")));
    QTRY_VERIFY(m_scene->isShown(question) && question->opacity() == 1);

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
    QTRY_VERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("toolbarMenu"))));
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

    // A page that cannot be loaded: the error page with the engine's own text.
    QSignalSpy failed(view, SIGNAL(error(QVariant, QString)));
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    view->setProperty("pending", QStringLiteral("http://127.0.0.1:%1/nirgends").arg(closedPort));
    QTRY_COMPARE_WITH_TIMEOUT(view->property("title").toString(), QStringLiteral("Velmo Lernen – Fehler"), 15000);
    QCOMPARE(failed.count(), 1);
    const QString engineText = failed.first().at(1).toString();
    QVERIFY(!engineText.isEmpty());
    QVERIFY(QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, QStringLiteral(
        "document.title = document.querySelector('#kc-error-message .instruction').textContent"))));
    QTRY_COMPARE(view->property("title").toString(), engineText);
    m_scene->screenshot(QStringLiteral("06-error-page"));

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
    // Each stop tells assistive technology what it is, in German.
    for (const QString &name : QStringList{"toolbarRefresh", "toolbarMenu", "drawerCloseButton", "drawerLogout",
                                           "drawerHelp"}) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_scene->item(name));
        QVERIFY2(accessible, qPrintable(name));
        QVERIFY2(accessible->role() == QAccessible::Button || accessible->role() == QAccessible::MenuItem,
                 qPrintable(name));
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(name));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(m_scene->item(QStringLiteral("toolbarMenu")))->text(QAccessible::Name),
             QStringLiteral("Menü schließen"));
    QCOMPARE(QAccessible::queryAccessibleInterface(m_scene->item(QStringLiteral("drawerHelp")))->text(QAccessible::Name),
             QStringLiteral("Hilfe"));
    QVERIFY2(drawer.contains(QStringLiteral("drawerCloseButton")), qPrintable(drawer.join(' ')));
    m_scene->screenshot(QStringLiteral("07-drawer-keyboard"));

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
    // Alt+Left leads back (once the page is in and the last way back is over).
    QTRY_VERIFY(!stackView()->property("busy").toBool()
                && !ShelfScene::eval(*m_scene, QStringLiteral("backRequestDelay.running")).toBool());
    m_scene->key(Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(stackView()->property("depth").toInt(), 1);
}

void TestMainWindow::narrowWindow()
{
    const QSize size = m_scene->view()->size();
    m_scene->view()->setWindowState(Qt::WindowNoState);
    m_scene->view()->resize(600, size.height());
    QTRY_COMPARE(m_scene->root()->width(), 600.0);
    QVERIFY(m_scene->root()->property("mobile").toBool());
    // The new width started the drawer's delay again.
    QTRY_VERIFY(startupDelayOver());
    QVERIFY(m_scene->click(QStringLiteral("toolbarMenu")));
    QTRY_VERIFY(drawerOpen());
    // The drawer takes the whole width, the logo moves to the edge.
    QCOMPARE(m_scene->item(QStringLiteral("navigationDrawer"))->width(), 600.0);
    QCOMPARE(m_scene->item(QStringLiteral("toolbarLogo"))->x(), 12.0);
    m_scene->screenshot(QStringLiteral("08-narrow-drawer"));
    QVERIFY(m_scene->click(QStringLiteral("drawerLogout")));
    QQuickItem *question = m_scene->item(QStringLiteral("logoutMessage"));
    QTRY_VERIFY(m_scene->isShown(question) && question->opacity() == 1);
    QCOMPARE(question->findChild<QQuickItem *>(QStringLiteral("messageBox"))->width(), 600.0 - 96);
    m_scene->screenshot(QStringLiteral("09-narrow-question"));
    m_scene->key(Qt::Key_Escape);
    QTRY_VERIFY(!m_scene->isShown(question));
    m_scene->view()->resize(size);
    m_scene->view()->setWindowState(Qt::WindowMaximized);
    QTRY_COMPARE(m_scene->root()->width(), qreal(size.width()));
}

void TestMainWindow::expiredSessionShowsTheNoticeAboveTheForm()
{
    VelmoApp::Login *login = m_scene->globals().login;
    QVERIFY(login->isLoggedIn());
    QObject *errorPopup = m_scene->find(QStringLiteral("errorPopup"));
    QVERIFY(!errorPopup->property("opened").toBool());

    // The identity server no longer renews the stored sign-in (a product asked for a token).
    m_portal.server().routeOnce("/auth/realms/zmr/protocol/openid-connect/token",
                                VelmoTest::HttpReply::json(R"({"error":"invalid_grant","error_description":"Session not active"})", 400));
    login->requestVelmoRuntimeAccessToken();
    QTRY_VERIFY_WITH_TIMEOUT(!login->isLoggedIn(), 10000);
    QQuickItem *popup = m_scene->item(QStringLiteral("loginPopup"));
    QTRY_VERIFY(m_scene->isShown(popup));

    // A word above the form instead of an unknown error.
    QQuickItem *notice = m_scene->item(QStringLiteral("loginExpiredNotice"));
    QTRY_VERIFY(m_scene->isShown(notice));
    QCOMPARE(text(QStringLiteral("loginExpiredNoticeText")),
             QStringLiteral("Ihre Anmeldung ist abgelaufen. Bitte melden Sie sich erneut an."));
    QQuickItem *header = m_scene->item(QStringLiteral("loginHeader"));
    QCOMPARE(notice->mapToScene(QPointF(0, 0)), header->mapToScene(QPointF(0, header->height())));
    QCOMPARE(notice->width(), header->width());
    QQuickItem *view = m_scene->item(QStringLiteral("loginWebView"));
    QVERIFY(view->mapToScene(QPointF(0, 0)).y() >= notice->mapToScene(QPointF(0, notice->height())).y());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(notice);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::AlertMessage);
    QCOMPARE(accessible->text(QAccessible::Name), text(QStringLiteral("loginExpiredNoticeText")));
    QTest::qWait(300);
    QVERIFY(!errorPopup->property("opened").toBool());
    const QImage shot(m_scene->screenshot(QStringLiteral("10-session-expired")));
    const auto at = [&](qreal x) { return shot.pixelColor(notice->mapToScene(QPointF(x, notice->height() / 2)).toPoint()); };
    QVERIFY(VelmoTest::nearColor(at(notice->width() - 6), QColor(QStringLiteral("#fdf1e3"))));
    QVERIFY(VelmoTest::nearColor(at(1), QColor(QStringLiteral("#ff6600"))));

    // The next sign-in ends the notice (signed in again for what follows).
    QVERIFY(Scene::writeStoredUser(QStringLiteral("Erika Muster")));
    QVERIFY(login->login());
    QTRY_VERIFY_WITH_TIMEOUT(login->isLoggedIn(), 10000);
    QVERIFY(!login->sessionExpired());
    QTRY_VERIFY(!m_scene->isShown(popup));
    QVERIFY(!m_scene->isShown(notice));
}

void TestMainWindow::forcedUpdateOnlyQuits()
{
    // The notice of a newer build that must be installed.
    const int build = Tuvo::PlatformManager::instance()->buildNumber();
    m_portal.setRemoteSettings(QJsonObject{{"forceUpdate", true},
                                           {"version", build + 1},
                                           {"updateTitle", "Neue Version"},
                                           {"updateText", "Bitte installieren Sie die neue Version."}});
    VelmoApp::RemoteSettings *remote = m_scene->globals().remoteSettings;
    remote->setPlatformCode(VelmoApp::RemoteSettingsRequest::MacPlatformCode);
    QVERIFY(remote->reload());
    QObject *popup = m_scene->find(QStringLiteral("updatePopup"));
    QTRY_VERIFY(popup->property("opened").toBool());
    QCOMPARE(text(QStringLiteral("updatePopupCode")), QStringLiteral("Versionscode: <i>APP/U: %1</i>").arg(build));
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("updatePopupClose"))));
    m_scene->screenshot(QStringLiteral("10-forced-update"));
    m_scene->key(Qt::Key_Escape);
    QVERIFY(m_scene->click(m_scene->item(QStringLiteral("toolbarLogo"))));
    QTest::qWait(300);
    QVERIFY(popup->property("visible").toBool());

    // Its button ends the program (here: the engine asks for it, the test stays).
    QQmlEngine *engine = m_scene->view()->engine();
    disconnect(engine, &QQmlEngine::quit, nullptr, nullptr);
    QSignalSpy quit(engine, &QQmlEngine::quit);
    QVERIFY(m_scene->click(QStringLiteral("updatePopupQuit")));
    QTRY_COMPARE(quit.count(), 1);
}

VELMO_SCENE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
