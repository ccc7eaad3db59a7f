// A sample product of the local publisher services in the running program: signed in
// through their identity server, downloaded from their content delivery, opened in the
// real product page, and driven through the product's own buttons. The second run of
// this program (VELMO_PRODUCTPAGE_RESTART) starts again on the same home folder and
// reads back what the first one saved.

#include "applicationsettings.h"
#include "devservices.h"
#include "login/login.h"
#include "login/user.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "runtime/productpagehost.h"
#include "pagedriver.h"
#include "scene.h"
#include "systemhandler.h"
#include "webpageprobe.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

using VelmoTest::Scene;
using VelmoTest::until;

namespace {

// The service id of the sample product, used both to find its record and to open its page. The
// share URL checked in sampleProductGetsTheHostSettings spells the same number literally, so the
// two must change together.
const QString productId = QStringLiteral("100101");

// Decides which test class main runs and whether the home folder is prepared as a fresh one. Only
// the variable's presence is checked, not its value.
bool isRestart()
{
    return qEnvironmentVariableIsSet("VELMO_PRODUCTPAGE_RESTART");
}

// The note the first run saves and the second run reads back.
QString notePath()
{
    // The note lives in the shared home folder, so the file written by noteSurvivesClosingThePage
    // in the first run is still there for noteSurvivesARestart in the second.
    return qEnvironmentVariable("VELMO_TEST_HOME") + QStringLiteral("/note.txt");
}

} // namespace

// The program against the services, signed in with the sample product installed: by
// the first run through the sign-in page and a download, by the restarted program from
// what the first run left in the home folder.
class ProductPageScene : public QObject
{
protected:
    void start(bool restart);
    void closePages();

    QQuickItem *openProduct();
    // The page item exposes its web view as the "webView" property; a null page gives a null view,
    // so probe calls on a failed open stay harmless until the caller's QVERIFY stops the test.
    QObject *view(QQuickItem *page) const { return page ? page->property("webView").value<QObject *>() : nullptr; }
    // A depth of 1 is the state with no product page open; closePages and the tests wait for it
    // after closing pages.
    int depth() const { return m_scene->item(QStringLiteral("stackView"))->property("depth").toInt(); }
    // Clicks a button of the product page (as a person would) and waits for the result
    // line that starts with expected.
    QString press(QQuickItem *page, const QString &button, const QString &expected);
    QStringList results(QQuickItem *page);
    void admin(const QByteArray &path, const QByteArray &json);
    // Looked up by name on every call rather than cached, so it always refers to the popup the
    // scene currently holds.
    QObject *errorPopup() const { return m_scene->find(QStringLiteral("errorPopup")); }

    // Connection to the local services fixture; start opens it, and admin sends its reset and
    // fault requests through it.
    VelmoTest::DevServices m_services;
    // Owns the running program's scene; created in start and kept for every test of the run.
    QScopedPointer<Scene> m_scene;
    // Runs JavaScript in the web views of the scene's QML engine and waits for conditions there;
    // every check inside a product page goes through it.
    QScopedPointer<VelmoTest::WebPageProbe> m_probe;
    // Collects the URLs the program hands out for opening; linksPdfAndPopup reads them and
    // closePages empties the list.
    QScopedPointer<VelmoTest::SystemHandler> m_system;
};

// Tests of the first run. Qt Test runs the slots in declaration order, and
// noteSurvivesClosingThePage must pass, because it writes the note file that the restarted run
// needs.
class TestProductPageIntegration : public ProductPageScene
{
    Q_OBJECT

private slots:
    // Runs once before the tests: signs in through the form and downloads the product.
    void initTestCase() { start(false); }
    // Runs after every test function, so each test starts with only the first page on the stack,
    // no recorded URLs and no injected fault.
    void cleanup() { closePages(); }

    void sampleProductGetsTheHostSettings();
    void noteSurvivesClosingThePage();
    void accessTokenArrives();
    void annotationLoginAndItsErrors();
    void linksPdfAndPopup();
};

// Tests of the restarted program; its start skips sign-in and download and relies on what the
// first run left in the home folder.
class TestProductPageRestart : public ProductPageScene
{
    Q_OBJECT

private slots:
    void initTestCase() { start(true); }
    void cleanup() { closePages(); }

    void noteSurvivesARestart();
};

void ProductPageScene::start(bool restart)
{
    // Without the fixture state the services cannot be reached at all. A failed QVERIFY here
    // returns only from start, but it still fails initTestCase.
    QVERIFY2(!VelmoTest::DevServices::fixtureState().isEmpty(),
             "VELMO_DEVSERVICES_STATE is not set; run through CTest with the devservices fixture");
    QVERIFY(m_services.open());
    // Resets the services before the program connects, so the run does not begin with a fault
    // injected for an earlier test.
    admin("/__admin/reset", "{}");

    // The scene is built from the services' deployment file, so the program talks to the local
    // services and not to any others.
    m_scene.reset(new Scene(m_services.deploymentFile()));
    m_system.reset(new VelmoTest::SystemHandler);
    VelmoApp::Login *login = m_scene->globals().login;
    QVERIFY(m_scene->show());
    // The probe is bound to the QML engine of the shown view, so it can only be created after the
    // scene exists.
    m_probe.reset(new VelmoTest::WebPageProbe(m_scene->view()->engine()));

    VelmoApp::DuaManager *manager = m_scene->globals().duaManager;
    // The restarted program has no sign-in step; it must come up signed in from the session the
    // first run stored.
    if (!restart) {
        // Signed out: the login pop-up shows the identity server's form; fill it in there.
        QObject *loader = m_scene->find(QStringLiteral("loginWebView"));
        QVERIFY(loader);
        // The loader's item is read again on each call, because the loader may not have created it
        // yet when the wait starts.
        const auto form = [loader] { return loader->property("item").value<QObject *>(); };
        // Waits up to 30 seconds until the loaded form carries the identity server's sign-in page
        // title; only then do the element ids used below exist.
        QVERIFY(until([&] { return form() && form()->property("title").toString() == QStringLiteral("Anmelden – Velmo Lernen"); },
                      30000));
        // Fills in and submits the form through the page's own DOM, as a person typing would, with
        // the test account known to the services fixture.
        m_probe->run(form(), QStringLiteral("document.getElementById('email').value = 'lehrerin@velmo.test';"
                                            "document.getElementById('password').value = 'Tafel2024';"
                                            "document.getElementById('anmelden').click();"));
    }
    // Both runs meet here: the first after the form is submitted, the restarted one from its
    // stored session.
    QVERIFY(until([&] { return login->isLoggedIn(); }, 20000));
    // The product must be known, the manager idle and no request outstanding. Only then is dua
    // non-null and its service packages filled in for the steps below.
    QVERIFY(until([&] { return manager->dua(productId) && !manager->isBusy() && manager->outstandingCount() == 0; }, 30000));
    VelmoApp::DuaData *dua = manager->dua(productId);
    if (!restart) {
        // The spy is created before download is called, so a quick finish cannot be missed.
        QSignalSpy finished(dua, &VelmoApp::DuaData::downloadFinished);
        // Package 0 is the one the record orders first, the base package (see packageOrder in the
        // record tests).
        dua->download(dua->service().packages.at(0).get());
        // The finished signal alone is not enough; the wait also needs both the downloading and
        // the extracting flags to be cleared.
        QVERIFY(until([&] { return finished.count() > 0 && !dua->downloading() && !dua->extracting(); }, 30000));
    }
    // Its one package is the whole product.
    QCOMPARE(dua->status(), int(VelmoApp::DuaData::CompletePackage));
}

void ProductPageScene::closePages()
{
    // Closes one page per stack level above the first; after linksPdfAndPopup the depth is 3, so
    // there are two calls.
    for (int i = depth(); i > 1; --i)
        m_scene->call("closeBrowserPage");
    // An error popup left open by a test is closed here, so the next test's checks of its "opened"
    // property start from closed.
    if (errorPopup()->property("opened").toBool())
        QMetaObject::invokeMethod(errorPopup(), "close");
    QObject *stack = m_scene->item(QStringLiteral("stackView"));
    // Waits for the stack transition to end as well as for depth 1; opening the next page during a
    // transition would make openProduct's depth count unreliable.
    QVERIFY(until([&] { return depth() == 1 && !stack->property("busy").toBool(); }));
    m_system->urls.clear();
    // Clears faults such as those set in annotationLoginAndItsErrors, so they cannot reach the
    // next test.
    admin("/__admin/reset", "{}");
}

void ProductPageScene::admin(const QByteArray &path, const QByteArray &json)
{
    QVERIFY(m_services.admin(path, json));
}

QQuickItem *ProductPageScene::openProduct()
{
    // The steps the shelf takes to open a product.
    VelmoApp::DuaData *dua = m_scene->globals().duaManager->dua(productId);
    // Done before the page opens; sampleProductGetsTheHostSettings checks that the product's own
    // tracking never ran.
    dua->replaceTrackingJS();
    // The depth before opening lets the wait below see exactly one new page, whatever was already
    // open.
    const int before = depth();
    m_scene->call("openBrowserPage", {QVariantMap{{"duaId", productId}, {"entrypoint", dua->service().entryPoint()}}});
    QObject *stack = m_scene->item(QStringLiteral("stackView"));
    // Returns nullptr on timeout instead of failing here, so the caller's QVERIFY(page) reports
    // the failure in the test itself.
    if (!until([&] { return depth() == before + 1 && !stack->property("busy").toBool(); }))
        return nullptr;
    auto *page = stack->property("currentItem").value<QQuickItem *>();
    // Loaded, settings applied, channel connected, and the product's own delayed reads done.
    if (!page || !m_probe->waitFor(view(page), QStringLiteral("!!window.qWebChannel && document.getElementById('pakete').textContent !== '–'")))
        return nullptr;
    return page;
}

QStringList ProductPageScene::results(QQuickItem *page)
{
    // The result lines the product has shown so far, read through the page driver.
    return VelmoTest::PageDriver::results(*m_probe, view(page));
}

QString ProductPageScene::press(QQuickItem *page, const QString &button, const QString &expected)
{
    // Counting the lines first lets newResult look only at lines added after the click, so an
    // older line with the same prefix is not taken as the answer.
    const int before = results(page).size();
    m_probe->run(view(page), QStringLiteral("document.getElementById('%1').click()").arg(button));
    return VelmoTest::PageDriver::newResult(*m_probe, view(page), before, expected);
}

void TestProductPageIntegration::sampleProductGetsTheHostSettings()
{
    QQuickItem *page = openProduct();
    QVERIFY(page);
    const VelmoApp::User *user = m_scene->globals().login->user();
    // Each element id shows one value the host passed to the product; the user id must match the
    // signed-in user.
    QCOMPARE(m_probe->text(view(page), QStringLiteral("nutzer")), user->userId());
    QCOMPARE(m_probe->text(view(page), QStringLiteral("lehrer")), QStringLiteral("ja"));
    QCOMPARE(m_probe->text(view(page), QStringLiteral("dienst")), productId);
    QCOMPARE(m_probe->text(view(page), QStringLiteral("teilen")),
             m_scene->globals().settings->bridgeUrl().toString() + QStringLiteral("/100101/"));
    // The product lists the aids of its two packages.
    QCOMPARE(m_probe->text(view(page), QStringLiteral("pakete")), QStringLiteral(R"(["1","2"])"));
    // The product's tracking script was replaced before it opened.
    QCOMPARE(m_probe->run(view(page), QStringLiteral("window.__trackingAufrufe === undefined")).toBool(), true);
    QVERIFY(results(page).filter(QStringLiteral("Tracking aktiv")).isEmpty());
    // A toolbar height of 0 means the product page shows no host toolbar.
    QCOMPARE(m_scene->item(QStringLiteral("toolbar"))->height(), 0.0);
    m_scene->screenshot(QStringLiteral("sample-product"));
    // The product's own "Beenden" closes the page.
    m_probe->run(view(page), QStringLiteral("document.getElementById('ende').click()"));
    // Waiting for depth 1 shows that the host removed the page after the product's own button was
    // pressed.
    QVERIFY(until([&] { return depth() == 1; }));
}

void TestProductPageIntegration::noteSurvivesClosingThePage()
{
    // The timestamp makes the note unique, so a note from an earlier run cannot match. The quotes
    // check that jsString escapes it into a valid JavaScript literal.
    const QString note = QStringLiteral("Hausaufgabe %1: Seite 12, \"Nr. 3\"").arg(QDateTime::currentMSecsSinceEpoch());
    QQuickItem *page = openProduct();
    QVERIFY(page);
    m_probe->run(view(page), QStringLiteral("document.getElementById('notiz').value = %1")
                                 .arg(VelmoApp::ProductPageHost::jsString(note)));
    // The full expected line is "Gespeichert: " followed by the note, unchanged.
    QCOMPARE(press(page, QStringLiteral("speichern"), QStringLiteral("Gespeichert")), QStringLiteral("Gespeichert: ") + note);
    m_probe->run(view(page), QStringLiteral("document.getElementById('ende').click()"));
    QVERIFY(until([&] { return depth() == 1; }));

    // A new page has no state of its own, so "Geladen" can only show the note read back from
    // storage.
    page = openProduct();
    QVERIFY(page);
    QCOMPARE(press(page, QStringLiteral("laden"), QStringLiteral("Geladen")), QStringLiteral("Geladen: ") + note);
    // The note file is written only after both comparisons pass. If this test fails, the restarted
    // run finds no file and fails at once.
    QFile saved(notePath());
    QVERIFY(saved.open(QIODevice::WriteOnly));
    saved.write(note.toUtf8());
}

void TestProductPageIntegration::accessTokenArrives()
{
    QQuickItem *page = openProduct();
    QVERIFY(page);
    const QString line = press(page, QStringLiteral("token"), QStringLiteral("Zugangstoken"));
    // The line must report a token length with a 200 status and must not say "keines". QVERIFY2
    // prints the line on failure.
    QVERIFY2(line.endsWith(QStringLiteral("Zeichen, Status 200 OK")) && !line.contains(QStringLiteral("keines")),
             qPrintable(line));
}

void TestProductPageIntegration::annotationLoginAndItsErrors()
{
    QQuickItem *page = openProduct();
    QVERIFY(page);
    const VelmoApp::User *user = m_scene->globals().login->user();
    // The successful sign-in line names the user id and "anno-" followed by the customer number.
    QCOMPARE(press(page, QStringLiteral("annotation"), QStringLiteral("Notizdienst")),
             QStringLiteral("Notizdienst angemeldet: %1 / anno-%2").arg(user->userId(), user->customerNumber()));
    QVERIFY(!errorPopup()->property("opened").toBool());

    // The service refuses with code 17: the product hears of it, and so does the user.
    admin("/__admin/fault", R"({"endpoint":"annotation","kind":"login-refused","messageCode":"17"})");
    QVERIFY(press(page, QStringLiteral("annotation"), QStringLiteral("Notizdienst-Fehler")).endsWith(
        QStringLiteral("Dienst oder Dienstschlüssel ungültig")));
    // The product's error line alone is not enough; the host must also open its error popup for
    // the user.
    QVERIFY(until([&] { return errorPopup()->property("opened").toBool(); }));
    // The popup's code joins a prefix and the service's message code, 17 here.
    QCOMPARE(errorPopup()->property("errorCode").toString(), QStringLiteral("AL/L: 17"));
    m_scene->screenshot(QStringLiteral("annotation-refused"));
    QMetaObject::invokeMethod(errorPopup(), "close");
    QVERIFY(until([&] { return !errorPopup()->property("opened").toBool(); }));

    // A new page asks the bridge again; without a session the product hears "401", the
    // user sees nothing.
    m_scene->call("closeBrowserPage");
    QVERIFY(until([&] { return depth() == 1; }));
    // The bridge fault is added after the new page is needed, so the page's own bridge request
    // fails with a missing session.
    admin("/__admin/fault", R"({"endpoint":"bridge","kind":"no-session"})");
    page = openProduct();
    QVERIFY(page);
    QCOMPARE(press(page, QStringLiteral("annotation"), QStringLiteral("Notizdienst")),
             QStringLiteral("Notizdienst-Fehler 401: Missing bridge token"));
    // There is no signal to wait for when the popup is expected to stay closed, so a fixed 200 ms
    // gives it a chance to open wrongly before the check.
    QTest::qWait(200);
    QVERIFY(!errorPopup()->property("opened").toBool());
}

void TestProductPageIntegration::linksPdfAndPopup()
{
    QQuickItem *page = openProduct();
    QVERIFY(page);
    press(page, QStringLiteral("link"), QStringLiteral("Webseite"));
    // takeFirst removes the URL, so the next wait sees only the URL the PDF button adds.
    QVERIFY(until([&] { return !m_system->urls.isEmpty(); }));
    QCOMPARE(m_system->urls.takeFirst(), QUrl(QStringLiteral("https://example.org/")));
    press(page, QStringLiteral("pdf"), QStringLiteral("PDF"));
    QVERIFY(until([&] { return !m_system->urls.isEmpty(); }));
    const QUrl pdf = m_system->urls.takeFirst();
    // The PDF is handed out as a local file copy, not as a link into the product.
    QVERIFY(pdf.isLocalFile() && pdf.toLocalFile().endsWith(QStringLiteral(".pdf")));
    QFile copy(pdf.toLocalFile());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // "%PDF" is the opening bytes of every PDF file, so the copy holds a real document.
    QVERIFY(copy.readAll().startsWith("%PDF"));
    press(page, QStringLiteral("popup"), QStringLiteral("Pop-up"));
    // Depth 3 is the first page, the product page and the popup page on top of them; cleanup
    // closes both of the upper pages.
    QVERIFY(until([&] { return depth() == 3; }));
    QQuickItem *popup = m_scene->item(QStringLiteral("stackView"))->property("currentItem").value<QQuickItem *>();
    QVERIFY(popup->property("isPopup").toBool());
    // Waits for the popup's content to load instead of checking the title once.
    QVERIFY(m_probe->waitFor(view(popup), QStringLiteral("document.title.indexOf('Lösungen') === 0")));
}

void TestProductPageRestart::noteSurvivesARestart()
{
    QFile saved(notePath());
    // The file written by the first run; if that run failed before writing it, this test stops
    // here.
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString note = QString::fromUtf8(saved.readAll());
    QQuickItem *page = openProduct();
    QVERIFY(page);
    // The same "Geladen" line as in the first run proves that the product's stored note survived
    // the restart.
    QCOMPARE(press(page, QStringLiteral("laden"), QStringLiteral("Geladen")), QStringLiteral("Geladen: ") + note);
    m_scene->screenshot(QStringLiteral("after-restart"));
}

// A custom main replaces QTEST_MAIN, because it has to prepare the home folder before the
// application exists and pick the test class from the environment.
int main(int argc, char *argv[])
{
    // Both runs use the same home folder: the second one is the restarted program.
    const QString home = qEnvironmentVariable("VELMO_TEST_HOME");
    // The second argument is true only on the first run. A home folder that cannot be prepared
    // stops the program before any test runs.
    if (!Scene::prepareOwnHome(home, !isRestart())) {
        qWarning("VELMO_TEST_HOME does not name a home folder this test can use");
        return 1;
    }
    // Whatever this sets up for the home folder is already in place when the QGuiApplication is
    // constructed on the next line.
    Scene::prepareProcess(home);
    QGuiApplication app(argc, argv);
    if (isRestart()) {
        TestProductPageRestart test;
        return QTest::qExec(&test, argc, argv);
    }
    TestProductPageIntegration test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productpage_integration.moc"
