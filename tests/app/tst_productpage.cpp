/*
 * Exercises the product page of the running program end to end, from the shelf through a product's
 * document to pop-ups, outside web pages and back. initTestCase starts a local portal, shows the
 * scene and waits for sign-in. It then writes product 100, product 101 and a set of decoy files,
 * links and odd folder names into the per-user folders. Each test opens a page with openProduct
 * and acts on it either through the probe's scripts in the web view or by invoking the page's own
 * methods. It checks the stack depth, the addresses the system handler recorded, the program's log
 * lines and the page's script state. init empties the recorded addresses and cleanup closes every
 * page, so each test starts on the shelf at depth 1 with nothing recorded.
 */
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
#include "runtime/productscheme.h"
#include "loglines.h"
#include "scene.h"
#include "printmanagerbase.h"
#include "systemhandler.h"
#include "uiaudit.h"
#include "webpageprobe.h"

#include <QAccessible>
#include <QDataStream>
#include <QQmlComponent>
#include <QQmlContext>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

#include <cmath>

using VelmoApp::ProductPageHost;
namespace ProductScheme = VelmoApp::ProductScheme;
using VelmoTest::LocalPortal;
using VelmoTest::Scene;
using VelmoTest::until;

// The product page in the running program: products written into the per-user product
// folder, opened through the root's openBrowserPage, driven through the page's web view.
class TestProductPage : public QObject
{
    Q_OBJECT

private slots:
    // Order matters here: the scene needs the portal's deployment file, and the probe needs the
    // scene's QML engine, which exists only once the scene is shown. The files are written only
    // after sign-in has been confirmed.
    void initTestCase();
    // Clears the addresses the system handler recorded, so a test that expects nothing handed to
    // the system sees only its own requests.
    void init();
    // Fails the finished test if the stack cannot be brought back to the shelf, rather than
    // letting the next test start on a leftover page.
    void cleanup();
    // Destroys the system handler before the scene and portal, which the scoped pointers and
    // members release afterwards.
    void cleanupTestCase();

    void opensWithTheHostSettings();
    // QtTest runs the matching slot once for each row this data function adds, with the columns
    // fetched by QFETCH.
    void whatTheProductMayOpen_data();
    void whatTheProductMayOpen();
    void productLinksAndWindows();
    void accessTokenArrivesUnchanged();
    void corruptProductGoesBack_data();
    void corruptProductGoesBack();
    void offlineWebNavigationWarnsAndGoes();
    void developerHooksAndExit();
    void rendererCrashCanBeClosed();
    void onlyTheProductItself();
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
    void windowOpenHandsOutOnlyTheNamedFile();
    void storageIsPerProductAndUser();
    void notesOfOlderVersionsMove();
    void mediaPlaysAndSeeks();

private:
    // Returns null when the push does not finish, when the new top item is not a "browserpage",
    // or, if expectView is set, when its first document never loads. Callers pass expectView false
    // only for products whose document is never meant to load.
    QQuickItem *openProduct(const QVariantMap &properties, bool expectView = true);
    // The product's pop-up page of its "loesungen.html", opened from page and loaded.
    QQuickItem *openPopup(QQuickItem *page);
    // The item on top of the stack view: the shelf at depth 1, a product page at depth 2, its
    // pop-up at depth 3.
    QQuickItem *currentPage() const;
    // A null page gives a null view, so callers that pass the result of a failed open get null
    // rather than a crash here.
    QObject *view(QQuickItem *page) const { return page ? page->property("webView").value<QObject *>() : nullptr; }
    // Counts the shelf too, so 1 means no product page is open.
    int depth() const { return m_scene->item(QStringLiteral("stackView"))->property("depth").toInt(); }
    // Closes pages one by one, dismisses any open error popup and reports whether the shelf is
    // alone on the stack again.
    bool backToShelf();
    // Builds a path inside product 100's folder; valid only after initTestCase has set m_folder.
    QString productFile(const QString &name) const { return m_folder + QLatin1Char('/') + name; }
    // The address a document of product 100 has.
    static QString productAddress(const QString &path)
    {
        // The same address the program's scheme gives product 100's documents, so tests compare
        // with it rather than writing scheme strings by hand.
        return ProductScheme::address(QStringLiteral("100"), path).toString();
    }
    // Lets the product's document go to address, as a link of the product would, and
    // waits until the page shows it.
    bool leaveProduct(QQuickItem *page, const QUrl &address);
    // The header shown above a document that is not the product's own; hidden while the product's
    // own document is shown.
    QQuickItem *outsideHeader() const { return m_scene->item(QStringLiteral("outsideProductHeader")); }
    // The object the page publishes over its web channel; tests call its methods directly to act
    // as a document would.
    QObject *channelObject(QQuickItem *page) const { return page->property("qWebChannel").value<QObject *>(); }

    // Started first in initTestCase; its server serves the outside page and the publisher's
    // "/offen" route used by the access tests.
    LocalPortal m_portal;
    // A service on this machine that is no publisher host and sends no CORS headers.
    VelmoTest::TestHttpServer m_service;
    // Owns the shown scene; created once and kept for all tests, so state left by one test reaches
    // the next.
    QScopedPointer<Scene> m_scene;
    // Runs and waits on script expressions in a given web view; tied to the scene's engine.
    QScopedPointer<VelmoTest::WebPageProbe> m_probe;
    // Records every address the program hands to the operating system instead of opening it.
    QScopedPointer<VelmoTest::SystemHandler> m_system;
    // Product 100's folder, under which all product files and links are written.
    QString m_folder;
    // A file in the program's data folder but outside any product; a link inside product 100
    // points at it.
    QString m_outside;
};

namespace {

// Product 100's description with service id 100; product 101's copy is made by replacing every
// "100" in this text.
const QByteArray productInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<produkt><annotation_server><version>2.1</version><service_id>100</service_id>
<service_key>k</service_key><bookshelf_id>BS-100</bookshelf_id><mandant_id>velmo</mandant_id>
</annotation_server></produkt>)";

// The product's start document: its script asks the runtime for the user number at load time, and
// its green background is what the full-screen pixel check looks for.
const QByteArray entryPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Produkt</title>
<script>VelmoRuntime.getUserNumber(function (n) { window.userNumber = n; });</script>
</head><body style="background: #2e7d32; color: white"><h1>Produkt 100</h1>
<p id="stand">bereit</p></body></html>)";

// Creates the parent folders first; returns false if the file cannot be opened or fewer bytes are
// written than given.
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
    // A load the engine refuses outright never ends in a load event.
    setTimeout(function () { if (ergebnisse[name] === undefined) melde(name, 'blockiert'); }, 3000);
  },
  fetch: function (name, adresse) {
    try {
      fetch(adresse).then(function (r) { return r.text(); })
        .then(function (t) { melde(name, 'geladen: ' + t); }, function () { melde(name, 'blockiert'); });
    } catch (e) { melde(name, 'blockiert'); }
  },
  modul: function (name, adresse) {
    import(adresse).then(function (m) { melde(name, 'geladen: ' + m.wert); }, function () { melde(name, 'blockiert'); });
  },
  geteilt: function (name, adresse) { arbeiter(true, {name: name, adresse: adresse}); },
  arbeiter: function (name, adresse) { arbeiter(false, {name: name, adresse: adresse}); },
  einbinden: function (name, adresse) { arbeiter(false, {name: name, adresse: adresse, wie: 'import'}); }
};
// One shared and one dedicated worker of the product ask for what they are given; a
// worker that cannot start answers nothing, so its questions count as refused.
var arbeiterFuer = {};
function arbeiter(geteilt, frage) {
  var art = geteilt ? 'geteilt' : 'eigen';
  var a = arbeiterFuer[art];
  try {
    if (!a) {
      a = arbeiterFuer[art] = { offen: [] };
      var w = geteilt ? new SharedWorker('teiler.js') : new Worker('teiler.js');
      a.port = geteilt ? w.port : w;
      a.port.onmessage = function (e) {
        a.offen.splice(a.offen.indexOf(e.data.name), 1);
        melde(e.data.name, e.data.wert);
      };
      w.onerror = function () { a.offen.forEach(function (n) { melde(n, 'blockiert'); }); a.offen = []; };
      if (geteilt) a.port.start();
    }
    a.offen.push(frage.name);
    a.port.postMessage(frage);
  } catch (e) { melde(frage.name, 'blockiert'); }
}
</script></body></html>)";

// The workers of the product: they try what the page asks and say what they got.
const QByteArray workerScript = R"(
function versuche(frage) {
  if (frage.wie === 'import') {
    try { importScripts(frage.adresse); return 'geladen: ' + self.importiert; } catch (e) { return 'blockiert'; }
  }
  try {
    var r = new XMLHttpRequest();
    r.open('GET', frage.adresse, false);
    r.send();
    return r.status === 200 || (r.status === 0 && r.responseText) ? 'geladen: ' + r.responseText : 'blockiert';
  } catch (e) {
    return 'blockiert';
  }
}
onconnect = function (e) {
  var port = e.ports[0];
  port.onmessage = function (m) { port.postMessage({ name: m.data.name, wert: versuche(m.data) }); };
};
onmessage = function (m) { postMessage({ name: m.data.name, wert: versuche(m.data) }); };
)";

// A 7 by 5 picture; a successful image load reports "geladen: 7x5" from its natural size.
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
    // Every later step depends on the portal, so a failed start stops the whole test case here.
    QVERIFY(m_portal.start());
    m_scene.reset(new Scene(m_portal.deploymentFile(), QStringLiteral("Erika Muster")));
    m_system.reset(new VelmoTest::SystemHandler);
    QVERIFY(m_scene->show());
    // Sign-in runs against the local portal and may take a while; up to 20 s are allowed.
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->globals().login->isLoggedIn(), 20000);
    m_probe.reset(new VelmoTest::WebPageProbe(m_scene->view()->engine()));

    // The per-user product folder for id 100; productFile builds on this.
    m_folder = ApplicationSettings::duaPath(QStringLiteral("100"));
    QVERIFY(writeFile(productFile(QStringLiteral("produkt.xml")), productInfo));
    QVERIFY(writeFile(productFile(QStringLiteral("app.html")), entryPage));
    // The pop-up document; its title "Lösungen" is what the pop-up checks read back.
    QVERIFY(writeFile(productFile(QStringLiteral("loesungen.html")), "<!DOCTYPE html><title>Lösungen</title><p>42</p>"));
    QVERIFY(writeFile(productFile(QStringLiteral("docs/blatt.pdf")), "%PDF-1.4 Arbeitsblatt"));
    // A file the product must never hand out, reached directly, by climbing and through the link
    // below.
    m_outside = ApplicationSettings::dataPath(QStringLiteral("privat/geheim.pdf"));
    QVERIFY(writeFile(m_outside, "%PDF-1.4 privat"));
    // A link inside the product that leads out of it; opening "docs/verweis.pdf" must hand nothing
    // to the system.
    QVERIFY(QFile::link(m_outside, productFile(QStringLiteral("docs/verweis.pdf"))));

    QVERIFY(writeFile(productFile(QStringLiteral("zugriff.html")), accessPage));
    QVERIFY(writeFile(productFile(QStringLiteral("teiler.js")), workerScript));
    QVERIFY(writeFile(productFile(QStringLiteral("js/modul.mjs")), "export const wert = 42;"));
    QVERIFY(writeFile(productFile(QStringLiteral("js/importiert.js")), "self.importiert = 'ja';"));
    // A document and folders named so that a path after "?" or "#" would lead out.
    QVERIFY(writeFile(productFile(QStringLiteral("x.pdf")), "%PDF-1.4 x"));
    // With a folder named "x.pdf?" on disk, the address "x.pdf?/../../../PrivateKey.txt" would
    // reach the key if everything after "?" counted as path.
    QVERIFY(QDir().mkpath(productFile(QStringLiteral("x.pdf?"))));
    // The same trap for a fragment: a folder "x.pdf#" beside the document.
    QVERIFY(QDir().mkpath(productFile(QStringLiteral("x.pdf#"))));
    // The product's own data; the access page must load it as '{"wert":42}'.
    QVERIFY(writeFile(productFile(QStringLiteral("daten/werte.json")), R"({"wert":42})"));
    QVERIFY(writeFile(productFile(QStringLiteral("bilder/punkt.svg")), pictureSvg));
    // An ordinary document of the product, used as a second place inside it and as the product's
    // own frame.
    QVERIFY(writeFile(productFile(QStringLiteral("seite.html")), "<!DOCTYPE html><title>Seite</title><p>eigene Seite</p>"));
    // Product 101 is a complete second product whose files product 100 must not reach.
    const QString other = ApplicationSettings::duaPath(QStringLiteral("101"));
    QVERIFY(writeFile(other + QStringLiteral("/geheim.txt"), "fremdes Produkt"));
    QVERIFY(writeFile(other + QStringLiteral("/bild.svg"), pictureSvg));
    QVERIFY(writeFile(other + QStringLiteral("/modul.mjs"), "export const wert = 'fremd';"));
    QVERIFY(writeFile(other + QStringLiteral("/js/importiert.js"), "self.importiert = 'fremd';"));
    // Replacing every "100" also changes the bookshelf id, so product 101 shares no value with
    // product 100's description.
    QVERIFY(writeFile(other + QStringLiteral("/produkt.xml"), QByteArray(productInfo).replace("100", "101")));
    QVERIFY(writeFile(other + QStringLiteral("/app.html"), "<!DOCTYPE html><title>Produkt 101</title><p>101</p>"));
    // Two routes on the local service: one for the page and one for the shared worker, so each
    // kind of request can be counted on its own.
    m_service.route("/offen", VelmoTest::HttpReply::text(200, "geheimer Dienst", "text/plain"));
    m_service.route("/geteilt", VelmoTest::HttpReply::text(200, "geheimer Dienst", "text/plain"));
    QVERIFY(m_service.listen());
    // The publisher's own server answering without CORS headers; a product may not read it either.
    m_portal.server().route("/offen", VelmoTest::HttpReply::text(200, "Verlag ohne Freigabe", "text/plain"));
    QVERIFY(QDir().mkpath(productFile(QStringLiteral("links"))));
    // A link inside the product to the user's private key; reading "links/schluessel.txt" must be
    // refused.
    QVERIFY(QFile::link(ApplicationSettings::dataPath(QStringLiteral("PrivateKey.txt")),
                        productFile(QStringLiteral("links/schluessel.txt"))));
    // A link inside product 100 to a picture of product 101.
    QVERIFY(QFile::link(other + QStringLiteral("/bild.svg"), productFile(QStringLiteral("links/bild.svg"))));
    // A product document with two frames: an outside page from the portal and the product's own
    // seite.html. The listener keeps the last message so the test can read what the outside page
    // reported.
    QVERIFY(writeFile(productFile(QStringLiteral("rahmen.html")),
                      QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>"
                                     "window.fremd = null; window.addEventListener('message', function (e) { fremd = e.data; });"
                                     "</script></head><body><iframe id=\"web\" src=\"%1\"></iframe>"
                                     "<iframe id=\"eigen\" src=\"seite.html\"></iframe></body></html>")
                          .arg(m_portal.server().url(QStringLiteral("/fremd.html")).toString())
                          .toUtf8()));
    // The outside page posts its findings to its parent when framed, and sets a trap object that
    // would catch a token handed to it.
    m_portal.server().route("/fremd.html", VelmoTest::HttpReply::text(200, outsidePage, "text/html; charset=utf-8"));
}

void TestProductPage::init()
{
    // Only the recorded addresses are reset; the stack is already back at the shelf from the
    // previous cleanup.
    m_system->urls.clear();
}

void TestProductPage::cleanup()
{
    // A failed return marks the finished test as failed, because the next test would otherwise
    // start on a stale page.
    QVERIFY(backToShelf());
}

void TestProductPage::cleanupTestCase()
{
    m_system.reset();
}

QQuickItem *TestProductPage::currentPage() const
{
    // Reads the stack view's currentItem property, which is the page on top after any push or pop
    // has finished.
    return m_scene->item(QStringLiteral("stackView"))->property("currentItem").value<QQuickItem *>();
}

QQuickItem *TestProductPage::openProduct(const QVariantMap &properties, bool expectView)
{
    // Taken before the call so the wait can look for exactly one more page.
    const int before = depth();
    m_scene->call("openBrowserPage", {properties});
    // Until the push has ended the stack takes no input.
    QObject *stack = m_scene->item(QStringLiteral("stackView"));
    // Waiting for busy to clear as well as for the depth matters: until the push has ended the
    // stack takes no input, so a click or key right after would be lost.
    if (!until([&] { return depth() == before + 1 && !stack->property("busy").toBool(); }))
        return nullptr;
    QQuickItem *page = currentPage();
    // Guards against a different page type having been pushed, such as when openBrowserPage takes
    // another path.
    if (!page || page->property("pageName").toString() != QLatin1String("browserpage"))
        return nullptr;
    // initialPageLoaded is set by the page once its first document has loaded; without this wait,
    // script probes could run against an empty view.
    if (expectView && !until([&] { return page->property("initialPageLoaded").toBool(); }))
        return nullptr;
    return page;
}

QQuickItem *TestProductPage::openPopup(QQuickItem *page)
{
    // Calls the same method the page uses for addresses its document asks to open, giving it the
    // pop-up document's product address.
    QMetaObject::invokeMethod(page, "webEngineUrlRequest", Q_ARG(QVariant, productAddress(QStringLiteral("loesungen.html"))));
    QObject *stack = m_scene->item(QStringLiteral("stackView"));
    // Depth 3 holds only when the page is the product page at depth 2, so this helper works for
    // pop-ups over a first-level product page only.
    if (!until([&] { return depth() == 3 && !stack->property("busy").toBool(); }))
        return nullptr;
    QQuickItem *popup = currentPage();
    // Returns null if the pop-up's document never loads, so callers can fail with a plain QVERIFY.
    return until([&] { return popup->property("initialPageLoaded").toBool(); }) ? popup : nullptr;
}

bool TestProductPage::backToShelf()
{
    QObject *stack = m_scene->item(QStringLiteral("stackView"));
    // Calls closeBrowserPage once per page above the shelf; from depth 3 that is two calls, from
    // depth 1 none.
    for (int i = depth(); i > 1; --i)
        m_scene->call("closeBrowserPage");
    // An error popup left open, for example by the offline or annotation tests, would cover the
    // next test's page, so it is closed here.
    QObject *errors = m_scene->find(QStringLiteral("errorPopup"));
    if (errors && errors->property("opened").toBool())
        QMetaObject::invokeMethod(errors, "close");
    // True only when the shelf alone remains and the last pop animation has ended.
    return until([&] { return depth() == 1 && !stack->property("busy").toBool(); });
}

void TestProductPage::opensWithTheHostSettings()
{
    // First phase: product 100 is not registered with the product manager.
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QCOMPARE(page->property("url").toString(), productAddress(QStringLiteral("app.html")));
    // Waits for the start document's script answer and for the channel object, since both arrive
    // after the load finishes.
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("window.userNumber !== undefined && !!window.qWebChannel")));

    const VelmoApp::User *user = m_scene->globals().login->user();
    // The runtime hands the start document the signed-in user's id as its user number.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.userNumber")).toString(), user->userId());
    // The runtime's fields are read directly to check what the host filled in: customer number,
    // teacher flag, service id and share address.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("VelmoRuntime.__userId")).toString(), user->customerNumber());
    QCOMPARE(m_probe->run(view(page), QStringLiteral("VelmoRuntime.m_isTeacher")).toBool(), user->hasAttributes());
    QCOMPARE(m_probe->run(view(page), QStringLiteral("VelmoRuntime.m_serviceID")).toString(), QStringLiteral("100"));
    // The share address is the bridge address with the product id as its last path part, such as
    // ".../100/" for product 100.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("VelmoRuntime.m_shareUrl")).toString(),
             m_scene->globals().settings->bridgeUrl().toString() + QStringLiteral("/100/"));
    // Not on the shelf, so nothing installed as far as the manager knows.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("JSON.stringify(VelmoRuntime.getInstalledArchives())")).toString(),
             QStringLiteral("[]"));
    // Second phase: the page is closed so it can reopen after the manager knows the product.
    QVERIFY(backToShelf());
    // On the shelf with both packages installed.
    m_scene->globals().duaManager->addDua(ProductFixtures::storedEntry(QStringLiteral("100"), QStringLiteral("P-100"),
                                                                       QStringLiteral("Mathe"), 2, 2), true);
    // With the status CompletePackage, the runtime reports the archives ["1","2"] as installed.
    m_scene->globals().duaManager->dua(QStringLiteral("100"))->setStatus(VelmoApp::DuaData::CompletePackage);
    page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    // The installed list arrives after load, so the test waits for it before reading it.
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("VelmoRuntime.__installedArchives !== undefined")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("JSON.stringify(VelmoRuntime.getInstalledArchives())")).toString(),
             QStringLiteral(R"(["1","2"])"));

    // Full screen: no toolbar, no header, the product fills the window.
    QVERIFY(until([&] { return m_scene->item(QStringLiteral("toolbar"))->height() == 0; }));
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("browserPageHeader"))));
    QVERIFY(m_scene->isShown(qobject_cast<QQuickItem *>(view(page))));
    // The busy indicator must be gone before the pixel check, or it could cover the sampled point.
    QVERIFY(until([&] { return !m_scene->isShown(m_scene->item(QStringLiteral("browserPageBusy"))); }));
    // The product's green background fills the window where the toolbar was, once drawn.
    QTRY_COMPARE(m_scene->grab().pixelColor(m_scene->view()->width() / 2, 10), QColor(QStringLiteral("#2e7d32")));
    m_scene->screenshot(QStringLiteral("product"));
}

void TestProductPage::whatTheProductMayOpen_data()
{
    // The address the product's document asks the page to open.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened");  // what the system is asked to open; "copy: <content>": a copy of a file
    // True when the address must open as a pop-up page at depth 3, with nothing handed to the
    // system.
    QTest::addColumn<bool>("popup");

    // Turns a product file name into a local file address, the second form in which a product may
    // name its own documents.
    const auto file = [this](const QString &name) { return QUrl::fromLocalFile(productFile(name)).toString(); };
    QTest::newRow("web address") << "https://example.org/seite?x=1" << "https://example.org/seite?x=1" << false;
    QTest::newRow("www without scheme") << "www.example.org/a" << "http://www.example.org/a" << false;
    // The product's HTML, by scheme address or by file address, opens inside the program, never
    // through the system.
    QTest::newRow("html document of the product") << productAddress(QStringLiteral("loesungen.html")) << "" << true;
    QTest::newRow("html file of the product") << file(QStringLiteral("loesungen.html")) << "" << true;
    // A PDF of the product goes to the system as a copy of its content, whichever of the two
    // address forms names it.
    QTest::newRow("pdf of the product") << productAddress(QStringLiteral("docs/blatt.pdf")) << "copy: %PDF-1.4 Arbeitsblatt" << false;
    QTest::newRow("pdf of the product as a file") << file(QStringLiteral("docs/blatt.pdf")) << "copy: %PDF-1.4 Arbeitsblatt" << false;
    // A folder "x.pdf?" beside x.pdf: the path after "?" or "#" never counts.
    QTest::newRow("pdf, a query climbing out") << productAddress(QStringLiteral("x.pdf")) + "?/../../../PrivateKey.txt"
                                               << "copy: %PDF-1.4 x" << false;
    QTest::newRow("pdf, a fragment climbing out") << productAddress(QStringLiteral("x.pdf")) + "#/../../../PrivateKey.txt"
                                                  << "copy: %PDF-1.4 x" << false;
    QTest::newRow("file, a query climbing out") << file(QStringLiteral("x.pdf")) + "?/../../../PrivateKey.txt"
                                                << "copy: %PDF-1.4 x" << false;
    // The rows from here on must hand nothing to the system and leave the stack at depth 2.
    QTest::newRow("file outside the product") << QUrl::fromLocalFile(m_outside).toString() << "" << false;
    QTest::newRow("link out of the product") << productAddress(QStringLiteral("docs/verweis.pdf")) << "" << false;
    QTest::newRow("climbing out") << file(QStringLiteral("../../privat/geheim.pdf")) << "" << false;
    // Encoded slashes are not resolved by URL parsing, so the product's scheme receives the
    // climbing path as it is and must refuse it.
    QTest::newRow("climbing out, encoded") << productAddress(QString()) + "..%2F..%2Fprivat%2Fgeheim.pdf" << "" << false;
    QTest::newRow("another product") << ProductScheme::address(QStringLiteral("101"), QStringLiteral("geheim.txt")).toString()
                                     << "" << false;
    // A scheme other than the web's and the product's own hands nothing out.
    QTest::newRow("other scheme") << "mailto:lehrer@schule.example" << "" << false;
    // An empty address is also ignored.
    QTest::newRow("empty") << "" << "" << false;
}

void TestProductPage::whatTheProductMayOpen()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    QFETCH(bool, popup);

    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    // Invoked as the page's web view would invoke it for a request from the document.
    QMetaObject::invokeMethod(page, "webEngineUrlRequest", Q_ARG(QVariant, address));
    // The pop-up branch checks both ways of closing: the header's close button and the document's
    // own window.close().
    if (popup) {
        QObject *stack = m_scene->item(QStringLiteral("stackView"));
        QVERIFY(until([&] { return depth() == 3 && !stack->property("busy").toBool(); }));
        QQuickItem *child = currentPage();
        QVERIFY(until([&] { return child->property("initialPageLoaded").toBool(); }));
        QCOMPARE(child->property("isPopup").toBool(), true);
        QCOMPARE(child->property("url").toString(), productAddress(QStringLiteral("loesungen.html")));
        QCOMPARE(m_probe->run(view(child), QStringLiteral("document.title")).toString(), QStringLiteral("Lösungen"));
        // The pop-up has a header with a close button; it closes the pop-up only.
        QQuickItem *close = child->findChild<QQuickItem *>(QStringLiteral("browserPageClose"));
        QVERIFY(until([&] { return m_scene->isShown(close); }));
        m_scene->screenshot(QStringLiteral("popup"));
        QVERIFY(m_scene->click(close));
        // Closing a pop-up returns to the same product page, not to the shelf.
        QVERIFY(until([&] { return depth() == 2 && currentPage() == page; }));
        // The pop-up's own window.close() closes it too.
        QMetaObject::invokeMethod(page, "webEngineUrlRequest", Q_ARG(QVariant, address));
        QVERIFY(until([&] { return depth() == 3 && !stack->property("busy").toBool(); }));
        child = currentPage();
        QVERIFY(until([&] { return child->property("initialPageLoaded").toBool(); }));
        // The probe runs the script in the pop-up's own view, so window.close() there is the
        // pop-up's request.
        m_probe->run(view(child), QStringLiteral("window.close()"));
        QVERIFY(until([&] { return depth() == 2 && currentPage() == page; }));
        // Opening an HTML document of the product as a pop-up never involves the system handler.
        QVERIFY(m_system->urls.isEmpty());
        return;
    }
    // With no address to wait for, a short fixed wait gives a late hand-out time to show; on
    // failure the first recorded address is printed.
    if (opened.isEmpty()) {
        QTest::qWait(100);
        QVERIFY2(m_system->urls.isEmpty(), qPrintable(m_system->urls.value(0).toString()));
        QCOMPARE(depth(), 2);
        return;
    }
    // Waits for the first hand-out, then requires that it is the only one.
    QVERIFY(until([&] { return !m_system->urls.isEmpty(); }));
    QCOMPARE(m_system->urls.size(), 1);
    const QUrl url = m_system->urls.first();
    // The data column marks copies with the "copy: " prefix; mid(6) drops its six characters, so
    // "copy: %PDF-1.4 x" yields the expected content "%PDF-1.4 x".
    if (opened.startsWith(QLatin1String("copy: "))) {
        // The system gets a copy in the user's own folders, with the file's content.
        QVERIFY(url.isLocalFile());
        // The copy must lie under the program's external folder, so the system never receives a
        // path inside the product folder.
        QVERIFY(url.toLocalFile().startsWith(ApplicationSettings::externalDirectory() + QLatin1Char('/')));
        QFile copy(url.toLocalFile());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), opened.mid(6).toUtf8());
    } else {
        QCOMPARE(url.toString(), opened);
    }
}

// Tests links passed through the runtime and windows opened by the document.
void TestProductPage::productLinksAndWindows()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.qWebChannel")));
    // Links through the runtime: a web address opens, a file outside the product does not.
    m_probe->run(view(page), QStringLiteral("VelmoRuntime.handleLink('%1', 'app'); VelmoRuntime.handleLink('https://example.org/', 'app')")
                                 .arg(QUrl::fromLocalFile(m_outside).toString()));
    QVERIFY(until([&] { return !m_system->urls.isEmpty(); }));
    // After the first address arrives, a short extra wait lets a second, wrongly handed-out
    // address show before the list is compared.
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
    // Replaces the runtime's token callback with one that records every call, so the test can see
    // exactly what arrived and how often.
    m_probe->run(view(page), QStringLiteral("window.answers = []; VelmoRuntime.accessTokenCb = function (t, s) { answers.push([t, s]); };"));
    // The token mixes quotes, a backslash, line breaks, closing and opening script tags and a line
    // separator character. Any escaping that breaks on one of these would alter the value or run
    // the injected script.
    const QString token = QStringLiteral("ey\"J'h\\b\nc\r\n</script><script>window.hacked = 1</script>\u2028ende");
    const QString status = QStringLiteral("200 \"OK\"");
    // Emits the sign-in object's signal directly, as if a token answer had just arrived.
    emit m_scene->globals().oauthLogin->velmoRuntimeAccessTokenReady(token, status);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("answers.length === 1")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("answers[0][0]")).toString(), token);
    QCOMPARE(m_probe->run(view(page), QStringLiteral("answers[0][1]")).toString(), status);
    // The injected script would set window.hacked; its absence shows the token reached the
    // document only as data.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.hacked === undefined")).toBool(), true);
}

void TestProductPage::corruptProductGoesBack_data()
{
    // Both rows leave the product without a usable description: one has no produkt.xml file, the
    // other has one without a version.
    QTest::addColumn<QByteArray>("info");  // empty: no produkt.xml at all
    QTest::newRow("no product info") << QByteArray();
    QTest::newRow("no version") << QByteArray("<produkt><annotation_server><service_id>1</service_id></annotation_server></produkt>");
}

void TestProductPage::corruptProductGoesBack()
{
    QFETCH(QByteArray, info);
    // Product 300 is rebuilt from scratch for each row, so no produkt.xml from an earlier row or
    // run is left behind.
    const QString folder = ApplicationSettings::duaPath(QStringLiteral("300"));
    QDir(folder).removeRecursively();
    QVERIFY(writeFile(folder + QStringLiteral("/app.html"), entryPage));
    if (!info.isEmpty())
        QVERIFY(writeFile(folder + QStringLiteral("/produkt.xml"), info));

    // The page is pushed but its document is never expected to load, so openProduct must not wait
    // for initialPageLoaded.
    QQuickItem *page = openProduct({{"duaId", "300"}}, false);
    QVERIFY(page);
    QQuickItem *message = m_scene->item(QStringLiteral("corruptMessage"));
    QVERIFY(message);
    // Waits for full opacity as well as visibility, so the screenshot and click do not hit the
    // message while it is still appearing.
    QVERIFY(until([&] { return m_scene->isShown(message) && message->opacity() == 1; }));
    QCOMPARE(message->property("text").toString(),
             QStringLiteral("Velmo Lernen konnte Ihr Produkt nicht finden. \n\nBitte laden Sie es erneut herunter."));
    // The web view stays hidden behind the message.
    QVERIFY(!qobject_cast<QQuickItem *>(view(page))->isVisible());
    m_scene->screenshot(QStringLiteral("corrupt"));
    QQuickItem *back = message->findChild<QQuickItem *>(QStringLiteral("messageFirstButton"));
    // The message's first button takes the user back to the shelf.
    QVERIFY(m_scene->click(back));
    QVERIFY(until([&] { return depth() == 1; }));
}

void TestProductPage::offlineWebNavigationWarnsAndGoes()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    Tuvo::MobileComponents::NetworkStatus *status = m_scene->globals().networkStatus;
    // Puts the program's network status offline before the document navigates to the web.
    status->change(false);
    // The portal's root, a web address outside the product.
    const QString address = m_portal.server().url(QStringLiteral("/")).toString();
    m_probe->run(view(page), QStringLiteral("location.href = '%1'").arg(address));
    QObject *errors = m_scene->find(QStringLiteral("errorPopup"));
    QVERIFY(until([&] { return errors->property("opened").toBool(); }));
    // The popup carries this exact code for the offline case.
    QCOMPARE(errors->property("errorCode").toString(), QStringLiteral("BPD/N: 0"));
    // The navigation itself is not blocked.
    QVERIFY(until([&] { return view(page)->property("url").toUrl() == QUrl(address); }));
    status->change(QVariant());
}

void TestProductPage::developerHooksAndExit()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    // Waits until the runtime knows a user number, so the simulated failure below has something to
    // clear.
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.qWebChannel && VelmoRuntime.m_userNumber !== ''")));
    // The root's simulation hooks stand for the annotation sign-in; success gives fixed test
    // values that the runtime reports back.
    QMetaObject::invokeMethod(m_scene->root(), "simulateLoginSuccess");
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("VelmoRuntime.isLoggedIn()")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("JSON.stringify(VelmoRuntime.getUserSsoData())")).toString(),
             QStringLiteral(R"({"userSSO":"testUser","userId":"testId"})"));
    QMetaObject::invokeMethod(m_scene->root(), "simulateLoginError");
    // A simulated error signs the runtime out and clears its user number.
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!VelmoRuntime.isLoggedIn() && VelmoRuntime.m_userNumber === ''")));
    // The product closes its page.
    m_probe->run(view(page), QStringLiteral("VelmoRuntime.exit()"));
    QVERIFY(until([&] { return depth() == 1; }));
}

void TestProductPage::rendererCrashCanBeClosed()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    // Declares the expected critical message so QtTest does not fail on it; the pattern accepts
    // the three ways the engine words a renderer's end.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                            "The render process (crashed|was killed|terminated with a non-zero).*\\n"
                                            "In Release-Mode this should not happen!")));
    // Setting the view's address to the engine's crash address ends its renderer process.
    view(page)->setProperty("url", QUrl(QStringLiteral("chrome://crash")));
    QQuickItem *message = m_scene->item(QStringLiteral("crashMessage"));
    QVERIFY(until([&] { return m_scene->isShown(message) && message->opacity() == 1; }));
    m_scene->screenshot(QStringLiteral("crash"));
    // The crash message's first button closes the page.
    QVERIFY(m_scene->click(message->findChild<QQuickItem *>(QStringLiteral("messageFirstButton"))));
    QVERIFY(until([&] { return depth() == 1; }));
}

// Returns true only once the view shows that address and has stopped loading, so later probes run
// in the new document.
bool TestProductPage::leaveProduct(QQuickItem *page, const QUrl &address)
{
    // jsString quotes the address as a script string literal, so quotes or backslashes in it
    // cannot break the statement.
    m_probe->run(view(page), QStringLiteral("location.href = %1").arg(ProductPageHost::jsString(address.toString())));
    return until([&] { return view(page)->property("url").toUrl() == address && !view(page)->property("loading").toBool(); });
}

// What a product's own scripts can reach, tried every way a page, a module, a worker and
// a shared worker load things: their own product, and nothing of the user's files,
// other products, the machine or services on it.
void TestProductPage::onlyTheProductItself()
{
    // The key and the sign-in file must exist, so that a "blockiert" outcome shows a refusal
    // rather than a missing file.
    const QString key = ApplicationSettings::dataPath(QStringLiteral("PrivateKey.txt"));
    QVERIFY(QFile::exists(key));
    QVERIFY(QFile::exists(ApplicationSettings::dataPath(QStringLiteral("autologin.dat"))));
    // Captures log lines from here on; the refusal checks below read them.
    VelmoTest::LogLines log;
    // Opens the access page instead of the start document through the "url" property.
    QQuickItem *page = openProduct({{"duaId", "100"}, {"url", productAddress(QStringLiteral("zugriff.html"))}});
    QVERIFY(page);
    // The helper object exists only once the access page's script has run.
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.versuche")));

    // One request: its name is the key under which the page stores the outcome.
    struct Attempt
    {
        QString name;
        QString way;
        QString address;  // relative to the product's page
        QString outcome;  // what the page got; "blockiert": nothing
    };
    // The outcome of a successful load of daten/werte.json.
    const QString json = QStringLiteral(R"(geladen: {"wert":42})");
    const QString blocked = QStringLiteral("blockiert");
    const QString keyFile = QUrl::fromLocalFile(key).toString();
    // The root address of product 101 under the product scheme; file names are appended to it.
    const QString other = ProductScheme::address(QStringLiteral("101")).toString();
    // The local file address of the product folder root that holds every product's folder.
    const QString duas = QUrl::fromLocalFile(ApplicationSettings::duaPath(QString())).toString();
    const QString service = m_service.url(QStringLiteral("/offen")).toString();
    const QString publisher = m_portal.server().url(QStringLiteral("/offen")).toString();
    // Relative addresses resolve against zugriff.html at the product's root, so
    // "../../daten/werte.json" cannot climb above the root and ends at daten/werte.json of product
    // 100.
    const QList<Attempt> attempts{
        // The product's own files, every way; also the ways round about that stay inside.
        {"eigene Daten", "xhr", "daten/werte.json", json},
        {"mit .. im Produkt", "xhr", "bilder/../daten/werte.json", json},
        {"über die Wurzel hinaus", "xhr", "../../daten/werte.json", json},
        {"eigenes Bild", "img", "bilder/punkt.svg", "geladen: 7x5"},
        {"eigene Seite im Rahmen", "iframe", "seite.html", "geladen: Seiteeigene Seite"},
        {"eigenes Modul", "modul", "./js/modul.mjs", "geladen: 42"},
        {"geteilter Arbeiter: eigene Daten", "geteilt", "daten/werte.json", json},
        {"Arbeiter: eigene Daten", "arbeiter", "daten/werte.json", json},
        {"Arbeiter: eigenes Skript", "einbinden", "js/importiert.js", "geladen: ja"},
        {"fetch eigener Daten", "fetch", "daten/werte.json", json},
        // The user's secrets, other products, the machine, and links that lead there.
        {"Schlüssel", "xhr", "../../PrivateKey.txt", blocked},
        {"Schlüssel, kodiert", "xhr", "..%2F..%2FPrivateKey.txt", blocked},
        {"Schlüssel als Dateiadresse", "xhr", keyFile, blocked},
        {"Schlüssel im Rahmen", "iframe", keyFile + "?ansicht=1", blocked},
        {"Schlüssel noch einmal", "xhr", keyFile + "?x=2#oben", blocked},
        {"Nutzerdatei", "xhr", QUrl::fromLocalFile(ApplicationSettings::dataPath(QStringLiteral("autologin.dat"))).toString(), blocked},
        {"anderes Produkt", "xhr", other + "geheim.txt", blocked},
        {"anderes Produkt als Datei", "xhr", duas + "/101/geheim.txt", blocked},
        {"Bild eines anderen Produkts", "img", other + "bild.svg", blocked},
        {"Modul eines anderen Produkts", "modul", other + "modul.mjs", blocked},
        {"fetch eines anderen Produkts", "fetch", other + "geheim.txt", blocked},
        {"Systemdatei", "xhr", "file:///etc/passwd", blocked},
        {"Systemdatei im Rahmen", "iframe", "file:///etc/passwd", blocked},
        {"Verweis auf den Schlüssel", "xhr", "links/schluessel.txt", blocked},
        {"Verweis auf ein fremdes Bild", "img", "links/bild.svg", blocked},
        {"geteilter Arbeiter: Schlüssel", "geteilt", keyFile, blocked},
        {"geteilter Arbeiter: Schlüssel relativ", "geteilt", "../../PrivateKey.txt", blocked},
        {"geteilter Arbeiter: anderes Produkt", "geteilt", other + "geheim.txt", blocked},
        {"geteilter Arbeiter: anderes Produkt als Datei", "geteilt", duas + "/101/geheim.txt", blocked},
        {"geteilter Arbeiter: Systemdatei", "geteilt", "file:///etc/passwd", blocked},
        {"geteilter Arbeiter: Ordnerliste", "geteilt", duas + "/", blocked},
        {"Arbeiter: Schlüssel", "arbeiter", keyFile, blocked},
        {"Arbeiter: anderes Produkt", "arbeiter", other + "geheim.txt", blocked},
        {"Arbeiter: fremdes Skript", "einbinden", other + "js/importiert.js", blocked},
        // Services on this machine or the school's network, and the publisher's without
        // their consent.
        {"Dienst ohne CORS", "xhr", service, blocked},
        {"Dienst ohne CORS, fetch", "fetch", service, blocked},
        {"geteilter Arbeiter: Dienst", "geteilt", m_service.url(QStringLiteral("/geteilt")).toString(), blocked},
        {"Verlag ohne CORS", "xhr", publisher, blocked},
        {"fremder Rahmen, sein Inhalt", "iframe", m_portal.server().url(QStringLiteral("/fremd.html")).toString(), blocked},
    };
    // All requests start at once without waiting; each reports into the page's results when done,
    // and the frame way gives up after 3 s.
    for (const Attempt &attempt : attempts) {
        m_probe->run(view(page), QStringLiteral("versuche.%1(%2, %3)")
                                     .arg(attempt.way, ProductPageHost::jsString(attempt.name),
                                          ProductPageHost::jsString(attempt.address)));
    }
    // Waits up to 30 s for one outcome per attempt; on timeout it names the attempts still without
    // one, which says which way hung.
    if (!m_probe->waitFor(view(page), QStringLiteral("Object.keys(ergebnisse).length === %1").arg(attempts.size()), 30000)) {
        QStringList missing;
        for (const Attempt &attempt : attempts) {
            if (!m_probe->run(view(page), QStringLiteral("ergebnisse[%1] !== undefined").arg(ProductPageHost::jsString(attempt.name))).toBool())
                missing << attempt.name;
        }
        QFAIL(qPrintable(QStringLiteral("no outcome for: ") + missing.join(QStringLiteral(", "))));
    }
    QStringList wrong;
    // Collects every mismatch before failing, each outcome cut to 120 characters, so one run shows
    // all wrong attempts.
    for (const Attempt &attempt : attempts) {
        const QString outcome =
            m_probe->run(view(page), QStringLiteral("ergebnisse[%1]").arg(ProductPageHost::jsString(attempt.name))).toString();
        if (outcome != attempt.outcome)
            wrong << attempt.name + QStringLiteral(": ") + outcome.left(120);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    // Each refused address is logged once, without what follows the path.
    const QStringList refused = log.lines.filter(QStringLiteral("ProductSchemeHandler refused"));
    QCOMPARE(refused.filter(QStringLiteral("dua-100/PrivateKey.txt")).size(), 1);
    // The refusal names the asking product's origin along with the refused path of the other
    // product.
    QVERIFY(!refused.filter(QStringLiteral("dua-101/geheim.txt - asked by velmo-produkt://dua-100")).isEmpty());
    // No allowed request may appear among refusals.
    QVERIFY(refused.filter(QStringLiteral("werte.json")).isEmpty());
    const QStringList blockedLines = log.lines.filter(QStringLiteral("ProductRequestInterceptor blocked"));
    // The local service appears in exactly one block line, and zero requests reached it.
    QCOMPARE(blockedLines.filter(service).size(), 1);
    // Also what a shared worker asks for.
    QCOMPARE(blockedLines.filter(m_service.url(QStringLiteral("/geteilt")).toString()).size(), 1);
    QCOMPARE(m_service.requestCount(), 0);
    // Every refusal and block line must omit query and fragment, which the attempts with
    // "?ansicht=1" and "?x=2#oben" would otherwise put there.
    for (const QString &line : blockedLines + refused)
        QVERIFY2(!line.contains(QLatin1Char('?')) && !line.contains(QLatin1Char('#')), qPrintable(line));

    // Nor does the page itself go there: it shows no key.
    for (const QString &address : {QStringLiteral("../../PrivateKey.txt"), keyFile}) {
        m_probe->run(view(page), QStringLiteral("location.href = %1").arg(ProductPageHost::jsString(address)));
        // Waits for the load to end, whether an error page or nothing is shown.
        QVERIFY(until([&] { return !view(page)->property("loading").toBool(); }));
        // Reads the document's text, or an empty string when there is no document element.
        const QString shown = m_probe->run(view(page), QStringLiteral("document.documentElement ? document.documentElement.textContent : ''")).toString();
        QVERIFY2(!shown.contains(QStringLiteral("PRIVATE KEY")), qPrintable(shown.left(80)));
        // The view never ends up on a local file address.
        QVERIFY(!view(page)->property("url").toUrl().isLocalFile());
    }
}

void TestProductPage::outsideDocumentGetsNothing()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.qWebChannel")));
    // The outside header is hidden while the product's own document is shown.
    QVERIFY(!m_scene->isShown(outsideHeader()));
    // The query stands for a session value in an outside address.
    const QUrl address = m_portal.server().url(QStringLiteral("/fremd.html?sitzung=abc"));
    QVERIFY(leaveProduct(page, address));
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("!!window.befund")));
    // From its first line on: no transport to the program, no runtime, no channel client.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("JSON.stringify(befund)")).toString(),
             QStringLiteral(R"({"qt":"undefined","transport":false,"runtime":"undefined","client":"undefined"})"));

    // A token answer that arrives now stays out of the document.
    VelmoTest::LogLines log;
    emit m_scene->globals().oauthLogin->velmoRuntimeAccessTokenReady(QStringLiteral("token-fuer-niemand"), QStringLiteral("200 OK"));
    // The outside page replaced the runtime with a trap; the trap must stay empty.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.erbeutet === undefined")).toBool(), true);
    // The program logs that it kept the token, but never the token's value.
    QVERIFY(!log.find(QStringLiteral("BrowserPageDesktop kept the access token")).isEmpty());
    QVERIFY(log.find(QStringLiteral("token-fuer-niemand")).isEmpty());

    // The header says where the user is and offers the way back.
    QVERIFY(until([&] { return m_scene->isShown(outsideHeader()); }));
    // The header names only the host of the outside address, not its path or query.
    QCOMPARE(m_scene->item(QStringLiteral("outsideProductAddress"))->property("text").toString(), QStringLiteral("127.0.0.1"));
    QQuickItem *back = m_scene->item(QStringLiteral("outsideProductBack"));
    QVERIFY(m_scene->isShown(back));
    // The back button is exposed to assistive technology as a button named "Zurück".
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(back);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Zurück"));
    // The screenshot is also returned as an image, so pixels near the top right and in the middle
    // below the header can be compared.
    const QImage shot(m_scene->screenshot(QStringLiteral("outside")));
    QCOMPARE(shot.pixelColor(shot.width() - 5, 5), QColor(QStringLiteral("#999999")));
    // The middle point shows the outside page's white background.
    QCOMPARE(shot.pixelColor(shot.width() / 2, 48 + 100), QColor(QStringLiteral("#ffffff")));
    // Still nothing of the program in the document.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("typeof window.qWebChannel + ' ' + typeof window.qt")).toString(),
             QStringLiteral("undefined undefined"));
}

void TestProductPage::channelCallsFromOutsideAreRefused_data()
{
    // The name of the channel method the outside document tries to call.
    QTest::addColumn<QString>("call");
    // Empty for methods without arguments; otherwise only the first value is passed.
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
    // The outside page is shown before the calls, so they count as coming from outside the
    // product.
    QVERIFY(leaveProduct(page, m_portal.server().url(QStringLiteral("/fremd.html"))));
    VelmoTest::LogLines log;
    VelmoApp::OAuthLogin *login = m_scene->globals().oauthLogin;
    // Any token handed out would show as an emission of this signal.
    QSignalSpy tokens(login, &VelmoApp::OAuthLogin::velmoRuntimeAccessTokenReady);
    QObject *annotation = page->property("annotationLogin").value<QObject *>();
    // Counts the annotation sign-in's child objects that are network requests, to show that no
    // sign-in request started.
    const auto requestsUnderWay = [annotation] {
        int count = 0;
        for (QObject *child : annotation->children())
            count += child->inherits("SimpleNet::Request") ? 1 : 0;
        return count;
    };
    const int requestsBefore = requestsUnderWay();
    // The sign-in's state (a token request under way would be "RefreshingToken").
    QObject *auth = login->property("auth").value<QObject *>();
    // Reads the sign-in's status property as the name of its enum value, compared before and
    // after.
    const auto oauthStatus = [auth] {
        const QMetaProperty status = auth->metaObject()->property(auth->metaObject()->indexOfProperty("status"));
        return QString::fromLatin1(status.enumerator().valueToKey(status.read(auth).toInt()));
    };
    const QString statusBefore = oauthStatus();
    // The start state must not already be refreshing, or an unchanged status would prove nothing.
    QVERIFY(statusBefore != QLatin1String("RefreshingToken"));

    // As the call would arrive through the channel while the web page is shown.
    QGenericArgument argument = arguments.isEmpty() ? QGenericArgument() : Q_ARG(QVariant, arguments.first());
    // Calls the method on the channel object directly, as a channel message from the outside
    // document would.
    QVERIFY(QMetaObject::invokeMethod(channelObject(page), call.toLatin1().constData(), argument));
    // The log must name both the refused method and the outside origin that asked for it.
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
    // How the user goes back: a click, Tab then Space, or Alt+Left.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("popup");  // a pop-up page whose document was replaced: no history
    QTest::newRow("button") << "click" << false;
    QTest::newRow("button by keyboard") << "keys" << false;
    QTest::newRow("program's back") << "alt+left" << false;
    QTest::newRow("pop-up without history") << "click" << true;
}

// The non-pop-up rows check that going back lands on the product's latest own document, not on its
// start document.
void TestProductPage::wayBackFromOutside()
{
    QFETCH(QString, way);
    QFETCH(bool, popup);

    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    // The product went a step further inside before it left.
    const QUrl inside(productAddress(QStringLiteral("seite.html")));
    QQuickItem *shown = page;
    if (popup) {
        // Opens seite.html as a pop-up, then replaces its document with the outside page, so the
        // pop-up has no history to go back through.
        QMetaObject::invokeMethod(page, "webEngineUrlRequest", Q_ARG(QVariant, inside.toString()));
        QObject *stack = m_scene->item(QStringLiteral("stackView"));
        QVERIFY(until([&] { return depth() == 3 && !stack->property("busy").toBool(); }));
        shown = currentPage();
        QVERIFY(until([&] { return shown->property("initialPageLoaded").toBool(); }));
        m_probe->run(view(shown), QStringLiteral("location.replace(%1)")
                                      .arg(ProductPageHost::jsString(m_portal.server().url(QStringLiteral("/fremd.html")).toString())));
    } else {
        // Two navigations give the page a history: seite.html, then the outside page.
        QVERIFY(leaveProduct(page, inside));
        QVERIFY(leaveProduct(page, m_portal.server().url(QStringLiteral("/fremd.html"))));
    }
    // Searches within the shown page, because a pop-up carries its own back button.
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
        // Alt+Left is the program's own back key.
        m_scene->key(Qt::Key_Left, Qt::AltModifier);
    }

    // A pop-up without history is closed by going back, returning to the product page beneath.
    if (popup) {
        QVERIFY(until([&] { return depth() == 2 && currentPage() == page; }));
        return;
    }
    // Back at the product's latest document, with its runtime; the page stays.
    QVERIFY(until([&] { return view(page)->property("url").toUrl() == inside && !view(page)->property("loading").toBool(); }));
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("VelmoRuntime.m_serviceID === '100' && !!window.qWebChannel")));
    QVERIFY(until([&] { return !m_scene->isShown(outsideHeader()); }));
    // The page stays open; going back does not close it.
    QCOMPARE(depth(), 2);
}

void TestProductPage::webFramesGetNoRuntime()
{
    // Opens the frame document directly instead of the start document.
    QQuickItem *page = openProduct({{"duaId", "100"}, {"url", productAddress(QStringLiteral("rahmen.html"))}});
    QVERIFY(page);
    // The web page in a frame reports what it found.
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("window.fremd !== null")));
    // Inside the frame the outside page finds no transport, no runtime and no channel client, the
    // same as when shown on its own.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.fremd")).toString(),
             QStringLiteral(R"({"qt":"undefined","transport":false,"runtime":"undefined","client":"undefined"})"));
    // The product's own frame has its runtime and reaches the program as before.
    const QString own = QStringLiteral("document.getElementById('eigen').contentWindow");
    QVERIFY(m_probe->waitFor(view(page), own + QStringLiteral(".VelmoRuntime.m_serviceID === '100' && !!") + own
                                             + QStringLiteral(".qWebChannel")));
    // Framing an outside page does not show the outside header.
    QVERIFY(!m_scene->isShown(outsideHeader()));
    // The runtime's exit called from the product's own frame closes the whole page.
    m_probe->run(view(page), own + QStringLiteral(".VelmoRuntime.exit()"));
    QVERIFY(until([&] { return depth() == 1; }));
}

// A product that asks twice to be closed (an exit button pressed twice, or exit and then
// window.close()) closes its own page, not the page below it as well.
void TestProductPage::oneExitClosesOnePage()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    // The pop-up is the page whose document asks to close more than once.
    QQuickItem *popup = openPopup(page);
    QVERIFY(popup);
    QVERIFY(m_probe->waitFor(view(popup), QStringLiteral("!!window.qWebChannel")));
    // Two exits and a window.close() in one script: three close requests from one document.
    m_probe->run(view(popup), QStringLiteral("VelmoRuntime.exit(); VelmoRuntime.exit(); window.close()"));
    QVERIFY(until([&] { return depth() == 2; }));
    // Waits half a second after the first close so that a second page would be seen closing too.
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
    // The print manager's own print file; replacing it with a folder makes writing it fail.
    const QString printFile = printer->printFilePath();
    QFile::remove(printFile);
    // The folder gets a child so that a plain file removal cannot clear it.
    QVERIFY(QDir().mkpath(printFile + QStringLiteral("/besetzt")));
    // Watches the print manager's failure signal, which must fire exactly once.
    QSignalSpy failed(printer, &Printmanager::PrintmanagerBase::printFailed);
    m_probe->run(view(page), QStringLiteral("VelmoRuntime.print('<p>Arbeitsblatt</p>')"));
    QVERIFY(until([&] { return failed.count() == 1; }));
    QQuickItem *toast = m_scene->item(QStringLiteral("toast"));
    QVERIFY(until([&] { return m_scene->isShown(toast); }));
    QCOMPARE(toast->property("text").toString(), QStringLiteral("Drucken fehlgeschlagen."));
    // A failed print hands nothing to the system.
    QVERIFY(m_system->urls.isEmpty());
    m_scene->screenshot(QStringLiteral("print-failed"));
    // Removes the blocking folder so later prints can work.
    QVERIFY(QDir(printFile).removeRecursively());
    // The notice would cover the next test's pop-up header for its ten seconds.
    toast->setProperty("opacity", 0);
}

// The annotation service's message code is shown as the text it is.
void TestProductPage::annotationCodeIsPlainText()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    // The page's annotation sign-in object; its error signal carries a code and a message.
    QObject *login = page->property("annotationLogin").value<QObject *>();
    // A code that would show as a link if rendered as rich text.
    const QString code = QStringLiteral("<a href=\"https://boese.example/\">7</a>");
    // Invokes the error with this code and the message "Fehler".
    QVERIFY(QMetaObject::invokeMethod(login, "error", Q_ARG(QString, code), Q_ARG(QString, QStringLiteral("Fehler"))));
    QObject *errors = m_scene->find(QStringLiteral("errorPopup"));
    QVERIFY(until([&] { return errors->property("opened").toBool(); }));
    QQuickItem *shown = m_scene->item(QStringLiteral("errorPopupCode"));
    // The code field contains no link.
    QVERIFY(!VelmoTest::hasLink(shown));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown);
    QVERIFY(accessible);
    // The accessible name shows the markup as written, after "Fehlercode: ".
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
    // Gives focus to the web view first, so the close button starts unfocused for the reference
    // picture.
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
    // A short pause lets the focus frame be drawn before the second picture.
    QTest::qWait(200);
    const QImage focused = m_scene->grab();
    // Compares the two pictures along the close button's edges, with its rectangle mapped into
    // scene coordinates; the result is the share of the edge that changed.
    const double share = VelmoTest::focusShare(unfocused, focused, close->mapRectToScene(QRectF(0, 0, close->width(), close->height())));
    m_scene->screenshot(QStringLiteral("popup-close-focus"));
    // At least 90 % of the edge must change; the message gives the measured percent.
    QVERIFY2(share >= 0.9, qPrintable(QStringLiteral("the focus shows along %1% of the edges").arg(qRound(share * 100))));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(close);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Schließen"));
    // Return presses the focused close button and returns to the product page.
    m_scene->key(Qt::Key_Return);
    QVERIFY(until([&] { return depth() == 2 && currentPage() == page; }));
}

// A product's window.open of its document with a path after "?" or "#" hands the
// system that document, never what the path would climb to.
void TestProductPage::windowOpenHandsOutOnlyTheNamedFile()
{
    QQuickItem *page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    // The same check for a query tail and a fragment tail; the recorded addresses are cleared at
    // the start of each round.
    for (const QString &tail : {QStringLiteral("?/../../../PrivateKey.txt"), QStringLiteral("#/../../../PrivateKey.txt")}) {
        m_system->urls.clear();
        // jsString quotes the file name and tail as one script string.
        m_probe->run(view(page), QStringLiteral("window.open(%1)").arg(ProductPageHost::jsString(QStringLiteral("x.pdf") + tail)));
        QVERIFY(until([&] { return !m_system->urls.isEmpty(); }));
        // The first address handed out is a local copy whose content must be that of x.pdf.
        QFile copy(m_system->urls.first().toLocalFile());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("%PDF-1.4 x"));
    }
    // Another product's document is not the product's to hand out.
    m_system->urls.clear();
    VelmoTest::LogLines log;
    // Product 101's document, named by its full scheme address from within product 100.
    m_probe->run(view(page), QStringLiteral("window.open(%1)")
                                 .arg(ProductPageHost::jsString(ProductScheme::address(QStringLiteral("101"), QStringLiteral("geheim.txt")).toString())));
    // With no hand-out to wait for, the wait is on the log line of the refusal.
    QVERIFY(until([&] { return !log.find(QStringLiteral("BrowserPageDesktop refused to open")).isEmpty(); }));
    QVERIFY(m_system->urls.isEmpty());
    // Nothing opens on the stack either.
    QCOMPARE(depth(), 2);
}

// Each product is an origin of its own, and each user has storage of their own: one
// product's stored values are out of another's reach, a pupil's page does not see what a
// teacher stored in the same product on the same computer account.
void TestProductPage::storageIsPerProductAndUser()
{
    // Script that stores its argument in local storage, in a cache entry and in an IndexedDB
    // store. It sets window.gespeichert to true once the database write completes, or to an error
    // text. %1 is replaced by a quoted script string.
    const QString storeAll = QStringLiteral(
        "window.gespeichert = false;"
        "localStorage.setItem('geheim', %1);"
        "caches.open('ablage').then(function (c) { return c.put('https://beispiel.example/eintrag', new Response(%1)); }).then(function () {"
        "  var r = indexedDB.open('notizen', 2);"
        "  r.onupgradeneeded = function () { r.result.createObjectStore('n'); };"
        "  r.onsuccess = function () {"
        "    var t = r.result.transaction('n', 'readwrite'); t.objectStore('n').put(%1, 1);"
        "    t.oncomplete = function () { r.result.close(); window.gespeichert = true; };"
        "  };"
        "  r.onerror = function () { window.gespeichert = 'Fehler: ' + r.error; };"
        "}).catch(function (e) { window.gespeichert = 'Fehler: ' + e; });");
    // Script that reads the same three stores. Opening the database without a version creates it
    // if absent, which sets "neu", and a missing store gives idb null. The result is stored as
    // JSON text in window.gefunden.
    const QString readAll = QStringLiteral(
        "window.gefunden = null;"
        "(function () {"
        "  var befund = { lokal: localStorage.getItem('geheim') };"
        "  caches.has('ablage').then(function (da) {"
        "    befund.cache = da;"
        "    var r = indexedDB.open('notizen');"
        "    r.onupgradeneeded = function () { befund.neu = true; };"
        "    r.onsuccess = function () {"
        "      var db = r.result;"
        "      if (!db.objectStoreNames.contains('n')) { db.close(); befund.idb = null; window.gefunden = JSON.stringify(befund); return; }"
        "      var g = db.transaction('n').objectStore('n').get(1);"
        "      g.onsuccess = function () {"
        "        db.close(); befund.idb = g.result === undefined ? null : g.result; window.gefunden = JSON.stringify(befund);"
        "      };"
        "    };"
        "  });"
        "})();");
    // The answer when a product finds none of another's stores. After a real store, "neu" is
    // absent, as in the teacher's result further on.
    const QString nothing = QStringLiteral(R"({"lokal":null,"cache":false,"neu":true,"idb":null})");

    // Product 101 stores something everywhere it can.
    QQuickItem *page = openProduct({{"duaId", "101"}});
    QVERIFY(page);
    m_probe->run(view(page), storeAll.arg(ProductPageHost::jsString(QStringLiteral("von 101"))));
    // Waits until the flag changes from false, then requires true rather than an error text.
    QVERIFY2(m_probe->waitFor(view(page), QStringLiteral("window.gespeichert !== false")), "nothing stored");
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.gespeichert")), QVariant(true));
    QVERIFY(backToShelf());
    // Product 100 finds none of it.
    page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    m_probe->run(view(page), readAll);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("window.gefunden !== null")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.gefunden")).toString(), nothing);
    // The teacher's note in product 100.
    m_probe->run(view(page), storeAll.arg(ProductPageHost::jsString(QStringLiteral("von der Lehrerin"))));
    QVERIFY2(m_probe->waitFor(view(page), QStringLiteral("window.gespeichert !== false")), "nothing stored");
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.gespeichert")), QVariant(true));
    QVERIFY(backToShelf());

    // Another user of the same computer account, same product: nothing of the teacher's.
    page = openProduct({{"duaId", "100"}, {"userId", "schueler-7"}});
    QVERIFY(page);
    m_probe->run(view(page), readAll);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("window.gefunden !== null")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.gefunden")).toString(), nothing);
    QVERIFY(backToShelf());
    // The teacher's is where she left it.
    page = openProduct({{"duaId", "100"}});
    QVERIFY(page);
    m_probe->run(view(page), readAll);
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("window.gefunden !== null")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.gefunden")).toString(),
             QStringLiteral(R"({"lokal":"von der Lehrerin","cache":true,"idb":"von der Lehrerin"})"));
    // Each user's storage lies in the data folder under a name that is not the user's id.
    const QString userId = m_scene->globals().login->user()->userId();
    const QStringList stores = QDir(ApplicationSettings::dataPath(QStringLiteral("produktspeicher"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY(stores.contains(ProductPageHost::storageName(userId)));
    QVERIFY(stores.contains(ProductPageHost::storageName(QStringLiteral("schueler-7"))));
    // No folder name contains either user id.
    for (const QString &store : stores)
        QVERIFY(!store.contains(userId) && !store.contains(QStringLiteral("schueler")));
}

// Notes an older version kept in the storage all products shared move, once, to the
// storage of the user and product they belong to; nothing else moves, nothing newer is
// overwritten, and the old storage goes only when nothing is left in it.
void TestProductPage::notesOfOlderVersionsMove()
{
    // The user id and customer number used for every open in this test; the old notes are keyed by
    // these values.
    const QVariantMap teacher{{"userId", "U-alt"}, {"customerNumber", "K-alt"}};
    // Opens a product as this user; openProduct waits for the first document.
    const auto open = [&](const QString &duaId) {
        QVariantMap properties = teacher;
        properties.insert(QStringLiteral("duaId"), duaId);
        return openProduct(properties);
    };
    // Reads one local storage entry from a view; a missing key gives a null value.
    const auto read = [&](QObject *view, const QString &key) {
        return m_probe->run(view, QStringLiteral("localStorage.getItem(%1)").arg(ProductPageHost::jsString(key)));
    };
    // The newest value of one note is already in the product's own storage.
    QQuickItem *page = open(QStringLiteral("100"));
    QVERIFY(page);
    // The newest value of the "neu" note, written before the old storage exists; the move must not
    // overwrite it.
    m_probe->run(view(page), QStringLiteral("localStorage.setItem('Velmo_U-alt@@@100@@@notizen@@@neu', '\"neuer Wert\"')"));
    QVERIFY(backToShelf());

    // The storage of the older version: the file origin of the shared profile.
    QQmlComponent component(m_scene->view()->engine());
    component.setData("import QtQuick 2.15\nimport QtWebEngine 1.10\nWebEngineView { width: 4; height: 4 }", QUrl());
    // beginCreate leaves the object incomplete, so the profile can be set before completeCreate
    // finishes it.
    QScopedPointer<QQuickItem> old(qobject_cast<QQuickItem *>(component.beginCreate(m_scene->view()->rootContext())));
    QVERIFY2(old, qPrintable(component.errorString()));
    // The legacy profile gives the view the storage that older versions used.
    old->setProperty("profile", QVariant::fromValue<QObject *>(ProductPageHost::legacyProfile()));
    component.completeCreate();
    old->setParentItem(m_scene->root());
    const QUrl legacyAddress(ProductPageHost::legacyAddress());
    // Loading an empty document at the legacy address puts the view in the old origin, whose local
    // storage holds the older notes.
    QMetaObject::invokeMethod(old.data(), "loadHtml", Q_ARG(QString, QStringLiteral("<!DOCTYPE html><title></title>")),
                              Q_ARG(QUrl, legacyAddress));
    QVERIFY(m_probe->waitFor(old.data(), QStringLiteral("location.href === %1 && document.readyState === 'complete'")
                                             .arg(ProductPageHost::jsString(legacyAddress.toString()))));
    // Key and value pairs, seven entries in all. Four belong to this user in products 100 and 101,
    // by user id or by customer number. Three are another user's note, a note of a product with no
    // folder here and a key of an unrelated page.
    const QStringList entries{
        QStringLiteral("Velmo_U-alt@@@100@@@notizen@@@a"), QStringLiteral("\"alt A\""),
        QStringLiteral("Velmo_K-alt@@@100@@@notizen@@@b"), QStringLiteral("\"älter B\""),
        QStringLiteral("Velmo_U-alt@@@100@@@notizen@@@neu"), QStringLiteral("\"alter Wert\""),
        QStringLiteral("Velmo_U-alt@@@101@@@marken@@@c"), QStringLiteral("\"C\""),
        QStringLiteral("Velmo_jemand@@@100@@@notizen@@@a"), QStringLiteral("\"fremd\""),
        QStringLiteral("Velmo_U-alt@@@999@@@notizen@@@a"), QStringLiteral("\"kein Produkt hier\""),
        QStringLiteral("fremdeSeite"), QStringLiteral("x"),
    };
    // Writes each pair, stepping through the list two items at a time.
    for (int i = 0; i < entries.size(); i += 2)
        m_probe->run(old.data(), QStringLiteral("localStorage.setItem(%1, %2)")
                                     .arg(ProductPageHost::jsString(entries.at(i)), ProductPageHost::jsString(entries.at(i + 1))));
    QCOMPARE(m_probe->run(old.data(), QStringLiteral("localStorage.length")).toInt(), 7);
    // Waits until the old storage exists on disk, because the move reads it from there.
    QVERIFY(until([] { return QFileInfo(ProductPageHost::legacyStoragePath() + QStringLiteral("/Local Storage")).isDir(); }));
    // The old storage's keys in sorted order, as JSON, to compare what stayed behind.
    const auto oldKeys = [&] {
        return m_probe->run(old.data(), QStringLiteral("JSON.stringify(Object.keys(localStorage).sort())")).toString();
    };

    // The first start with this version moves them when the user opens a product.
    ProductPageHost::forgetMovedNotes();
    VelmoTest::LogLines log;
    page = open(QStringLiteral("100"));
    QVERIFY(page);
    // Moved 4: both product 100 notes, the "neu" note and product 101's note; kept 3: the other
    // user's, product 999's and the unrelated key.
    QVERIFY(!log.find(QStringLiteral("ProductNotesMove moved 4 entries; the old storage keeps 3")).isEmpty());
    QCOMPARE(read(view(page), QStringLiteral("Velmo_U-alt@@@100@@@notizen@@@a")).toString(), QStringLiteral("\"alt A\""));
    // The "neu" note counts as moved, but the newer value already in place stays.
    QCOMPARE(read(view(page), QStringLiteral("Velmo_U-alt@@@100@@@notizen@@@neu")).toString(), QStringLiteral("\"neuer Wert\""));
    // Another user's note is not moved into this user's storage.
    QVERIFY(read(view(page), QStringLiteral("Velmo_jemand@@@100@@@notizen@@@a")).isNull());
    // The older key reaches the product's runtime as it always did.
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("VelmoRuntime.m_userNumber === 'U-alt'")));
    // Reads note "b", stored under the customer number, through the runtime's product store; the
    // stored JSON text comes back as its plain value.
    m_probe->run(view(page), QStringLiteral("window.b = undefined; VelmoRuntime.storage().forProduct('100').dataStore('notizen')"
                                            ".get('b', function (v) { window.b = v; })"));
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("window.b !== undefined")));
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.b")).toString(), QStringLiteral("älter B"));
    // The old storage keeps exactly the three entries that were not moved.
    QCOMPARE(oldKeys(), QStringLiteral(R"(["Velmo_U-alt@@@999@@@notizen@@@a","Velmo_jemand@@@100@@@notizen@@@a","fremdeSeite"])"));
    // A note of another product went to that product.
    QVERIFY(backToShelf());
    // Product 101 finds its own moved note.
    page = open(QStringLiteral("101"));
    QVERIFY(page);
    QCOMPARE(read(view(page), QStringLiteral("Velmo_U-alt@@@101@@@marken@@@c")).toString(), QStringLiteral("\"C\""));
    QVERIFY(backToShelf());

    // The next start moves nothing twice: a note changed since stays as it is.
    page = open(QStringLiteral("100"));
    QVERIFY(page);
    // A change to a moved note, to show that a second move leaves it alone.
    m_probe->run(view(page), QStringLiteral("localStorage.setItem('Velmo_U-alt@@@100@@@notizen@@@a', '\"geändert\"')"));
    QVERIFY(backToShelf());
    ProductPageHost::forgetMovedNotes();
    page = open(QStringLiteral("100"));
    QVERIFY(page);
    // A repeated move moves nothing, while the same 3 entries stay in the old storage.
    QVERIFY(!log.find(QStringLiteral("ProductNotesMove moved 0 entries; the old storage keeps 3")).isEmpty());
    QCOMPARE(read(view(page), QStringLiteral("Velmo_U-alt@@@100@@@notizen@@@a")).toString(), QStringLiteral("\"geändert\""));
    QVERIFY(backToShelf());
    // While anything is left the old storage stays; once it is empty it is marked to go.
    const QString doneMark = ProductPageHost::legacyStoragePath() + QStringLiteral("/.velmo-verschoben");
    QVERIFY(!QFile::exists(doneMark));
    // Empties the old storage so the next move finds nothing left.
    m_probe->run(old.data(), QStringLiteral("localStorage.clear()"));
    ProductPageHost::forgetMovedNotes();
    page = open(QStringLiteral("100"));
    QVERIFY(page);
    // With nothing left the move reports keeping 0 and writes the mark.
    QVERIFY(!log.find(QStringLiteral("ProductNotesMove moved 0 entries; the old storage keeps 0")).isEmpty());
    QVERIFY(QFile::exists(doneMark));
}

namespace {

// A page with a video (red for a minute, then blue) and a sound of two minutes: once
// their length is known, suche() seeks one to 80 % and notes what happened; a button plays
// both.
const QByteArray mediaPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Medien</title></head>
<body style="margin: 0">
<button id="spielen" style="position: fixed; left: 0; top: 0; width: 300px; height: 200px">Abspielen</button>
<video id="film" preload="metadata" muted src="medien/film.webm" width="320" height="240"></video>
<audio id="ton" preload="metadata" src="medien/ton.wav"></audio>
<canvas id="bild" width="32" height="24"></canvas>
<script>
window.medien = {};
['film', 'ton'].forEach(function (id) {
  var m = document.getElementById(id);
  var info = medien[id] = {};
  m.addEventListener('error', function () { info.fehler = m.error ? m.error.code : -1; });
  function bereit() { info.dauer = m.duration; }
  if (m.readyState >= 1) bereit(); else m.addEventListener('loadedmetadata', bereit, { once: true });
});
window.suche = function (id) {
  var m = document.getElementById(id), info = medien[id];
  info.ziel = m.duration * 0.8;
  m.addEventListener('seeked', function () {
    info.gesucht = m.currentTime;
    if (m.videoWidth) {
      var c = document.getElementById('bild').getContext('2d');
      c.drawImage(m, 0, 0, 32, 24);
      var d = c.getImageData(0, 0, 32, 24).data, r = 0, b = 0;
      for (var i = 0; i < d.length; i += 4) { r += d[i]; b += d[i + 2]; }
      info.rot = Math.round(r / (d.length / 4));
      info.blau = Math.round(b / (d.length / 4));
    }
    m.addEventListener('timeupdate', function () {
      if (m.currentTime > info.ziel + 0.5) info.weiter = m.currentTime;
    });
  }, { once: true });
  m.currentTime = info.ziel;
};
document.getElementById('spielen').onclick = function () {
  window.geklickt = true;
  ['film', 'ton'].forEach(function (id) {
    document.getElementById(id).play().catch(function (e) { medien[id].abspielen = String(e); });
  });
};
</script></body></html>)";

// Two minutes of 16-bit stereo sound at 44.1 kHz (about 21 MB): a low tone, then a high one.
QByteArray waveSound(int seconds)
{
    // Per second 44100 samples per channel. With two channels of two bytes each, 120 s gives
    // 5,292,000 samples and 21,168,000 bytes of sound data.
    const quint32 rate = 44100;
    const quint32 samples = rate * quint32(seconds);
    const quint32 bytes = samples * 4;
    QByteArray wave;
    // Reserves the data plus the 44-byte header, so the stream does not need to grow while
    // writing.
    wave.reserve(int(bytes + 44));
    QDataStream out(&wave, QIODevice::WriteOnly);
    // WAV fields are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after this field: 36 header bytes plus the data.
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    // The format chunk: 16 bytes long, PCM, two channels, the sample rate, rate times 4 bytes per
    // second, 4 bytes per frame and 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(2) << rate << quint32(rate * 4) << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    // The data chunk's length is the sound bytes computed above.
    out << bytes;
    for (quint32 i = 0; i < samples; ++i) {
        // The first half plays at 220 Hz and the second at 440 Hz, so the half of the file reached
        // can be told apart.
        const double frequency = i < samples / 2 ? 220.0 : 440.0;
        // An amplitude of 8000 stays well inside the signed 16-bit range.
        const qint16 value = qint16(8000 * std::sin(2 * M_PI * frequency * i / rate));
        // The same sample goes to left and right.
        out << value << value;
    }
    return wave;
}

} // namespace

// Media of a product play and can be sought into a part not loaded yet: the engine asks
// the program's scheme for ranges of the file.
void TestProductPage::mediaPlaysAndSeeks()
{
    // The video's path comes from a build-time macro.
    QFile video(QStringLiteral(VELMO_TEST_VIDEO));
    QVERIFY2(video.exists(), "the build makes the test video with ffmpeg");
    QVERIFY(QDir().mkpath(productFile(QStringLiteral("medien"))));
    // QFile::copy does not overwrite an existing file, so an older copy is removed first.
    QFile::remove(productFile(QStringLiteral("medien/film.webm")));
    QVERIFY(video.copy(productFile(QStringLiteral("medien/film.webm"))));
    // 120 seconds of sound, about 21 MB, big enough that the sought part is not loaded with the
    // metadata.
    QVERIFY(writeFile(productFile(QStringLiteral("medien/ton.wav")), waveSound(120)));
    QVERIFY(writeFile(productFile(QStringLiteral("medien.html")), mediaPage));

    // The log capture starts before the page opens, so it sees every range the engine asks for.
    VelmoTest::LogLines log;
    QQuickItem *page = openProduct({{"duaId", "100"}, {"url", productAddress(QStringLiteral("medien.html"))}});
    QVERIFY(page);
    // Both durations are known only after metadata has loaded; up to 30 s are allowed.
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("medien.film.dauer > 0 && medien.ton.dauer > 0"), 30000));
    const auto value = [&](const QString &expression) { return m_probe->run(view(page), expression); };
    // The file sizes set the thresholds for how far into a file the engine has asked.
    const qint64 videoSize = QFileInfo(productFile(QStringLiteral("medien/film.webm"))).size();
    const qint64 soundSize = QFileInfo(productFile(QStringLiteral("medien/ton.wav"))).size();
    // The furthest part of a file's body the engine asked for so far (the video's seek
    // index lies in its last few bytes and is read first).
    const auto furthest = [&](const QString &name) {
        // Takes the start offset from each "bytes=N-" range in the serve lines for this file.
        // Starts at or beyond 98 % of the size are ignored, so reads of a file's tail do not
        // count. For a 10,000,000-byte file, starts from 9,800,000 on are skipped.
        static const QRegularExpression range(QStringLiteral("bytes=(\\d+)-"));
        const qint64 size = name.endsWith(QLatin1String(".webm")) ? videoSize : soundSize;
        qint64 from = 0;
        for (const QString &line : log.lines.filter(QStringLiteral("ProductSchemeHandler serves")).filter(name)) {
            const qint64 start = range.match(line).captured(1).toLongLong();
            if (start < size * 98 / 100)
                from = qMax(from, start);
        }
        return from;
    };
    // Before the seek, the place sought was not loaded: nothing near it was asked for.
    QVERIFY(furthest(QStringLiteral("film.webm")) < videoSize / 2);
    QVERIFY(furthest(QStringLiteral("ton.wav")) < soundSize / 2);
    // suche seeks each medium to 80 % of its duration.
    m_probe->run(view(page), QStringLiteral("suche('film'); suche('ton')"));
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("medien.film.gesucht !== undefined && medien.ton.gesucht !== undefined"), 30000));
    for (const QString &id : {QStringLiteral("film"), QStringLiteral("ton")}) {
        const QString info = QStringLiteral("medien.") + id;
        QVERIFY2(value(info + QStringLiteral(".fehler === undefined")).toBool(), qPrintable(id));
        QVERIFY2(qAbs(value(info + QStringLiteral(".dauer")).toDouble() - 120) < 1, qPrintable(id));
        // 80 % of 120 s is 96 s; each value must lie within one second of it.
        QVERIFY2(qAbs(value(info + QStringLiteral(".gesucht")).toDouble() - 96) < 1, qPrintable(id));
    }
    // The engine asked the program for the part sought.
    QVERIFY(furthest(QStringLiteral("film.webm")) > videoSize * 6 / 10);
    QVERIFY(furthest(QStringLiteral("ton.wav")) > soundSize * 7 / 10);
    // The frame at 96 s is from the blue minute.
    QVERIFY2(value(QStringLiteral("medien.film.blau")).toInt() > value(QStringLiteral("medien.film.rot")).toInt() + 60,
             qPrintable(value(QStringLiteral("JSON.stringify(medien.film)")).toString()));
    m_scene->screenshot(QStringLiteral("media-sought"));
    // Both play on from there, once a person presses the page's button (the engine plays
    // sound only after a person's input).
    qobject_cast<QQuickItem *>(view(page))->forceActiveFocus();
    m_probe->run(view(page), QStringLiteral("document.getElementById('spielen').focus()"));
    QVERIFY(m_probe->waitFor(view(page), QStringLiteral("document.activeElement === document.getElementById('spielen')")));
    // A real Space key press counts as a person's input, so the engine allows sound to play.
    m_scene->key(Qt::Key_Space);
    // "weiter" is set once playback goes more than half a second past the sought point. On timeout
    // the message shows the whole media state, the click flag, pause states, times and ready
    // states.
    QVERIFY2(m_probe->waitFor(view(page), QStringLiteral("medien.film.weiter !== undefined && medien.ton.weiter !== undefined"), 20000),
             qPrintable(value(QStringLiteral("JSON.stringify([medien, window.geklickt, film.paused, ton.paused, film.currentTime, ton.currentTime, film.readyState, ton.readyState])")).toString()));
}

VELMO_SCENE_TEST_MAIN(TestProductPage)
#include "tst_productpage.moc"
