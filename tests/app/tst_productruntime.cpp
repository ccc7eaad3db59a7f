// The injected runtime in a real QtWebEngine page: the one script the product page
// injects (runtime, channel client, settings, hand-over), a channel object that records
// what the product asks the host, and product pages written into a product folder.

#include "applicationsettings.h"
#include "appresources.h"
#include "install/trackingscript.h"
#include "qmlregistration.h"
#include "runtime/productpagehost.h"
#include "runtime/productscheme.h"
#include "startup.h"
#include "webpageprobe.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>
#include <QtWebEngine>

using VelmoApp::ProductPageHost;
using VelmoTest::until;


// Drives a QML harness loaded from RUNTIME_HARNESS through invokeMethod and reads back its
// properties "calls", "consoleLines", "lastResult" and "host". Each test first loads a product
// page with open() and then checks the page's state through js() and the calls the harness
// recorded.
class TestProductRuntime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsReachTheRuntime_data();
    void settingsReachTheRuntime();
    void callsBeforeTheChannelAreDelivered();
    void storage();
    void olderEntriesMoveOnFirstRead();
    void annotationLoginResults();
    void accessTokenArrivesUnchanged_data();
    void accessTokenArrivesUnchanged();
    void trackingStubOnlyLogs();
    void framesUseTheTopChannel();

private:
    // Loads the page at the product-scheme address for service "100". It passes the archives, the
    // customer number, the teacher flag (always true) and the user number. The defaults K1 and U1
    // differ on purpose, and olderEntriesMoveOnFirstRead relies on that. Returns true only when
    // the harness signals loaded() and the runtime reports service "100" together with a connected
    // qWebChannel.
    bool open(const QString &page, const QVariantList &archives = {}, const QString &customerNumber = QStringLiteral("K1"),
              const QString &userNumber = QStringLiteral("U1"));
    // Runs the script in the page and returns the harness's lastResult. If no answer comes within
    // 5 s, it returns the text "<no answer>" instead of waiting on.
    QVariant js(const QString &script);
    // Waits until the expression is true in the page (the settings arrive after 10 ms).
    bool waitFor(const QString &expression, int timeout = 5000);
    QStringList calls() const { return m_harness->property("calls").toStringList(); }
    QStringList consoleLines() const { return m_harness->property("consoleLines").toStringList(); }
    void writePage(const QString &name, const QByteArray &head);

    // Owns the view, so it is deleted together with the test object.
    QScopedPointer<QQuickView> m_view;
    // The root object of the view; the view owns it. It is set in initTestCase, and every helper
    // needs it, so no helper works before initTestCase.
    QQuickItem *m_harness = nullptr;
    // The product folder of service "100"; writePage and trackingStubOnlyLogs write into it.
    QString m_folder;
};

void TestProductRuntime::initTestCase()
{
    // Test mode points the standard paths at test locations, so the folders removed below are not
    // the user's.
    QStandardPaths::setTestModeEnabled(true);
    VelmoApp::initResources();
    VelmoApp::setApplicationIdentity();
    // Removes product pages left over from earlier runs.
    QDir(ApplicationSettings::dataPath(QStringLiteral("produktseiten"))).removeRecursively();
    VelmoApp::registerApplicationModules(VelmoApp::GlobalObjects());

    // The folder id "100" must match the service id that open() passes and checks.
    m_folder = ApplicationSettings::duaPath(QStringLiteral("100"));
    QDir(m_folder).removeRecursively();
    // The js subfolder receives emos2.js, which tracked.html loads.
    QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/js")));
    // With an empty head, only the injected runtime runs on this page.
    writePage(QStringLiteral("app.html"), QByteArray());
    // A product whose first line calls the host, before the channel can be there.
    writePage(QStringLiteral("early.html"),
              "<script>VelmoRuntime.handleLink('https://example.org/a', 'app'); VelmoRuntime.print('<p>x</p>');"
              " VelmoRuntime.exit(); window.early = VelmoRuntime.isStandalone();"
              " VelmoRuntime.getUserNumber(function (n) { window.firstNumber = n; });</script>");
    // The page is written now, but its script js/emos2.js is written only by trackingStubOnlyLogs.
    writePage(QStringLiteral("tracked.html"), "<script src=\"js/emos2.js\"></script>");

    m_view.reset(new QQuickView);
    m_view->setSource(QUrl::fromLocalFile(QStringLiteral(RUNTIME_HARNESS)));
    // On a failed load, the message shown is the first QML error, if there is one.
    QVERIFY2(m_view->status() == QQuickView::Ready, qPrintable(m_view->errors().isEmpty() ? QString() : m_view->errors().first().toString()));
    m_harness = m_view->rootObject();
    m_view->show();
}

void TestProductRuntime::writePage(const QString &name, const QByteArray &head)
{
    // Overwrites any page of the same name.
    QFile file(m_folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Wraps the given head in a whole UTF-8 document whose body is the fixed text "Produkt".
    file.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + head + "</head><body>Produkt</body></html>");
}

bool TestProductRuntime::open(const QString &page, const QVariantList &archives, const QString &customerNumber,
                              const QString &userNumber)
{
    // The spy exists before the call, so a loaded() signal emitted during the call is not missed.
    QSignalSpy loaded(m_harness, SIGNAL(loaded()));
    // The harness takes its arguments in this order: address, archives, customer number, teacher
    // flag, user number.
    QMetaObject::invokeMethod(m_harness, "open", Q_ARG(QVariant, VelmoApp::ProductScheme::address(QStringLiteral("100"), page)),
                              Q_ARG(QVariant, archives), Q_ARG(QVariant, customerNumber), Q_ARG(QVariant, true),
                              Q_ARG(QVariant, userNumber));
    // The new document, with its settings applied and its channel connected.
    return loaded.wait(10000) && waitFor(QStringLiteral("VelmoRuntime.m_serviceID === '100' && !!window.qWebChannel"));
}

QVariant TestProductRuntime::js(const QString &script)
{
    // As in open(), the spy is created before the call, so a fast answer is still counted.
    QSignalSpy answered(m_harness, SIGNAL(answered()));
    QMetaObject::invokeMethod(m_harness, "evaluate", Q_ARG(QVariant, script));
    if (!answered.wait(5000))
        return QStringLiteral("<no answer>");
    return m_harness->property("lastResult");
}

// Wraps the expression in !!(…) so that any truthy value counts. Each poll is a full js() round
// trip.
bool TestProductRuntime::waitFor(const QString &expression, int timeout)
{
    // A running event loop between the polls (see until()).
    return until([&] { return js(QStringLiteral("!!(%1)").arg(expression)).toBool(); }, timeout);
}

// The archive ids go in as integers and must come back as strings, e.g. {3, 7} gives ["3","7"].
void TestProductRuntime::settingsReachTheRuntime_data()
{
    QTest::addColumn<QVariantList>("archives");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("customerNumber");

    QTest::newRow("two archives") << QVariantList{3, 7} << R"(["3","7"])" << "K1";
    QTest::newRow("none") << QVariantList() << "[]" << "K1";
    // The customer number holds a double quote, a single quote, a backslash, a newline,
    // "</script>", U+2028 and "%2". It must still reach the runtime unchanged.
    QTest::newRow("hostile customer number") << QVariantList{1} << R"(["1"])" << "K\"1'\\\n</script>\u2028%2";
}

void TestProductRuntime::settingsReachTheRuntime()
{
    QFETCH(QVariantList, archives);
    QFETCH(QString, expected);
    QFETCH(QString, customerNumber);

    QVERIFY(open(QStringLiteral("app.html"), archives, customerNumber));
    QCOMPARE(js(QStringLiteral("JSON.stringify(VelmoRuntime.getInstalledArchives('100'))")).toString(), expected);
    // __userId carries the customer number, while getUserNumber answers with the user number U1.
    QCOMPARE(js(QStringLiteral("VelmoRuntime.__userId")).toString(), customerNumber);
    QCOMPARE(js(QStringLiteral("var n; VelmoRuntime.getUserNumber(function (v) { n = v; }); n")).toString(),
             QStringLiteral("U1"));
    // The callback sets t before js() returns, because open() already waited for the settings;
    // this also holds for the other getters here.
    QCOMPARE(js(QStringLiteral("var t; VelmoRuntime.isTeacher(function (v) { t = v; }); t")).toBool(), true);
    QCOMPARE(js(QStringLiteral("var s; VelmoRuntime.getShareUrl(function (v) { s = v; }); s")).toString(),
             QStringLiteral("https://bridge.test/100/"));
    // Before any login, isLoggedIn is false.
    QCOMPARE(js(QStringLiteral("[VelmoRuntime.isOnline(), VelmoRuntime.isBookShelf(), VelmoRuntime.isLoggedIn()].join()"))
                 .toString(),
             QStringLiteral("true,true,false"));
    // Shows that the harness's channel object is reachable in the page as qWebChannel.
    QCOMPARE(js(QStringLiteral("qWebChannel.myProperty")).toString(), QStringLiteral("world"));
}

void TestProductRuntime::callsBeforeTheChannelAreDelivered()
{
    // The page's first line already called isStandalone, which answered false.
    QVERIFY(open(QStringLiteral("early.html")));
    QCOMPARE(js(QStringLiteral("window.early")).toBool(), false);
    // getUserNumber registered on the first line is answered once the settings arrive.
    QCOMPARE(js(QStringLiteral("window.firstNumber")).toString(), QStringLiteral("U1"));
    // The expected calls follow the order of early.html's script: handleLink becomes
    // requestOpenUrl, print becomes "print1 <p>x</p>", and exit becomes requestExit.
    const QStringList early{QStringLiteral("requestOpenUrl https://example.org/a"), QStringLiteral("print1 <p>x</p>"),
                            QStringLiteral("requestExit")};
    // Waits for all three before comparing, so the comparison does not race the delivery.
    QVERIFY(until([&] { return calls().size() >= 3; }));
    QCOMPARE(calls(), early);
    QVERIFY(consoleLines().contains(QStringLiteral("DocumentReady. Injecting login handling")));
    QVERIFY(consoleLines().contains(QStringLiteral("Handle Click URL https://example.org/a")));

    // Once connected, calls go straight out.
    js(QStringLiteral("VelmoRuntime.login(function () {}, function () {})"));
    // Coming after the three queued calls, the login request must be the fourth entry, at index 3.
    QVERIFY(until([&] { return calls().value(3) == QLatin1String("requestLogin"); }));
}

void TestProductRuntime::storage()
{
    // The customer number is empty, and keys are built from the user number: "note" is stored as
    // Velmo_U1@@@P@@@S@@@note.
    QVERIFY(open(QStringLiteral("app.html"), {}, QString()));
    js(QStringLiteral("localStorage.clear();"
                      "window.store = VelmoRuntime.storage().forProduct('P').dataStore('S');"
                      "window.got = {};"
                      "window.read = function (k) { store.get(k, function (v) { got[k] = v; }); };"));
    // Provider, storage and data store are made once and then reused.
    QCOMPARE(js(QStringLiteral("VelmoRuntime.storage() === VelmoRuntime.storage()"
                               " && VelmoRuntime.storage().forProduct('P') === VelmoRuntime.storage().forProduct('P')"
                               " && store === VelmoRuntime.storage().forProduct('P').dataStore('S')"))
                 .toBool(),
             true);

    // Setting "gone" to null leaves no entry. "broken" is invalid JSON, "missing" was never set,
    // and "elsewhere" belongs to another data store.
    js(QStringLiteral("store.set('note', {text: 'Seite 12'}, function (ok) { window.saved = ok; });"
                      "store.set('gone', 5); store.set('gone', null);"
                      "localStorage.setItem('Velmo_U1@@@P@@@S@@@broken', '{nicht json');"
                      "VelmoRuntime.storage().forProduct('P').dataStore('other').set('elsewhere', 1);"
                      "read('note'); read('gone'); read('broken'); read('missing'); window.readAt = Date.now();"));
    // The set callback reports true; the entry is stored as JSON text under the prefixed key.
    QCOMPARE(js(QStringLiteral("window.saved")).toBool(), true);
    QCOMPARE(js(QStringLiteral("localStorage.getItem('Velmo_U1@@@P@@@S@@@note')")).toString(),
             QStringLiteral(R"({"text":"Seite 12"})"));
    // Reads answer later, never at once.
    QCOMPARE(js(QStringLiteral("Object.keys(got).length")).toInt(), 0);
    QVERIFY(waitFor(QStringLiteral("Object.keys(got).length === 4")));
    // At least 90 ms pass between the reads and the moment all four answers are in.
    QVERIFY(js(QStringLiteral("Date.now() - readAt")).toInt() >= 90);
    // Gone, broken and missing entries all read as null, not as an error.
    QCOMPARE(js(QStringLiteral("JSON.stringify(got)")).toString(),
             QStringLiteral(R"({"note":{"text":"Seite 12"},"gone":null,"broken":null,"missing":null})"));
    // Sorted because the order of keys is not fixed. "broken" is listed even though it cannot be
    // parsed; "gone" and "elsewhere" are not.
    QCOMPARE(js(QStringLiteral("var k; store.keys(function (v) { k = v; }); JSON.stringify(k.sort())")).toString(),
             QStringLiteral(R"(["broken","note"])"));
}

void TestProductRuntime::olderEntriesMoveOnFirstRead()
{
    // Customer number K1 differs from the user number U1: data kept under K1 moves.
    QVERIFY(open(QStringLiteral("app.html")));
    // "note" exists only under K1. "both" exists under K1 ("alt") and under U1 ("neu").
    js(QStringLiteral("localStorage.clear();"
                      "localStorage.setItem('Velmo_K1@@@P@@@S@@@note', JSON.stringify('alt'));"
                      "localStorage.setItem('Velmo_K1@@@P@@@S@@@both', JSON.stringify('alt'));"
                      "localStorage.setItem('Velmo_U1@@@P@@@S@@@both', JSON.stringify('neu'));"
                      "window.store = VelmoRuntime.storage().forProduct('P').dataStore('S');"
                      "window.got = {}; store.get('note', function (v) { got.note = v; });"
                      "store.get('both', function (v) { got.both = v; });"));
    QVERIFY(waitFor(QStringLiteral("Object.keys(got).length === 2")));
    // "note" moves to the U1 prefix. For "both", the U1 value wins.
    QCOMPARE(js(QStringLiteral("JSON.stringify(got)")).toString(), QStringLiteral(R"({"note":"alt","both":"neu"})"));
    // Both K1 entries are gone afterwards, including the K1 "both" that was not copied.
    QCOMPARE(js(QStringLiteral("Object.keys(localStorage).sort().join()")).toString(),
             QStringLiteral("Velmo_U1@@@P@@@S@@@both,Velmo_U1@@@P@@@S@@@note"));
    // Only the moved entry is logged, with its old key followed by its new key.
    QCOMPARE(consoleLines().filter(QStringLiteral("Transfered legacy data")),
             QStringList{QStringLiteral("Transfered legacy data Velmo_K1@@@P@@@S@@@note Velmo_U1@@@P@@@S@@@note")});

    // keys() also finds what is still under the older prefix, once.
    js(QStringLiteral("localStorage.setItem('Velmo_K1@@@P@@@S@@@old', '1');"
                      "localStorage.setItem('Velmo_K1@@@P@@@S@@@note', '2');"));
    // Keys newly written under K1 show up as well: "old" is new, "note" appears only once.
    QCOMPARE(js(QStringLiteral("var k; store.keys(function (v) { k = v; }); JSON.stringify(k.sort())")).toString(),
             QStringLiteral(R"(["both","note","old"])"));
}

void TestProductRuntime::annotationLoginResults()
{
    QVERIFY(open(QStringLiteral("app.html")));
    // The success callback receives an object with userSSO and userId; the error callback receives
    // code and message.
    js(QStringLiteral("window.outcome = [];"
                      "VelmoRuntime.login(function (d) { outcome.push('ok ' + d.userSSO + ' ' + d.userId); },"
                      "                   function (e) { outcome.push('error ' + e.code + ' ' + e.message); });"));
    QVERIFY(until([&] { return calls().contains(QStringLiteral("requestLogin")); }));

    // The harness exposes the channel host object, whose answers the test calls directly.
    QObject *host = m_harness->property("host").value<QObject *>();
    // The arguments are the SSO id and the annotation user id; they come back as userSSO and
    // userId.
    QVERIFY(QMetaObject::invokeMethod(host, "loginSuccess", Q_ARG(QString, QStringLiteral("sso-7")),
                                      Q_ARG(QString, QStringLiteral("anno-7"))));
    QVERIFY(waitFor(QStringLiteral("outcome.length === 1")));
    QCOMPARE(js(QStringLiteral("JSON.stringify([VelmoRuntime.isLoggedIn(), VelmoRuntime.getUserSsoData()])")).toString(),
             QStringLiteral(R"([true,{"userSSO":"sso-7","userId":"anno-7"}])"));

    // The same single login call gets a second answer, so its callbacks are still registered after
    // the first success.
    QVERIFY(QMetaObject::invokeMethod(host, "loginError", Q_ARG(int, 17), Q_ARG(QString, QStringLiteral("ungültig"))));
    QVERIFY(waitFor(QStringLiteral("outcome.length === 2")));
    QCOMPARE(js(QStringLiteral("outcome.join('|')")).toString(), QStringLiteral("ok sso-7 anno-7|error 17 ungültig"));
    // A failed login forgets who the user is.
    QCOMPARE(js(QStringLiteral("JSON.stringify([VelmoRuntime.isLoggedIn(), VelmoRuntime.getUserSsoData(),"
                               " VelmoRuntime.m_userNumber, VelmoRuntime.m_isTeacher])"))
                 .toString(),
             QStringLiteral(R"([false,{"userSSO":"","userId":""},"",false])"));
    // The log line joins code and message with spaces.
    QVERIFY(consoleLines().contains(QStringLiteral("VelmoRuntime loginError received: 17 ungültig")));
}

void TestProductRuntime::accessTokenArrivesUnchanged_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("status");

    // The tokens hold characters that would end or break a script literal if inlined as they are.
    QTest::newRow("plain") << "eyJhbGciOi.abc-_" << "200 OK";
    QTest::newRow("quotes and backslashes") << R"(a"b'c\"d\\e)" << "200 OK";
    QTest::newRow("line breaks and script end") << "a\nb\r\nc</script><script>alert(1)</script>\u2028\u2029" << "200 OK";
    // The status itself carries quotes and a semicolon.
    QTest::newRow("error text as status") << "Token \"abgelaufen\"" << "invalid_grant\"; x=\"";
    // An empty token with status "404" must also arrive as is.
    QTest::newRow("empty, offline") << "" << "404";
}

void TestProductRuntime::accessTokenArrivesUnchanged()
{
    QFETCH(QString, token);
    QFETCH(QString, status);

    QVERIFY(open(QStringLiteral("app.html")));
    js(QStringLiteral("window.answers = []; VelmoRuntime.getUserAccessToken(function (t, s) { answers.push([t, s]); });"));
    QVERIFY(until([&] { return calls().contains(QStringLiteral("requestVelmoRuntimeAccessToken")); }));
    // The line the page of product 100 runs when the login hands over a token.
    ProductPageHost host;
    host.setDuaId(QStringLiteral("100"));
    js(host.accessTokenScript(token, status));
    QVERIFY(waitFor(QStringLiteral("answers.length === 1")));
    QCOMPARE(js(QStringLiteral("answers[0][0]")).toString(), token);
    QCOMPARE(js(QStringLiteral("answers[0][1]")).toString(), status);
    // The log line ends with the status, not the token.
    QVERIFY(consoleLines().contains(QStringLiteral("Passing AccessToken to Product ") + status));
}

void TestProductRuntime::trackingStubOnlyLogs()
{
    // The original tracking script would set window.tracked.
    QFile tracking(m_folder + QStringLiteral("/js/emos2.js"));
    QVERIFY(tracking.open(QIODevice::WriteOnly));
    tracking.write("window.emosCustomEvent = function () { window.tracked = true; };");
    tracking.close();
    // replaceIn reports one replaced file in the product folder.
    QCOMPARE(VelmoApp::TrackingScript::replaceIn(m_folder), 1);

    QVERIFY(open(QStringLiteral("tracked.html")));
    // emos_submitFormData is not defined in the written file, yet calling it works.
    js(QStringLiteral("emosCustomEvent({a: 1}); emos_submitFormData();"));
    QVERIFY(until([&] { return consoleLines().contains(QStringLiteral("disabled: emosCustomEvent")); }));
    QVERIFY(consoleLines().contains(QStringLiteral("disabled: emos_submitFormData")));
    // window.tracked stays undefined, so the original function body never ran.
    QCOMPARE(js(QStringLiteral("window.tracked === undefined")).toBool(), true);
}

void TestProductRuntime::framesUseTheTopChannel()
{
    // The engine has no channel transport in sub-frames; the runtime there still reaches
    // the host.
    writePage(QStringLiteral("framed.html"), "<iframe id='inner' src='app.html'></iframe>");
    QVERIFY(open(QStringLiteral("framed.html")));
    const QString inner = QStringLiteral("document.getElementById('inner').contentWindow");
    // Waits until the frame's own runtime has its settings and a qWebChannel.
    QVERIFY(waitFor(inner + QStringLiteral(".VelmoRuntime.m_serviceID === '100' && !!") + inner
                    + QStringLiteral(".qWebChannel")));
    js(inner + QStringLiteral(".VelmoRuntime.exit()"));
    // An exit from inside the frame is recorded by the same harness as calls from the top page.
    QVERIFY(until([&] { return calls().contains(QStringLiteral("requestExit")); }));
}

int main(int argc, char *argv[])
{
    // Registered before the engine and the application exist; every address open() builds uses
    // this scheme.
    VelmoApp::ProductScheme::registerScheme();
    // QtWebEngine::initialize has to run before the QGuiApplication is created.
    QtWebEngine::initialize();
    QGuiApplication app(argc, argv);
    TestProductRuntime test;
    // Passing argc and argv lets the command line pick tests and output options.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productruntime.moc"
