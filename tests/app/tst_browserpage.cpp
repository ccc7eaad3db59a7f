/*
 * Drives the product page in the real main window and checks what each signal of its web view
 * leads to. initTestCase starts a local portal, shows the scene, waits for login and network,
 * writes a small product folder for id 123 and makes the root use BrowserPage.qml. Each test opens
 * the page through openBrowserPage and emits a signal from the DuaWebView found inside it. It then
 * checks the stack depth, the error popup, or the URLs gathered by the SystemHandler. init and
 * cleanup clear those URLs, put the network status back, close the popup and pop down to one page,
 * so every test starts from the main page.
 */
#include "applicationsettings.h"
#include "login/login.h"
#include "login/loginmethod.h"
#include "login/user.h"
#include "networkstatus.h"
#include "printmanagerbase.h"
#include "runtime/annotationlogin.h"
#include "runtime/duawebview.h"
#include "scene.h"
#include "systemhandler.h"
#include "webview.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using VelmoApp::DuaWebView;
using VelmoTest::LocalPortal;
using VelmoTest::Scene;
using VelmoTest::SystemHandler;

namespace {

// Product description written as produkt.xml for product 123. Unlike the file that
// productWithoutContentShowsCorruptMessage writes for 124, this one wraps the annotation server in
// an inhalt element, and the page opens normally with it.
const char productXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<produkt><inhalt><annotation_server><version>2.1</version><service_id>S-1</service_id>
<service_key>k</service_key><bookshelf_id>B-1</bookshelf_id><mandant_id>velmo</mandant_id>
</annotation_server></inhalt>
<protect_options><annoconnect_possible>true</annoconnect_possible></protect_options></produkt>)";

// Creates the parent folders first, so nested files such as kapitel/popup.html can be written into
// a product folder that does not exist yet. WriteOnly replaces any earlier content.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

// The product page of builds that use the system's own web view, in the real main
// window with the page variant switched on: what each signal of the view leads to.
class TestBrowserPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mobileWebViewServesTheLoader();
    void viewGetsProductAndUser();
    void links_data();
    void links();
    void errorsShowTheirTags_data();
    void errorsShowTheirTags();
    void loginAndTokenRequests();
    void productWithoutContentShowsCorruptMessage();
    void printGoesToPrintManager();
    void backLeavesFullScreenThenCloses();
    void closedPopsOnce();

private:
    // Looked up by object name on each call rather than cached, so it always reflects the scene as
    // it is now.
    QQuickItem *stackView() const { return m_scene->item(QStringLiteral("stackView")); }
    // The main page counts as one, so one open product page gives a depth of 2.
    int depth() const { return stackView()->property("depth").toInt(); }
    // Opens the product page and returns its view.
    DuaWebView *openPage();
    QQuickItem *currentPage() const { return stackView()->property("currentItem").value<QQuickItem *>(); }
    QString errorCode() const { return m_scene->find(QStringLiteral("errorPopup"))->property("errorCode").toString(); }
    bool errorShown() const { return m_scene->find(QStringLiteral("errorPopup"))->property("visible").toBool(); }
    // Folder of product 123. It is used both to write the test files and as the expected base URL
    // and {p} substitute.
    QString product() const { return ApplicationSettings::duaPath(QStringLiteral("123")); }

    // Started in initTestCase; its deployment file configures the scene.
    LocalPortal m_portal;
    // Created only after the portal has started, because the scene needs the portal's deployment
    // file.
    QScopedPointer<Scene> m_scene;
    // Gathers the URLs the app hands to the system; the tests compare its urls list.
    SystemHandler m_system;
};

void TestBrowserPage::initTestCase()
{
    // The portal must run before the scene is built, because the scene reads its deployment file.
    QVERIFY(m_portal.start());
    m_scene.reset(new Scene(m_portal.deploymentFile(), QStringLiteral("Erika Muster")));
    QVERIFY(m_scene->show());
    // The tests read the logged-in user and its properties, so they wait up to 20 s for login.
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->globals().login->isLoggedIn(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->globals().networkStatus->isOnline(), 10000);

    // Product 123 gets its description, a start page, an HTML page for the popup row of links and
    // a PDF for the document row.
    writeFile(product() + QStringLiteral("/produkt.xml"), productXml);
    writeFile(product() + QStringLiteral("/app.html"), "<p>Produkt</p>");
    writeFile(product() + QStringLiteral("/kapitel/popup.html"), "<p>Fenster</p>");
    writeFile(product() + QStringLiteral("/docs/blatt.pdf"), "%PDF-1.4");

    // This build never uses the page variant by itself: switch it on in the root.
    QQmlExpression force(qmlContext(m_scene->root()), m_scene->root(),
                         QStringLiteral("browserPageMobile = Qt.createComponent(\"BrowserPage.qml\");"
                                        "browserPage = browserPageMobile;"
                                        "browserPage.status === Component.Ready ? \"\" : browserPage.errorString()"));
    // The expression returns an empty string when BrowserPage.qml is Ready, or the component's
    // error string otherwise. A load failure therefore shows its message in the comparison.
    QCOMPARE(force.evaluate().toString(), QString());
}

void TestBrowserPage::init()
{
    // Each test sees only the URLs it caused itself.
    m_system.urls.clear();
}

void TestBrowserPage::cleanup()
{
    // The offline rows of links call change(false); the status is only touched when a test left it
    // offline.
    if (!m_scene->globals().networkStatus->isOnline())
        m_scene->globals().networkStatus->change(QVariant());
    // Waits until the popup has closed, so errorShown starts out false in the next test.
    if (errorShown()) {
        QMetaObject::invokeMethod(m_scene->find(QStringLiteral("errorPopup")), "close");
        QTRY_VERIFY(!errorShown());
    }
    // Pops every page that tests left open, for example the two from closedPopsOnce.
    while (depth() > 1)
        m_scene->call("closeBrowserPage");
}

DuaWebView *TestBrowserPage::openPage()
{
    // The depth before the call shows whether openBrowserPage actually pushed a page.
    const int before = depth();
    m_scene->call("openBrowserPage", {QVariantMap{{QStringLiteral("duaId"), QStringLiteral("123")}}});
    // Returns null when no page was pushed, so callers fail on QVERIFY(view) instead of searching
    // the wrong page.
    if (depth() != before + 1)
        return nullptr;
    return currentPage()->findChild<DuaWebView *>(QStringLiteral("productWebView"));
}

// Builds the generic loader directly in the root's context and loads MobileWebView.qml into it. It
// checks that the loaded item is a SimpleView::WebView, that pending feeds its url, and that the
// view's signals are re-emitted by the loader.
void TestBrowserPage::mobileWebViewServesTheLoader()
{
    // The generic web view loads the system's view in these builds.
    QQmlComponent component(m_scene->view()->engine(), QUrl(QStringLiteral("qrc:/qml/WebView.qml")));
    QScopedPointer<QObject> loader(component.create(qmlContext(m_scene->root())));
    QVERIFY2(loader, qPrintable(component.errorString()));
    // Parents the loader into the scene so its item belongs to the root.
    qobject_cast<QQuickItem *>(loader.data())->setParentItem(m_scene->root());
    loader->setProperty("source", QUrl(QStringLiteral("qrc:/qml/MobileWebView.qml")));
    auto *view = loader->property("item").value<QObject *>();
    QVERIFY(qobject_cast<SimpleView::WebView *>(view));

    // Setting pending alone is enough to set the view's url and the loader's url, and to turn show
    // on.
    loader->setProperty("pending", QStringLiteral("https://example.org/hilfe"));
    QCOMPARE(view->property("url").toUrl(), QUrl(QStringLiteral("https://example.org/hilfe")));
    QCOMPARE(loader->property("url").toString(), QStringLiteral("https://example.org/hilfe"));
    QVERIFY(loader->property("show").toBool());

    QSignalSpy error(loader.data(), SIGNAL(error(QVariant, QString)));
    QSignalSpy link(loader.data(), SIGNAL(linkActivated(QString)));
    emit qobject_cast<SimpleView::WebView *>(view)->error(QStringLiteral("kaputt"), 5);
    emit qobject_cast<SimpleView::WebView *>(view)->linkActivated(QStringLiteral("https://example.org/x"));
    QCOMPARE(error.count(), 1);
    // The view emits error("kaputt", 5), and the loader's error signal carries the code 5 as its
    // first argument.
    QCOMPARE(error.at(0).at(0).toInt(), 5);
    QCOMPARE(link.count(), 1);
    QVERIFY(QMetaObject::invokeMethod(loader.data(), "reload"));
    QVERIFY(QMetaObject::invokeMethod(loader.data(), "clearCookies"));
}

// A freshly opened page is loading with its view hidden. The view gets its product and user values
// from the settings and the logged-in user.
void TestBrowserPage::viewGetsProductAndUser()
{
    DuaWebView *view = openPage();
    QVERIFY(view);
    QQuickItem *page = currentPage();
    QCOMPARE(page->property("pageName").toString(), QStringLiteral("browserpage"));
    QVERIFY(page->property("loading").toBool());
    QVERIFY(!view->isVisible());

    VelmoApp::User *user = m_scene->globals().login->user();
    QVERIFY(user);
    QCOMPARE(view->baseUrl(), QUrl::fromLocalFile(product()));
    QCOMPARE(view->duaId(), QStringLiteral("123"));
    // serviceID is the product id 123 here, not the service_id S-1 from produkt.xml.
    QCOMPARE(view->serviceID(), QStringLiteral("123"));
    QCOMPARE(view->shareUrl(), m_scene->globals().settings->bridgeUrl().toString() + QStringLiteral("/123/"));
    // The cross mapping is intended: the view's userNumber carries the user's userId, and the
    // view's userId carries the customerNumber.
    QCOMPARE(view->userNumber(), user->property("userId").toString());
    QCOMPARE(view->userId(), user->property("customerNumber").toString());
    QCOMPARE(view->isTeacher(), user->property("hasAttributes").toBool());
    QVERIFY(view->online());

    // The first page of the product shows the view.
    emit view->finished(QStringLiteral("file:///app.html"));
    // The first finished page ends the loading state and makes the view visible.
    QVERIFY(!page->property("loading").toBool());
    QVERIFY(view->isVisible());
    m_scene->screenshot(QStringLiteral("01-variant"));
}

void TestBrowserPage::links_data()
{
    QTest::addColumn<bool>("newWindow");
    QTest::addColumn<QString>("link"); // {p}: the product folder
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("outcome"); // "system <start>", "popup", "error <code>", "nothing"

    // offline web links show BP/N: 0 from linkActivated and BP/N: 1 from newWindow. A product HTML
    // page in a new window becomes a popup page. The product PDF goes to the system even offline.
    // A file outside the product is ignored.
    QTest::newRow("web link") << false << "https://example.org/seite" << true << "system https://example.org/seite";
    QTest::newRow("www without scheme") << true << "www.example.org" << true << "system http://www.example.org";
    QTest::newRow("web link offline") << false << "https://example.org/seite" << false << "error BP/N: 0";
    QTest::newRow("new window offline") << true << "http://example.org/seite" << false << "error BP/N: 1";
    QTest::newRow("product html page") << true << "file://{p}/kapitel/popup.html" << true << "popup";
    QTest::newRow("product document") << false << "file://{p}/docs/blatt.pdf" << false << "system file://";
    QTest::newRow("file outside the product") << false << "file:///etc/hostname" << true << "nothing";
}

void TestBrowserPage::links()
{
    QFETCH(bool, newWindow);
    QFETCH(QString, link);
    QFETCH(bool, online);
    QFETCH(QString, outcome);

    DuaWebView *view = openPage();
    QVERIFY(view);
    const int pageDepth = depth();
    // Goes offline before the signal is emitted; cleanup restores the status afterwards.
    if (!online)
        m_scene->globals().networkStatus->change(false);
    const QUrl url(link.replace(QLatin1String("{p}"), product()));
    if (newWindow)
        emit view->newWindow(url);
    else
        emit view->linkActivated(url);

    if (outcome.startsWith(QLatin1String("system "))) {
        QCOMPARE(m_system.urls.size(), 1);
        QVERIFY2(m_system.urls.at(0).toString().startsWith(outcome.mid(7)), qPrintable(m_system.urls.at(0).toString()));
        QCOMPARE(depth(), pageDepth);
    } else if (outcome == QLatin1String("popup")) {
        // A popup is a further pushed page, marked isPopup, whose url is the link, and nothing
        // goes to the system.
        QCOMPARE(depth(), pageDepth + 1);
        QCOMPARE(currentPage()->property("isPopup").toBool(), true);
        QCOMPARE(currentPage()->property("url").toString(), url.toString());
        QVERIFY(m_system.urls.isEmpty());
    } else if (outcome.startsWith(QLatin1String("error "))) {
        // Waits for the popup, since it may appear after the signal; mid(6) drops "error " to
        // leave the expected code.
        QTRY_VERIFY(errorShown());
        QCOMPARE(errorCode(), outcome.mid(6));
        QVERIFY(m_system.urls.isEmpty());
    } else {
        // "nothing" means no system URL, no new page and no error popup.
        QVERIFY(m_system.urls.isEmpty());
        QCOMPARE(depth(), pageDepth);
        QVERIFY(!errorShown());
    }
}

void TestBrowserPage::errorsShowTheirTags_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("message");

    // Code 0 is tagged QML/Sync with the sync message, while another code such as 7 gets QML/W and
    // the general message.
    QTest::newRow("offline sync") << 0 << "QML/Sync: 0"
                                  << "Ihre Anmerkungen und Notizen konnten nicht synchronisiert werden, da keine "
                                     "Internetverbindung besteht.";
    QTest::newRow("other") << 7 << "QML/W: 7"
                           << "Ein unbekannter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.";
}

void TestBrowserPage::errorsShowTheirTags()
{
    QFETCH(int, code);
    QFETCH(QString, tag);
    QFETCH(QString, message);

    DuaWebView *view = openPage();
    QVERIFY(view);
    // The message text of the view is not shown; the tag and label come from the code alone.
    emit view->error(QStringLiteral("from the view"), code);
    QTRY_VERIFY(errorShown());
    QCOMPARE(errorCode(), tag);
    QCOMPARE(m_scene->find(QStringLiteral("errorPopup"))->property("errorLabel").toString(), message);
}

void TestBrowserPage::loginAndTokenRequests()
{
    DuaWebView *view = openPage();
    QVERIFY(view);
    auto *annotation = currentPage()->findChild<VelmoApp::AnnotationLogin *>();
    QVERIFY(annotation);
    // Emits only once the annotation login on the page reports loaded.
    QTRY_VERIFY(annotation->property("loaded").toBool());

    // The stand-in bridge has no session service: the login fails there and says so.
    QSignalSpy loginError(annotation, SIGNAL(error(QString, QString)));
    emit view->loginRequested();
    QTRY_COMPARE(loginError.count(), 1);
    // The failed login reaches both the annotation login's error signal and the error popup with
    // the same tag.
    QCOMPARE(loginError.at(0).at(0).toString(), QStringLiteral("AL/B: 404"));
    QTRY_VERIFY(errorShown());
    QCOMPARE(errorCode(), QStringLiteral("AL/B: 404"));

    QSignalSpy token(m_scene->globals().login->active(), SIGNAL(velmoRuntimeAccessTokenReady(QString, QString)));
    // The token request is answered by the active login method's signal with a non-empty first
    // argument.
    emit view->velmoRuntimeAccessTokenRequested();
    QTRY_COMPARE(token.count(), 1);
    QVERIFY(!token.at(0).at(0).toString().isEmpty());
}

void TestBrowserPage::productWithoutContentShowsCorruptMessage()
{
    // This produkt.xml has no inhalt element, and the page reports the product as corrupt.
    writeFile(ApplicationSettings::duaPath(QStringLiteral("124")) + QStringLiteral("/produkt.xml"),
              "<produkt><annotation_server><service_id>S-2</service_id></annotation_server></produkt>");
    const int before = depth();
    // Called directly because openPage always opens 123.
    m_scene->call("openBrowserPage", {QVariantMap{{QStringLiteral("duaId"), QStringLiteral("124")}}});
    // The page is pushed even for a corrupt product; it shows the message instead of the view.
    QCOMPARE(depth(), before + 1);
    auto *message = currentPage()->findChild<QQuickItem *>(QStringLiteral("corruptMessage"));
    QVERIFY(message);
    QTRY_VERIFY(m_scene->isShown(message));
    QCOMPARE(message->findChild<QQuickItem *>(QStringLiteral("messageText"))->property("text").toString(),
             QStringLiteral("Velmo Lernen konnte Ihr Produkt nicht finden. \n\nBitte laden Sie es erneut herunter."));
    // Gives the shown message a moment before the screenshot.
    QTest::qWait(200);
    m_scene->screenshot(QStringLiteral("02-corrupt"));
    // The first button of the message leaves the page again.
    QVERIFY(m_scene->click(message->findChild<QQuickItem *>(QStringLiteral("messageFirstButton"))));
    QTRY_COMPARE(depth(), before);
}

void TestBrowserPage::printGoesToPrintManager()
{
    DuaWebView *view = openPage();
    QVERIFY(view);
    QSignalSpy printed(m_scene->globals().printManager, &Printmanager::PrintmanagerBase::printSuccess);
    // printSuccess is compared without waiting, so it must be emitted during the emit. Its first
    // argument is the product id, and the print file goes to the system.
    emit view->print(QUrl(QStringLiteral("Arbeitsblatt")));
    QCOMPARE(printed.count(), 1);
    QCOMPARE(printed.at(0).at(0).toString(), QStringLiteral("123"));
    QCOMPARE(m_system.urls, QList<QUrl>{QUrl::fromLocalFile(m_scene->globals().printManager->printFilePath())});
}

void TestBrowserPage::backLeavesFullScreenThenCloses()
{
    DuaWebView *view = openPage();
    QVERIFY(view);
    const int pageDepth = depth();
    // The view asks for full screen, and the window follows.
    emit view->fullscreen(true);
    QTRY_COMPARE(m_scene->view()->windowState(), Qt::WindowFullScreen);

    QQmlExpression back(qmlContext(currentPage()), currentPage(),
                        QStringLiteral("(function () { var r = { handled: false }; backRequested(r); return r.handled })()"));
    QVERIFY(back.evaluate().toBool());
    // The first back only leaves full screen and keeps the page.
    QTRY_VERIFY(m_scene->view()->windowState() != Qt::WindowFullScreen);
    QCOMPARE(depth(), pageDepth);

    // No history in the view: back asks it to close, which closes the page.
    QSignalSpy closed(view, &DuaWebView::closed);
    QVERIFY(back.evaluate().toBool());
    QCOMPARE(closed.count(), 1);
    QTRY_COMPARE(depth(), pageDepth - 1);
}

// Two pages are opened so the test can tell one pop from two.
void TestBrowserPage::closedPopsOnce()
{
    DuaWebView *first = openPage();
    QVERIFY(first);
    DuaWebView *second = openPage();
    QVERIFY(second);
    const int pageDepth = depth();
    // A repeated closed signal must not pop the page below as well.
    emit second->closed();
    emit second->closed();
    QTRY_COMPARE(depth(), pageDepth - 1);
    // Waits 100 ms so a delayed second pop would still be seen.
    QTest::qWait(100);
    QCOMPARE(depth(), pageDepth - 1);
}

VELMO_SCENE_TEST_MAIN(TestBrowserPage)
#include "tst_browserpage.moc"
