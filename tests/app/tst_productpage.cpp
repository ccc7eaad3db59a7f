#include "applicationsettings.h"
#include "productfixtures.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "login/login.h"
#include "login/loginmethod.h"
#include "login/oauthlogin.h"
#include "login/user.h"
#include "networkstatus.h"
#include "scene.h"
#include "printmanagerbase.h"
#include "systemhandler.h"
#include "uiaudit.h"
#include "webpageprobe.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

using VelmoTest::LocalPortal;
using VelmoTest::Scene;
using VelmoTest::until;

// The product page in the running program: products written into the per-user product
// folder, opened through the root's openBrowserPage, driven through the page's web view.
class TestProductPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void opensWithTheHostSettings();
    void whatTheProductMayOpen_data();
    void whatTheProductMayOpen();
    void productLinksAndWindows();
    void accessTokenArrivesUnchanged();
    void corruptProductGoesBack_data();
    void corruptProductGoesBack();
    void offlineWebNavigationWarnsAndGoes();
    void developerHooksAndExit();
    void rendererCrashCanBeClosed();
    void oneExitClosesOnePage();
    void failedPrintSaysSo();
    void annotationCodeIsPlainText();
    void popupCloseButtonShowsFocus();

private:
    QQuickItem *openProduct(const QVariantMap &properties, bool expectView = true);
    // The product's pop-up page of its "loesungen.html", opened from page and loaded.
    QQuickItem *openPopup(QQuickItem *page);
    QQuickItem *currentPage() const;
    QObject *view(QQuickItem *page) const { return page ? page->property("webView").value<QObject *>() : nullptr; }
    int depth() const { return m_scene->item(QStringLiteral("stackView"))->property("depth").toInt(); }
    bool backToShelf();
    QString productFile(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

    LocalPortal m_portal;
    QScopedPointer<Scene> m_scene;
    QScopedPointer<VelmoTest::WebPageProbe> m_probe;
    QScopedPointer<VelmoTest::SystemHandler> m_system;
    QString m_folder;
    QString m_outside;
};

namespace {

const QByteArray productInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<produkt><annotation_server><version>2.1</version><service_id>100</service_id>
<service_key>k</service_key><bookshelf_id>BS-100</bookshelf_id><mandant_id>velmo</mandant_id>
</annotation_server></produkt>)";

const QByteArray entryPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Produkt</title>
<script>VelmoRuntime.getUserNumber(function (n) { window.userNumber = n; });</script>
</head><body style="background: #2e7d32; color: white"><h1>Produkt 100</h1>
<p id="stand">bereit</p></body></html>)";

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

void TestProductPage::initTestCase()
{
    QVERIFY(m_portal.start());
    m_scene.reset(new Scene(m_portal.deploymentFile(), QStringLiteral("Erika Muster")));
    m_system.reset(new VelmoTest::SystemHandler);
    QVERIFY(m_scene->show());
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->globals().login->isLoggedIn(), 20000);
    m_probe.reset(new VelmoTest::WebPageProbe(m_scene->view()->engine()));

    m_folder = ApplicationSettings::duaPath(QStringLiteral("100"));
    QVERIFY(writeFile(productFile(QStringLiteral("produkt.xml")), productInfo));
    QVERIFY(writeFile(productFile(QStringLiteral("app.html")), entryPage));
    QVERIFY(writeFile(productFile(QStringLiteral("loesungen.html")), "<!DOCTYPE html><title>Lösungen</title><p>42</p>"));
    QVERIFY(writeFile(productFile(QStringLiteral("docs/blatt.pdf")), "%PDF-1.4 Arbeitsblatt"));
    m_outside = ApplicationSettings::dataPath(QStringLiteral("privat/geheim.pdf"));
    QVERIFY(writeFile(m_outside, "%PDF-1.4 privat"));
    QVERIFY(QFile::link(m_outside, productFile(QStringLiteral("docs/verweis.pdf"))));
}

void TestProductPage::init()
{
    m_system->urls.clear();
}

void TestProductPage::cleanup()
{
    QVERIFY(backToShelf());
}

void TestProductPage::cleanupTestCase()
{
    m_system.reset();
}

QQuickItem *TestProductPage::currentPage() const
{
    return m_scene->item(QStringLiteral("stackView"))->property("currentItem").value<QQuickItem *>();
}

QQuickItem *TestProductPage::openProduct(const QVariantMap &properties, bool expectView)
{
    const int before = depth();
    m_scene->call("openBrowserPage", {properties});
    // Until the push has ended the stack takes no input.
    QObject *stack = m_scene->item(QStringLiteral("stackView"));
    if (!until([&] { return depth() == before + 1 && !stack->property("busy").toBool(); }))
        return nullptr;
    QQuickItem *page = currentPage();
    if (!page || page->property("pageName").toString() != QLatin1String("browserpage"))
        return nullptr;
    if (expectView && !until([&] { return page->property("initialPageLoaded").toBool(); }))
        return nullptr;
    return page;
}

QQuickItem *TestProductPage::openPopup(QQuickItem *page)
{
    QMetaObject::invokeMethod(page, "webEngineUrlRequest",
                              Q_ARG(QVariant, QUrl::fromLocalFile(productFile(QStringLiteral("loesungen.html"))).toString()));
    QObject *stack = m_scene->item(QStringLiteral("stackView"));
    if (!until([&] { return depth() == 3 && !stack->property("busy").toBool(); }))
        return nullptr;
    QQuickItem *popup = currentPage();
    return until([&] { return popup->property("initialPageLoaded").toBool(); }) ? popup : nullptr;
}

bool TestProductPage::backToShelf()
{
    QObject *stack = m_scene->item(QStringLiteral("stackView"));
    for (int i = depth(); i > 1; --i)
        m_scene->call("closeBrowserPage");
    QObject *errors = m_scene->find(QStringLiteral("errorPopup"));
    if (errors && errors->property("opened").toBool())
        QMetaObject::invokeMethod(errors, "close");
    return until([&] { return depth() == 1 && !stack->property("busy").toBool(); });
}

void TestProductPage::opensWithTheHostSettings()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QCOMPARE(page->property("url").toString(), QUrl::fromLocalFile(productFile(QStringLiteral("app.html"))).toString());
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("window.userNumber !== undefined && !!window.qWebChannel")));

    const VelmoApp::User *user = m_scene->globals().login->user();
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.userNumber")).toString(), user->userId());
    QCOMPARE(m_probe->run(view(page), QStringLiteral("VelmoRuntime.__userId")).toString(), user->customerNumber());
    QCOMPARE(m_probe->run(view(page), QStringLiteral("VelmoRuntime.m_isTeacher")).toBool(), user->hasAttributes());
    QCOMPARE(m_probe->run(view(page), QStringLiteral("VelmoRuntime.m_serviceID")).toString(), QStringLiteral("100"));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("VelmoRuntime.m_shareUrl")).toString(),
             m_scene->globals().settings->bridgeUrl().toString() + QStringLiteral("/100/"));
    // Not on the shelf, so nothing installed as far as the manager knows.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("JSON.stringify(VelmoRuntime.getInstalledArchives())")).toString(),
             QStringLiteral("[]"));
    QVERIFY(backToShelf());
    // On the shelf with both packages installed.
    m_scene->globals().duaManager->addDua(ProductFixtures::storedEntry(QStringLiteral("100"), QStringLiteral("P-100"),
                                                                       QStringLiteral("Mathe"), 2, 2), true);
    m_scene->globals().duaManager->dua(QStringLiteral("100"))->setStatus(VelmoApp::DuaData::CompletePackage);
    page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("VelmoRuntime.__installedArchives !== undefined")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("JSON.stringify(VelmoRuntime.getInstalledArchives())")).toString(),
             QStringLiteral(R"(["1","2"])"));

    // Full screen: no toolbar, no header, the product fills the window.
    QVERIFY(until([&] { return m_scene->item(QStringLiteral("toolbar"))->height() == 0; }));
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("browserPageHeader"))));
    QVERIFY(m_scene->isShown(qobject_cast<QQuickItem *>(view(page))));
    QVERIFY(until([&] { return !m_scene->isShown(m_scene->item(QStringLiteral("browserPageBusy"))); }));
    const QImage shot(m_scene->screenshot(QStringLiteral("product")));
    // The product's green background fills the window where the toolbar was.
    QCOMPARE(shot.pixelColor(shot.width() / 2, 10), QColor(QStringLiteral("#2e7d32")));
}

void TestProductPage::whatTheProductMayOpen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened");  // what the system is asked to open; "copy": a copy of the file
    QTest::addColumn<bool>("popup");

    const auto file = [this](const QString &name) { return QUrl::fromLocalFile(productFile(name)).toString(); };
    QTest::newRow("web address") << "https://example.org/seite?x=1" << "https://example.org/seite?x=1" << false;
    QTest::newRow("www without scheme") << "www.example.org/a" << "http://www.example.org/a" << false;
    QTest::newRow("html file of the product") << file(QStringLiteral("loesungen.html")) << "" << true;
    QTest::newRow("pdf of the product") << file(QStringLiteral("docs/blatt.pdf")) << "copy" << false;
    QTest::newRow("file outside the product") << QUrl::fromLocalFile(m_outside).toString() << "" << false;
    QTest::newRow("link out of the product") << file(QStringLiteral("docs/verweis.pdf")) << "" << false;
    QTest::newRow("climbing out") << file(QStringLiteral("../../privat/geheim.pdf")) << "" << false;
    QTest::newRow("other scheme") << "mailto:lehrer@schule.example" << "" << false;
    QTest::newRow("empty") << "" << "" << false;
}

void TestProductPage::whatTheProductMayOpen()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    QFETCH(bool, popup);

    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QMetaObject::invokeMethod(page, "webEngineUrlRequest", Q_ARG(QVariant, address));
    if (popup) {
        QObject *stack = m_scene->item(QStringLiteral("stackView"));
        QVERIFY(until([&] { return depth() == 3 && !stack->property("busy").toBool(); }));
        QQuickItem *child = currentPage();
        QVERIFY(until([&] { return child->property("initialPageLoaded").toBool(); }));
        QCOMPARE(child->property("isPopup").toBool(), true);
        QCOMPARE(child->property("url").toString(), address);
        QCOMPARE(m_probe->run(view(child), QStringLiteral("document.title")).toString(), QStringLiteral("Lösungen"));
        // The pop-up has a header with a close button; it closes the pop-up only.
        QQuickItem *close = child->findChild<QQuickItem *>(QStringLiteral("browserPageClose"));
        QVERIFY(until([&] { return m_scene->isShown(close); }));
        m_scene->screenshot(QStringLiteral("popup"));
        QVERIFY(m_scene->click(close));
        QVERIFY(until([&] { return depth() == 2 && currentPage() == page; }));
        // The pop-up's own window.close() closes it too.
        QMetaObject::invokeMethod(page, "webEngineUrlRequest", Q_ARG(QVariant, address));
        QVERIFY(until([&] { return depth() == 3 && !stack->property("busy").toBool(); }));
        child = currentPage();
        QVERIFY(until([&] { return child->property("initialPageLoaded").toBool(); }));
        m_probe->run(view(child), QStringLiteral("window.close()"));
        QVERIFY(until([&] { return depth() == 2 && currentPage() == page; }));
        QVERIFY(m_system->urls.isEmpty());
        return;
    }
    if (opened.isEmpty()) {
        QTest::qWait(100);
        QVERIFY2(m_system->urls.isEmpty(), qPrintable(m_system->urls.value(0).toString()));
        QCOMPARE(depth(), 2);
        return;
    }
    QVERIFY(until([&] { return !m_system->urls.isEmpty(); }));
    QCOMPARE(m_system->urls.size(), 1);
    const QUrl url = m_system->urls.first();
    if (opened == QLatin1String("copy")) {
        // The system gets a copy in the user's own folders, with the same content.
        QVERIFY(url.isLocalFile());
        QVERIFY(url.toLocalFile() != productFile(QStringLiteral("docs/blatt.pdf")));
        QFile copy(url.toLocalFile());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("%PDF-1.4 Arbeitsblatt"));
        QVERIFY(url.toLocalFile().startsWith(ApplicationSettings::externalDirectory() + QLatin1Char('/')));
    } else {
        QCOMPARE(url.toString(), opened);
    }
}

void TestProductPage::productLinksAndWindows()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.qWebChannel")));
    // Links through the runtime: a web address opens, a file outside the product does not.
    m_probe->run(view(page), QStringLiteral("VelmoRuntime.handleLink('%1', 'app'); VelmoRuntime.handleLink('https://example.org/', 'app')")
                                 .arg(QUrl::fromLocalFile(m_outside).toString()));
    QVERIFY(until([&] { return !m_system->urls.isEmpty(); }));
    QTest::qWait(100);
    QCOMPARE(m_system->urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
    // A window the product opens becomes a pop-up page.
    m_probe->run(view(page), QStringLiteral("window.open('loesungen.html', 'loesungen')"));
    QVERIFY(until([&] { return depth() == 3; }));
    QCOMPARE(currentPage()->property("isPopup").toBool(), true);
}

void TestProductPage::accessTokenArrivesUnchanged()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.qWebChannel")));
    m_probe->run(view(page), QStringLiteral("window.answers = []; VelmoRuntime.accessTokenCb = function (t, s) { answers.push([t, s]); };"));
    const QString token = QStringLiteral("ey\"J'h\\b\nc\r\n</script><script>window.hacked = 1</script>\u2028ende");
    const QString status = QStringLiteral("200 \"OK\"");
    emit m_scene->globals().oauthLogin->velmoRuntimeAccessTokenReady(token, status);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("answers.length === 1")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("answers[0][0]")).toString(), token);
    QCOMPARE(m_probe->run(view(page), QStringLiteral("answers[0][1]")).toString(), status);
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.hacked === undefined")).toBool(), true);
}

void TestProductPage::corruptProductGoesBack_data()
{
    QTest::addColumn<QByteArray>("info");  // empty: no produkt.xml at all
    QTest::newRow("no product info") << QByteArray();
    QTest::newRow("no version") << QByteArray("<produkt><annotation_server><service_id>1</service_id></annotation_server></produkt>");
}

void TestProductPage::corruptProductGoesBack()
{
    QFETCH(QByteArray, info);
    const QString folder = ApplicationSettings::duaPath(QStringLiteral("300"));
    QDir(folder).removeRecursively();
    QVERIFY(writeFile(folder + QStringLiteral("/app.html"), entryPage));
    if (!info.isEmpty())
        QVERIFY(writeFile(folder + QStringLiteral("/produkt.xml"), info));

    QQuickItem *page = openProduct({{"duaId", "300"}}, false);
    QVERIFY(page);
    QQuickItem *message = m_scene->item(QStringLiteral("corruptMessage"));
    QVERIFY(message);
    QVERIFY(until([&] { return m_scene->isShown(message) && message->opacity() == 1; }));
    QCOMPARE(message->property("text").toString(),
             QStringLiteral("Velmo Lernen konnte Ihr Produkt nicht finden. \n\nBitte laden Sie es erneut herunter."));
    QVERIFY(!qobject_cast<QQuickItem *>(view(page))->isVisible());
    m_scene->screenshot(QStringLiteral("corrupt"));
    QQuickItem *back = message->findChild<QQuickItem *>(QStringLiteral("messageFirstButton"));
    QVERIFY(m_scene->click(back));
    QVERIFY(until([&] { return depth() == 1; }));
}

void TestProductPage::offlineWebNavigationWarnsAndGoes()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    Tuvo::MobileComponents::NetworkStatus *status = m_scene->globals().networkStatus;
    status->change(false);
    const QString address = m_portal.server().url(QStringLiteral("/")).toString();
    m_probe->run(view(page), QStringLiteral("location.href = '%1'").arg(address));
    QObject *errors = m_scene->find(QStringLiteral("errorPopup"));
    QVERIFY(until([&] { return errors->property("opened").toBool(); }));
    QCOMPARE(errors->property("errorCode").toString(), QStringLiteral("BPD/N: 0"));
    // The navigation itself is not blocked.
    QVERIFY(until([&] { return view(page)->property("url").toUrl() == QUrl(address); }));
    status->change(QVariant());
}

void TestProductPage::developerHooksAndExit()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.qWebChannel && VelmoRuntime.m_userNumber !== ''")));
    QMetaObject::invokeMethod(m_scene->root(), "simulateLoginSuccess");
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("VelmoRuntime.isLoggedIn()")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("JSON.stringify(VelmoRuntime.getUserSsoData())")).toString(),
             QStringLiteral(R"({"userSSO":"testUser","userId":"testId"})"));
    QMetaObject::invokeMethod(m_scene->root(), "simulateLoginError");
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!VelmoRuntime.isLoggedIn() && VelmoRuntime.m_userNumber === ''")));
    // The product closes its page.
    m_probe->run(view(page), QStringLiteral("VelmoRuntime.exit()"));
    QVERIFY(until([&] { return depth() == 1; }));
}

void TestProductPage::rendererCrashCanBeClosed()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                            "The render process (crashed|was killed|terminated with a non-zero).*\\n"
                                            "In Release-Mode this should not happen!")));
    view(page)->setProperty("url", QUrl(QStringLiteral("chrome://crash")));
    QQuickItem *message = m_scene->item(QStringLiteral("crashMessage"));
    QVERIFY(until([&] { return m_scene->isShown(message) && message->opacity() == 1; }));
    m_scene->screenshot(QStringLiteral("crash"));
    QVERIFY(m_scene->click(message->findChild<QQuickItem *>(QStringLiteral("messageFirstButton"))));
    QVERIFY(until([&] { return depth() == 1; }));
}

// A product that asks twice to be closed (an exit button pressed twice, or exit and then
// window.close()) closes its own page, not the page below it as well.
void TestProductPage::oneExitClosesOnePage()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QQuickItem *popup = openPopup(page);
    QVERIFY(popup);
    QVERIFY(m_probe->waitFor(view(popup), QStringLiteral("!!window.qWebChannel")));
    m_probe->run(view(popup), QStringLiteral("VelmoRuntime.exit(); VelmoRuntime.exit(); window.close()"));
    QVERIFY(until([&] { return depth() == 2; }));
    QTest::qWait(500);
    QCOMPARE(depth(), 2);
    QCOMPARE(currentPage(), page);
}

// A print that cannot be handed to the system says so instead of nothing.
void TestProductPage::failedPrintSaysSo()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.qWebChannel")));
    // The print file cannot be written: a folder stands in its place.
    Printmanager::PrintmanagerBase *printer = m_scene->globals().printManager;
    const QString printFile = printer->printFilePath();
    QFile::remove(printFile);
    QVERIFY(QDir().mkpath(printFile + QStringLiteral("/besetzt")));
    QSignalSpy failed(printer, &Printmanager::PrintmanagerBase::printFailed);
    m_probe->run(view(page), QStringLiteral("VelmoRuntime.print('<p>Arbeitsblatt</p>')"));
    QVERIFY(until([&] { return failed.count() == 1; }));
    QQuickItem *toast = m_scene->item(QStringLiteral("toast"));
    QVERIFY(until([&] { return m_scene->isShown(toast); }));
    QCOMPARE(toast->property("text").toString(), QStringLiteral("Drucken fehlgeschlagen."));
    QVERIFY(m_system->urls.isEmpty());
    m_scene->screenshot(QStringLiteral("print-failed"));
    QVERIFY(QDir(printFile).removeRecursively());
    // The notice would cover the next test's pop-up header for its ten seconds.
    toast->setProperty("opacity", 0);
}

// The annotation service's message code is shown as the text it is.
void TestProductPage::annotationCodeIsPlainText()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QObject *login = page->property("annotationLogin").value<QObject *>();
    const QString code = QStringLiteral("<a href=\"https://boese.example/\">7</a>");
    QVERIFY(QMetaObject::invokeMethod(login, "error", Q_ARG(QString, code), Q_ARG(QString, QStringLiteral("Fehler"))));
    QObject *errors = m_scene->find(QStringLiteral("errorPopup"));
    QVERIFY(until([&] { return errors->property("opened").toBool(); }));
    QQuickItem *shown = m_scene->item(QStringLiteral("errorPopupCode"));
    QVERIFY(!VelmoTest::hasLink(shown));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Fehlercode: ") + code);
}

// The close button in a pop-up page's grey header shows the keyboard focus clearly.
void TestProductPage::popupCloseButtonShowsFocus()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QQuickItem *popup = openPopup(page);
    QVERIFY(popup);
    QQuickItem *close = popup->findChild<QQuickItem *>(QStringLiteral("browserPageClose"));
    QVERIFY(until([&] { return m_scene->isShown(close); }));
    qobject_cast<QQuickItem *>(view(popup))->forceActiveFocus();
    QTest::qWait(200);
    const QImage unfocused = m_scene->grab();
    // Shift+Tab leaves the page's document backwards, to the header.
    QVERIFY(until([&] {
        if (m_scene->focusItem() == close)
            return true;
        m_scene->key(Qt::Key_Backtab);
        return false;
    }, 5000, 200));
    QTest::qWait(200);
    const QImage focused = m_scene->grab();
    const double share = VelmoTest::focusShare(unfocused, focused, close->mapRectToScene(QRectF(0, 0, close->width(), close->height())));
    m_scene->screenshot(QStringLiteral("popup-close-focus"));
    QVERIFY2(share >= 0.9, qPrintable(QStringLiteral("the focus shows along %1% of the edges").arg(qRound(share * 100))));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(close);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Schließen"));
    m_scene->key(Qt::Key_Return);
    QVERIFY(until([&] { return depth() == 2 && currentPage() == page; }));
}

VELMO_SCENE_TEST_MAIN(TestProductPage)
#include "tst_productpage.moc"
