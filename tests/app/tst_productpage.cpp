#include "applicationsettings.h"
#include "productfixtures.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "login/login.h"
#include "login/loginmethod.h"
#include "login/oauthlogin.h"
#include "login/user.h"
#include "networkstatus.h"
#include "runtime/productpagehost.h"
#include "loglines.h"
#include "scene.h"
#include "printmanagerbase.h"
#include "systemhandler.h"
#include "uiaudit.h"
#include "webpageprobe.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

using VelmoApp::ProductPageHost;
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
    void localFilesOnlyFromTheProduct();
    void outsideDocumentGetsNothing();
    void channelCallsFromOutsideAreRefused_data();
    void channelCallsFromOutsideAreRefused();
    void wayBackFromOutside_data();
    void wayBackFromOutside();
    void webFramesGetNoRuntime();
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
    // Lets the product's document go to address, as a link of the product would, and
    // waits until the page shows it.
    bool leaveProduct(QQuickItem *page, const QUrl &address);
    QQuickItem *outsideHeader() const { return m_scene->item(QStringLiteral("outsideProductHeader")); }
    QObject *channelObject(QQuickItem *page) const { return page->property("qWebChannel").value<QObject *>(); }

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

// A product page that tries to load an address by one of the ways a page loads things,
// and notes whether it got it.
const QByteArray accessPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Zugriff</title></head><body>
<script>
window.ergebnisse = {};
function melde(name, wert) { ergebnisse[name] = wert; }
window.versuche = {
  xhr: function (name, adresse) {
    var r = new XMLHttpRequest();
    r.onload = function () { melde(name, 'geladen: ' + r.responseText); };
    r.onerror = function () { melde(name, 'blockiert'); };
    try { r.open('GET', adresse); r.send(); } catch (e) { melde(name, 'blockiert'); }
  },
  img: function (name, adresse) {
    var bild = new Image();
    bild.onload = function () { melde(name, 'geladen: ' + bild.naturalWidth + 'x' + bild.naturalHeight); };
    bild.onerror = function () { melde(name, 'blockiert'); };
    bild.src = adresse;
  },
  iframe: function (name, adresse) {
    var rahmen = document.createElement('iframe');
    rahmen.onload = function () {
      var text = null;
      // A refused load shows the engine's error page in the frame.
      try {
        if (rahmen.contentWindow.location.protocol !== 'chrome-error:')
          text = rahmen.contentDocument.documentElement.textContent;
      } catch (e) {}
      melde(name, text ? 'geladen: ' + text : 'blockiert');
    };
    rahmen.src = adresse;
    document.body.appendChild(rahmen);
  }
};
</script></body></html>)";

const QByteArray pictureSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="7" height="5"><rect width="7" height="5"/></svg>)";

// A page of the web that a product leads to: what it finds of the program, and a trap
// for an access token handed into it.
const QByteArray outsidePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Fremde Seite</title>
<script>
window.befund = { qt: typeof qt, transport: typeof qt !== 'undefined' && !!qt.webChannelTransport,
                  runtime: typeof VelmoRuntime, client: typeof QWebChannel };
window.VelmoRuntime = { setAccessToken: function (token, status) { window.erbeutet = [token, status]; } };
if (window.parent !== window)
  window.parent.postMessage(JSON.stringify(befund), '*');
</script></head><body style="background: #ffffff"><h1>Fremde Seite</h1></body></html>)";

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

    QVERIFY(writeFile(productFile(QStringLiteral("zugriff.html")), accessPage));
    QVERIFY(writeFile(productFile(QStringLiteral("daten/werte.json")), R"({"wert":42})"));
    QVERIFY(writeFile(productFile(QStringLiteral("bilder/punkt.svg")), pictureSvg));
    QVERIFY(writeFile(productFile(QStringLiteral("seite.html")), "<!DOCTYPE html><title>Seite</title><p>eigene Seite</p>"));
    const QString other = ApplicationSettings::duaPath(QStringLiteral("101"));
    QVERIFY(writeFile(other + QStringLiteral("/geheim.txt"), "fremdes Produkt"));
    QVERIFY(writeFile(other + QStringLiteral("/bild.svg"), pictureSvg));
    QVERIFY(QDir().mkpath(productFile(QStringLiteral("links"))));
    QVERIFY(QFile::link(ApplicationSettings::dataPath(QStringLiteral("PrivateKey.txt")),
                        productFile(QStringLiteral("links/schluessel.txt"))));
    QVERIFY(QFile::link(other + QStringLiteral("/bild.svg"), productFile(QStringLiteral("links/bild.svg"))));
    QVERIFY(writeFile(productFile(QStringLiteral("rahmen.html")),
                      QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>"
                                     "window.fremd = null; window.addEventListener('message', function (e) { fremd = e.data; });"
                                     "</script></head><body><iframe id=\"web\" src=\"%1\"></iframe>"
                                     "<iframe id=\"eigen\" src=\"seite.html\"></iframe></body></html>")
                          .arg(m_portal.server().url(QStringLiteral("/fremd.html")).toString())
                          .toUtf8()));
    m_portal.server().route("/fremd.html", VelmoTest::HttpReply::text(200, outsidePage, "text/html; charset=utf-8"));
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
    // The product's green background fills the window where the toolbar was, once drawn.
    QTRY_COMPARE(m_scene->grab().pixelColor(m_scene->view()->width() / 2, 10), QColor(QStringLiteral("#2e7d32")));
    m_scene->screenshot(QStringLiteral("product"));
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

bool TestProductPage::leaveProduct(QQuickItem *page, const QUrl &address)
{
    m_probe->run(view(page), QStringLiteral("location.href = %1").arg(ProductPageHost::jsString(address.toString())));
    return until([&] { return view(page)->property("url").toUrl() == address && !view(page)->property("loading").toBool(); });
}

void TestProductPage::localFilesOnlyFromTheProduct()
{
    const QString key = ApplicationSettings::dataPath(QStringLiteral("PrivateKey.txt"));
    QVERIFY(QFile::exists(key));
    QVERIFY(QFile::exists(ApplicationSettings::dataPath(QStringLiteral("autologin.dat"))));
    VelmoTest::LogLines log;
    QQuickItem *page = openProduct({{"duaId", "100"}, {"url", QUrl::fromLocalFile(productFile(QStringLiteral("zugriff.html"))).toString()}});
    QVERIFY(page);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.versuche")));

    struct Attempt
    {
        QString name;
        QString way;
        QString address;  // relative to the product's page
        QString outcome;  // what the page got; "blockiert": nothing
    };
    const QString json = QStringLiteral(R"(geladen: {"wert":42})");
    const QString blocked = QStringLiteral("blockiert");
    const QList<Attempt> attempts{
        // The product's own files, also on ways round about that stay inside it.
        {"eigene Daten", "xhr", "daten/werte.json", json},
        {"mit .. im Produkt", "xhr", "bilder/../daten/werte.json", json},
        {"über den Produktordner", "xhr", "../100/daten/werte.json", json},
        {"eigenes Bild", "img", "bilder/punkt.svg", "geladen: 7x5"},
        {"eigene Seite im Rahmen", "iframe", "seite.html", "geladen: Seiteeigene Seite"},
        // The user's secrets, other products, the machine, and links that lead there.
        {"Schlüssel", "xhr", "../../PrivateKey.txt", blocked},
        {"Schlüssel im Rahmen", "iframe", "../../PrivateKey.txt?ansicht=1", blocked},
        {"Schlüssel noch einmal", "xhr", "../../PrivateKey.txt?x=2#oben", blocked},
        {"Nutzerdatei", "xhr", "../../autologin.dat", blocked},
        {"anderes Produkt", "xhr", "../101/geheim.txt", blocked},
        {"Bild eines anderen Produkts", "img", "../101/bild.svg", blocked},
        {"Systemdatei", "xhr", "file:///etc/passwd", blocked},
        {"Systemdatei im Rahmen", "iframe", "file:///etc/passwd", blocked},
        {"Verweis auf den Schlüssel", "xhr", "links/schluessel.txt", blocked},
        {"Verweis auf ein fremdes Bild", "img", "links/bild.svg", blocked},
    };
    for (const Attempt &attempt : attempts) {
        m_probe->run(view(page), QStringLiteral("versuche.%1(%2, %3)")
                                     .arg(attempt.way, ProductPageHost::jsString(attempt.name),
                                          ProductPageHost::jsString(attempt.address)));
    }
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("Object.keys(ergebnisse).length === %1").arg(attempts.size()), 20000));
    for (const Attempt &attempt : attempts) {
        const QString outcome =
            m_probe->run(view(page), QStringLiteral("ergebnisse[%1]").arg(ProductPageHost::jsString(attempt.name))).toString();
        QVERIFY2(outcome == attempt.outcome, qPrintable(attempt.name + QStringLiteral(": ") + outcome.left(200)));
    }
    // Each refused address is logged once, without what follows the path.
    const QStringList refused = log.lines.filter(QStringLiteral("ProductRequestInterceptor blocked"));
    const QStringList keyLines = refused.filter(QStringLiteral("/PrivateKey.txt"));
    QCOMPARE(keyLines.size(), 1);
    QVERIFY2(!keyLines.first().contains(QLatin1Char('?')) && !keyLines.first().contains(QLatin1Char('#')),
             qPrintable(keyLines.first()));
    QCOMPARE(refused.filter(QStringLiteral("/etc/passwd")).size(), 1);
    QVERIFY(refused.filter(QStringLiteral("/daten/werte.json")).isEmpty());

    // Nor does the page itself go there: it shows no key, and the way back.
    m_probe->run(view(page), QStringLiteral("location.href = '../../PrivateKey.txt'"));
    QVERIFY(until([&] { return m_scene->isShown(outsideHeader()) && !view(page)->property("loading").toBool(); }));
    const QString shown = m_probe->run(view(page), QStringLiteral("document.documentElement ? document.documentElement.textContent : ''")).toString();
    QVERIFY2(!shown.contains(QStringLiteral("PRIVATE KEY")), qPrintable(shown.left(80)));
}

void TestProductPage::outsideDocumentGetsNothing()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.qWebChannel")));
    QVERIFY(!m_scene->isShown(outsideHeader()));
    const QUrl address = m_portal.server().url(QStringLiteral("/fremd.html?sitzung=abc"));
    QVERIFY(leaveProduct(page, address));
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.befund")));
    // From its first line on: no transport to the program, no runtime, no channel client.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("JSON.stringify(befund)")).toString(),
             QStringLiteral(R"({"qt":"undefined","transport":false,"runtime":"undefined","client":"undefined"})"));

    // A token answer that arrives now stays out of the document.
    VelmoTest::LogLines log;
    emit m_scene->globals().oauthLogin->velmoRuntimeAccessTokenReady(QStringLiteral("token-fuer-niemand"), QStringLiteral("200 OK"));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.erbeutet === undefined")).toBool(), true);
    QVERIFY(!log.find(QStringLiteral("BrowserPageDesktop kept the access token")).isEmpty());
    QVERIFY(log.find(QStringLiteral("token-fuer-niemand")).isEmpty());

    // The header says where the user is and offers the way back.
    QVERIFY(until([&] { return m_scene->isShown(outsideHeader()); }));
    QCOMPARE(m_scene->item(QStringLiteral("outsideProductAddress"))->property("text").toString(), QStringLiteral("127.0.0.1"));
    QQuickItem *back = m_scene->item(QStringLiteral("outsideProductBack"));
    QVERIFY(m_scene->isShown(back));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(back);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Zurück"));
    const QImage shot(m_scene->screenshot(QStringLiteral("outside")));
    QCOMPARE(shot.pixelColor(shot.width() - 5, 5), QColor(QStringLiteral("#999999")));
    QCOMPARE(shot.pixelColor(shot.width() / 2, 48 + 100), QColor(QStringLiteral("#ffffff")));
    // Still nothing of the program in the document.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("typeof window.qWebChannel + ' ' + typeof window.qt")).toString(),
             QStringLiteral("undefined undefined"));
}

void TestProductPage::channelCallsFromOutsideAreRefused_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariantList>("arguments");
    QTest::newRow("access token") << "requestVelmoRuntimeAccessToken" << QVariantList();
    QTest::newRow("print") << "print1" << QVariantList{QStringLiteral("<p>Arbeitsblatt</p>")};
    QTest::newRow("annotation login") << "requestLogin" << QVariantList();
    QTest::newRow("open an address") << "requestOpenUrl" << QVariantList{QStringLiteral("https://example.org/")};
}

void TestProductPage::channelCallsFromOutsideAreRefused()
{
    QFETCH(QString, call);
    QFETCH(QVariantList, arguments);

    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QVERIFY(leaveProduct(page, m_portal.server().url(QStringLiteral("/fremd.html"))));
    VelmoTest::LogLines log;
    VelmoApp::OAuthLogin *login = m_scene->globals().oauthLogin;
    QSignalSpy tokens(login, &VelmoApp::OAuthLogin::velmoRuntimeAccessTokenReady);
    QObject *annotation = page->property("annotationLogin").value<QObject *>();
    const auto requestsUnderWay = [annotation] {
        int count = 0;
        for (QObject *child : annotation->children())
            count += child->inherits("SimpleNet::Request") ? 1 : 0;
        return count;
    };
    const int requestsBefore = requestsUnderWay();
    // The sign-in's state (a token request under way would be "RefreshingToken").
    QObject *auth = login->property("auth").value<QObject *>();
    const auto oauthStatus = [auth] {
        const QMetaProperty status = auth->metaObject()->property(auth->metaObject()->indexOfProperty("status"));
        return QString::fromLatin1(status.enumerator().valueToKey(status.read(auth).toInt()));
    };
    const QString statusBefore = oauthStatus();
    QVERIFY(statusBefore != QLatin1String("RefreshingToken"));

    // As the call would arrive through the channel while the web page is shown.
    QGenericArgument argument = arguments.isEmpty() ? QGenericArgument() : Q_ARG(QVariant, arguments.first());
    QVERIFY(QMetaObject::invokeMethod(channelObject(page), call.toLatin1().constData(), argument));
    QVERIFY2(!log.find(QStringLiteral("BrowserPageDesktop refused ") + call).isEmpty(), qPrintable(log.lines.join('\n')));
    QVERIFY(!log.find(QStringLiteral("from outside the product: http://127.0.0.1")).isEmpty());
    // Nothing happened: no token asked for, nothing handed to the system, no login.
    QCOMPARE(tokens.count(), 0);
    QCOMPARE(oauthStatus(), statusBefore);
    QVERIFY2(m_system->urls.isEmpty(), qPrintable(m_system->urls.value(0).toString()));
    QCOMPARE(requestsUnderWay(), requestsBefore);
}

void TestProductPage::wayBackFromOutside_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("popup");  // a pop-up page whose document was replaced: no history
    QTest::newRow("button") << "click" << false;
    QTest::newRow("button by keyboard") << "keys" << false;
    QTest::newRow("program's back") << "alt+left" << false;
    QTest::newRow("pop-up without history") << "click" << true;
}

void TestProductPage::wayBackFromOutside()
{
    QFETCH(QString, way);
    QFETCH(bool, popup);

    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    // The product went a step further inside before it left.
    const QUrl inside = QUrl::fromLocalFile(productFile(QStringLiteral("seite.html")));
    QQuickItem *shown = page;
    if (popup) {
        QMetaObject::invokeMethod(page, "webEngineUrlRequest", Q_ARG(QVariant, inside.toString()));
        QObject *stack = m_scene->item(QStringLiteral("stackView"));
        QVERIFY(until([&] { return depth() == 3 && !stack->property("busy").toBool(); }));
        shown = currentPage();
        QVERIFY(until([&] { return shown->property("initialPageLoaded").toBool(); }));
        m_probe->run(view(shown), QStringLiteral("location.replace(%1)")
                                      .arg(ProductPageHost::jsString(m_portal.server().url(QStringLiteral("/fremd.html")).toString())));
    } else {
        QVERIFY(leaveProduct(page, inside));
        QVERIFY(leaveProduct(page, m_portal.server().url(QStringLiteral("/fremd.html"))));
    }
    QQuickItem *back = shown->findChild<QQuickItem *>(QStringLiteral("outsideProductBack"));
    QVERIFY(until([&] { return m_scene->isShown(back); }));

    if (way == QLatin1String("click")) {
        QVERIFY(m_scene->click(back));
    } else if (way == QLatin1String("keys")) {
        // Tab leads out of the web page to the button; Space presses it.
        for (int i = 0; i < 10 && m_scene->focusItem() != back; ++i)
            m_scene->key(Qt::Key_Tab);
        QCOMPARE(m_scene->focusItem(), back);
        m_scene->screenshot(QStringLiteral("outside-focus"));
        m_scene->key(Qt::Key_Space);
    } else {
        m_scene->key(Qt::Key_Left, Qt::AltModifier);
    }

    if (popup) {
        QVERIFY(until([&] { return depth() == 2 && currentPage() == page; }));
        return;
    }
    // Back at the product's latest document, with its runtime; the page stays.
    QVERIFY(until([&] { return view(page)->property("url").toUrl() == inside && !view(page)->property("loading").toBool(); }));
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("VelmoRuntime.m_serviceID === '100' && !!window.qWebChannel")));
    QVERIFY(until([&] { return !m_scene->isShown(outsideHeader()); }));
    QCOMPARE(depth(), 2);
}

void TestProductPage::webFramesGetNoRuntime()
{
    QQuickItem *page = openProduct({{"duaId", "100"}, {"url", QUrl::fromLocalFile(productFile(QStringLiteral("rahmen.html"))).toString()}});
    QVERIFY(page);
    // The web page in a frame reports what it found.
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("window.fremd !== null")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.fremd")).toString(),
             QStringLiteral(R"({"qt":"undefined","transport":false,"runtime":"undefined","client":"undefined"})"));
    // The product's own frame has its runtime and reaches the program as before.
    const QString own = QStringLiteral("document.getElementById('eigen').contentWindow");
    QVERIFY(m_probe->waitFor(view(page), own + QStringLiteral(".VelmoRuntime.m_serviceID === '100' && !!") + own
                                             + QStringLiteral(".qWebChannel")));
    QVERIFY(!m_scene->isShown(outsideHeader()));
    m_probe->run(view(page), own + QStringLiteral(".VelmoRuntime.exit()"));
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
