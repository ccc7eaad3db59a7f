/*
 * Tests ErrorHandler, which looks up a (source id, error) pair in registered message tables, logs
 * the hit, fills the code into the tag and re-emits it through its error signal. The signal
 * carries id, error, code, message and tag. init gives each test function and data row a new
 * handler, and cleanup destroys it. The static instance() and addSource act on whichever handler
 * is alive, so every source is registered after init. Tests drive handle and handleCode directly,
 * through a connected signal, and from QML. They check return values, the expected log lines and
 * the arguments caught by a QSignalSpy.
 */
#include "errorcatalogue.h"
#include "errorhandler.h"
#include "qmlregistration.h"
#include "startup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using VelmoApp::ErrorHandler;
namespace ErrorCatalogue = VelmoApp::ErrorCatalogue;

namespace {

// A component that reports through its own signal, as the product manager does.
class Reporter : public QObject
{
    Q_OBJECT
signals:
    // Same (int, int, int) parameters as ErrorHandler::handle, so this signal can be connected
    // straight to that slot in signalConnectionAndHandleCode.
    void error(int source, int error, int code);
};

// Builds a source whose table holds one entry: error maps to the pair (message, tag). A %1 in the
// tag is later replaced by the reported code. Tests add more entries by inserting into messages
// before registering.
ErrorHandler::Source makeSource(int id, const QString &name, int error, const QString &message, const QString &tag)
{
    ErrorHandler::Source source;
    source.id = id;
    source.name = name;
    source.messages.insert(error, {message, tag});
    return source;
}

} // namespace

class TestErrorHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addSourceWithoutHandlerFails();
    void instanceFollowsLifetime();
    void unknownIdIsDropped();
    void unregisteredOrEmptyMessageIsDropped();
    void tagTakesCode_data();
    void tagTakesCode();
    void idZeroIsRefused();
    void registeringAgainReplacesTable();
    void signalConnectionAndHandleCode();
    void sourceIdsAreUniqueAndNonZero();
    void catalogueEntries_data();
    void catalogueEntries();
    void qmlSingleton();

private:
    // While this handler lives, ErrorHandler::instance() returns it; resetting it makes instance()
    // null again, as instanceFollowsLifetime checks.
    std::unique_ptr<ErrorHandler> m_handler;
};

void TestErrorHandler::init()
{
    // A fresh handler each time, so no table registered by one test or data row is seen by the
    // next.
    m_handler = std::make_unique<ErrorHandler>();
}

void TestErrorHandler::cleanup()
{
    m_handler.reset();
}

void TestErrorHandler::addSourceWithoutHandlerFails()
{
    // Destroy the fixture's handler first, so addSource has no instance to register with.
    m_handler.reset();
    QVERIFY(!ErrorHandler::instance());
    QTest::ignoreMessage(QtCriticalMsg, "ErrorHandler no instance available, couldn't add source");
    // Refused with the critical log expected above, and the return value is false.
    QVERIFY(!ErrorHandler::addSource(makeSource(7, QStringLiteral("X"), 1, QStringLiteral("m"), QStringLiteral("X/Y: %1"))));

    // A handler created afterwards does not know the refused source.
    ErrorHandler later;
    QSignalSpy spy(&later, &ErrorHandler::error);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ErrorHandler unknown id:")));
    // The handler created afterwards never received id 7: it warns "unknown id", returns false and
    // emits nothing.
    QVERIFY(!later.handle(7, 1, 0));
    QCOMPARE(spy.count(), 0);
}

void TestErrorHandler::instanceFollowsLifetime()
{
    QCOMPARE(ErrorHandler::instance(), m_handler.get());
    m_handler.reset();
    QCOMPARE(ErrorHandler::instance(), nullptr);
}

void TestErrorHandler::unknownIdIsDropped()
{
    QVERIFY(ErrorHandler::addSource(makeSource(11, QStringLiteral("A"), 1, QStringLiteral("m"), QStringLiteral("A/B: %1"))));
    QSignalSpy spy(m_handler.get(), &ErrorHandler::error);
    // The warning ends its second line with the unknown id, here 12; a registered id 11 does not
    // match.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ErrorHandler unknown id:\n\t.*12$")));
    QVERIFY(!m_handler->handle(12, 1, 0));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ErrorHandler unknown id:")));
    // handleCode follows the same lookup and refuses the unknown id the same way.
    QVERIFY(!m_handler->handleCode(12, 1, 0));
    QCOMPARE(spy.count(), 0);
}

void TestErrorHandler::unregisteredOrEmptyMessageIsDropped()
{
    ErrorHandler::Source source = makeSource(21, QStringLiteral("Comp"), 1, QStringLiteral("m"), QStringLiteral("C/X: %1"));
    // Error 2 has a tag but an empty message; the handler drops it just like an error that has no
    // entry.
    source.messages.insert(2, {QString(), QStringLiteral("C/E: %1")});
    QVERIFY(ErrorHandler::addSource(source));
    QSignalSpy spy(m_handler.get(), &ErrorHandler::error);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^ErrorHandler no message for error:\n\t.*Comp.*\n\t.*3 5$")));
    QVERIFY(!m_handler->handle(21, 3, 5));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ErrorHandler no message for error:")));
    QVERIFY(!m_handler->handle(21, 2, 5));
    QCOMPARE(spy.count(), 0);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ErrorHandler received error:")));
    // Error 1 has a message, so it is logged as critical, returns true and emits exactly once.
    QVERIFY(m_handler->handle(21, 1, 5));
    QCOMPARE(spy.count(), 1);
}

void TestErrorHandler::tagTakesCode_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("code") << QStringLiteral("DM/N: %1") << 1 << QStringLiteral("DM/N: 1");
    QTest::newRow("zero") << QStringLiteral("DM/N: %1") << 0 << QStringLiteral("DM/N: 0");
    QTest::newRow("negative") << QStringLiteral("DDM/E: %1") << -3 << QStringLiteral("DDM/E: -3");
    // Only %1 is filled in: a tag without it, or with %2 alone, comes through unchanged, and a
    // null tag stays null.
    QTest::newRow("no marker") << QStringLiteral("FIX/ED") << 42 << QStringLiteral("FIX/ED");
    QTest::newRow("no marker, other percent") << QStringLiteral("P/C: %2") << 42 << QStringLiteral("P/C: %2");
    QTest::newRow("empty tag") << QString() << 9 << QString();
}

void TestErrorHandler::tagTakesCode()
{
    QFETCH(QString, tag);
    QFETCH(int, code);
    QFETCH(QString, expected);

    // newSourceId never returns 0, which addSource would refuse, so every row's source is
    // accepted.
    const int id = ErrorHandler::newSourceId();
    QVERIFY(ErrorHandler::addSource(makeSource(id, QStringLiteral("T"), 4, QStringLiteral("Text"), tag)));
    QSignalSpy spy(m_handler.get(), &ErrorHandler::error);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ErrorHandler received error:")));
    QVERIFY(m_handler->handle(id, 4, code));

    QCOMPARE(spy.count(), 1);
    // Argument order of ErrorHandler::error: source id, error, code, message, tag.
    const QList<QVariant> args = spy.takeFirst();
    QCOMPARE(args.at(0).toInt(), id);
    QCOMPARE(args.at(1).toInt(), 4);
    QCOMPARE(args.at(2).toInt(), code);
    QCOMPARE(args.at(3).toString(), QStringLiteral("Text"));
    QCOMPARE(args.at(4).toString(), expected);
}

void TestErrorHandler::idZeroIsRefused()
{
    QVERIFY(ErrorHandler::addSource(makeSource(31, QStringLiteral("Kept"), 1, QStringLiteral("kept"), QStringLiteral("K/K: %1"))));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused source")));
    // Id 0 is refused with a warning, and the table already held for id 31 stays intact.
    QVERIFY(!ErrorHandler::addSource(makeSource(0, QStringLiteral("Zero"), 1, QStringLiteral("zero"), QStringLiteral("Z/Z: %1"))));

    QSignalSpy spy(m_handler.get(), &ErrorHandler::error);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ErrorHandler unknown id:")));
    // Since the zero-id source was never stored, id 0 is then reported as unknown.
    QVERIFY(!m_handler->handle(0, 1, 0));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ErrorHandler received error:")));
    QVERIFY(m_handler->handle(31, 1, 0));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(3).toString(), QStringLiteral("kept"));
}

void TestErrorHandler::registeringAgainReplacesTable()
{
    ErrorHandler::Source first = makeSource(41, QStringLiteral("First"), 1, QStringLiteral("one"), QStringLiteral("F/A: %1"));
    first.messages.insert(2, {QStringLiteral("two"), QStringLiteral("F/B: %1")});
    QVERIFY(ErrorHandler::addSource(first));
    // Registering id 41 again replaces the whole table, not merging entries, and the source name
    // becomes "Second".
    QVERIFY(ErrorHandler::addSource(makeSource(41, QStringLiteral("Second"), 1, QStringLiteral("uno"), QStringLiteral("S/A: %1"))));

    QSignalSpy spy(m_handler.get(), &ErrorHandler::error);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ErrorHandler received error:")));
    QVERIFY(m_handler->handle(41, 1, 3));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(3).toString(), QStringLiteral("uno"));
    // The new tag "S/A: %1" with code 3 gives "S/A: 3".
    QCOMPARE(spy.at(0).at(4).toString(), QStringLiteral("S/A: 3"));

    // Error 2 belonged only to the replaced table.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("(?s)^ErrorHandler no message for error:.*Second")));
    QVERIFY(!m_handler->handle(41, 2, 3));
    QCOMPARE(spy.count(), 1);
}

void TestErrorHandler::signalConnectionAndHandleCode()
{
    Reporter reporter;
    const int id = ErrorHandler::newSourceId();
    // The catalogue's DuaManager table under a fresh id; its error 2 has the tag "DM/N: %1", as
    // the checks below show.
    QVERIFY(ErrorHandler::addSource(ErrorCatalogue::duaManager(id)));
    // handle runs as a slot here, so the handler can see the sending object.
    connect(&reporter, &Reporter::error, m_handler.get(), &ErrorHandler::handle);
    QSignalSpy spy(m_handler.get(), &ErrorHandler::error);

    // The log names the reporting object and, for handleCode, the source name.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^ErrorHandler received error:\n\t Reporter\\(0x[0-9a-f]+\\) \u2014 2 997 \n\t")));
    emit reporter.error(id, 2, 997);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(4).toString(), QStringLiteral("DM/N: 997"));

    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^ErrorHandler received error:\n\t QObject\\(0x0\\) DuaManager \n\t 2 1 \n\t")));
    QVERIFY(m_handler->handleCode(id, 2, 1));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(4).toString(), QStringLiteral("DM/N: 1"));
}

void TestErrorHandler::sourceIdsAreUniqueAndNonZero()
{
    QSet<int> ids;
    // A thousand draws, none of them 0 and none repeated.
    for (int i = 0; i < 1000; ++i) {
        const int id = ErrorHandler::newSourceId();
        QVERIFY(id != 0);
        QVERIFY(!ids.contains(id));
        ids.insert(id);
    }
}

void TestErrorHandler::catalogueEntries_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tag");

    // The user texts as the support staff know them; written out, not taken from the catalogue.
    const QString unknown = QStringLiteral("Ein unbekannter Fehler ist aufgetreten.");
    // Several errors share one text; for example, DuaManager errors 1, 4, 6 and 8 all use this
    // message, differing only in the tag.
    const QString relogin = QStringLiteral("Eine Aktualisierung Ihrer Produkte erfordert ein erneutes Einloggen.");
    const QString maintenance = QStringLiteral(
        "Aufgrund von Wartungsarbeiten ist derzeit keine Kommunikation mit unseren Servern möglich. "
        "Bitte versuchen Sie es zu einem späteren Zeitpunkt noch einmal.");
    const QString network = QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!");
    const QString download = QStringLiteral(
        "Bei einem oder mehreren Ihrer Produkten ist ein Fehler beim Download aufgetreten. "
        "Bitte versuchen Sie es später erneut, oder kontaktieren Sie den Kundenservice.");
    const QString oauth = QStringLiteral("OAuthLogin");
    const QString dm = QStringLiteral("DuaManager");
    const QString ddm = QStringLiteral("DuaDownloadManager");

    QTest::newRow("OA 64") << oauth << 64 << 2 << unknown << QStringLiteral("OA/SU: 2");
    QTest::newRow("OA 65") << oauth << 65 << 2 << QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung.")
                           << QStringLiteral("OA/LFT: 2");
    QTest::newRow("OA 66") << oauth << 66 << 0
                           << QStringLiteral("Anmeldung nicht möglich.<br>Bitte überprüfen Sie Ihre Internetverbindung.")
                           << QStringLiteral("OA/L: 0");
    QTest::newRow("OA 68") << oauth << 68 << 3 << unknown << QStringLiteral("OA/HS: 3");

    QTest::newRow("DM 0") << dm << 0 << 5 << unknown << QStringLiteral("DM/?: 5");
    QTest::newRow("DM 1") << dm << 1 << 5 << relogin << QStringLiteral("DM/U: 5");
    // The three DM 2 rows show one message whose code appears only in the tag: 0, 1 and 997.
    QTest::newRow("DM 2 missing store") << dm << 2 << 0 << network << QStringLiteral("DM/N: 0");
    QTest::newRow("DM 2 empty store") << dm << 2 << 1 << network << QStringLiteral("DM/N: 1");
    QTest::newRow("DM 2 refresh offline") << dm << 2 << 997 << network << QStringLiteral("DM/N: 997");
    QTest::newRow("DM 3") << dm << 3 << 5 << maintenance << QStringLiteral("DM/L: 5");
    QTest::newRow("DM 4") << dm << 4 << 5 << relogin << QStringLiteral("DM/L: 5");
    QTest::newRow("DM 5") << dm << 5 << 5 << maintenance << QStringLiteral("DM/MP: 5");
    QTest::newRow("DM 6") << dm << 6 << 5 << relogin << QStringLiteral("DM/MP: 5");
    QTest::newRow("DM 7") << dm << 7 << 5 << maintenance << QStringLiteral("DM/MS: 5");
    QTest::newRow("DM 8") << dm << 8 << 5 << relogin << QStringLiteral("DM/MS: 5");

    // DuaDownloadManager errors 0 to 3 share the download text; only error 4 has its own.
    QTest::newRow("DDM 0") << ddm << 0 << 0 << download << QStringLiteral("DDM/?: 0");
    QTest::newRow("DDM 1") << ddm << 1 << 1 << download << QStringLiteral("DDM/U: 1");
    QTest::newRow("DDM 2") << ddm << 2 << 404 << download << QStringLiteral("DDM/D: 404");
    QTest::newRow("DDM 3") << ddm << 3 << 7 << download << QStringLiteral("DDM/E: 7");
    QTest::newRow("DDM 4") << ddm << 4 << 2 << QStringLiteral("Nicht genug Speicher!") << QStringLiteral("DDM/S: 2");
}

void TestErrorHandler::catalogueEntries()
{
    QFETCH(QString, source);
    QFETCH(int, error);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, tag);

    // Registered anew in every row, because each row runs against a handler freshly made by init.
    const int oauthId = ErrorHandler::newSourceId();
    const int dmId = ErrorHandler::newSourceId();
    const int ddmId = ErrorHandler::newSourceId();
    QVERIFY(ErrorHandler::addSource(ErrorCatalogue::oauthLogin(oauthId)));
    QVERIFY(ErrorHandler::addSource(ErrorCatalogue::duaManager(dmId)));
    QVERIFY(ErrorHandler::addSource(ErrorCatalogue::duaDownloadManager(ddmId)));
    // Pins the table sizes to the rows above: 4 OAuthLogin entries (64, 65, 66, 68), 9 DuaManager
    // entries (0 to 8) and 5 DuaDownloadManager entries (0 to 4).
    QCOMPARE(ErrorCatalogue::oauthLogin(oauthId).messages.size(), 4);
    QCOMPARE(ErrorCatalogue::duaManager(dmId).messages.size(), 9);
    QCOMPARE(ErrorCatalogue::duaDownloadManager(ddmId).messages.size(), 5);

    // Maps the row's source name to the id it was registered under; any other name falls to ddmId.
    const int id = source == QLatin1String("OAuthLogin") ? oauthId : source == QLatin1String("DuaManager") ? dmId : ddmId;
    QSignalSpy spy(m_handler.get(), &ErrorHandler::error);
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^ErrorHandler received error:\n\t.*%1").arg(source)));
    QVERIFY(m_handler->handleCode(id, error, code));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(3).toString(), message);
    QCOMPARE(spy.at(0).at(4).toString(), tag);
    // Tags are capitals, a slash, one to four characters, ": " and the code.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Z]+/[A-Za-z?]{1,4}: -?\\d+$")).match(tag).hasMatch());
}

void TestErrorHandler::qmlSingleton()
{
    VelmoApp::GlobalObjects globals;
    // The ErrorHandler singleton that QML sees is the test's own handler, so the QML call reaches
    // the table registered below.
    globals.errorHandler = m_handler.get();
    VelmoApp::registerSingletonModules(globals);

    const int id = ErrorHandler::newSourceId();
    QVERIFY(ErrorHandler::addSource(ErrorCatalogue::duaDownloadManager(id)));

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The QML object forwards report to ErrorHandler.handle and stores tag and code from onError.
    // lastCode starts at -1, so a missing signal would show.
    component.setData(R"(
        import QtQml 2.15
        import de.quandel.Mobile.ErrorHandler 1.0
        QtObject {
            property string lastTag
            property int lastCode: -1
            property var watcher: Connections {
                target: ErrorHandler
                function onError(id, error, code, message, tag) { lastTag = tag; lastCode = code }
            }
            function report(id, error, code) { return ErrorHandler.handle(id, error, code) }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    // If creation fails, for example because the module is not registered, the component's error
    // text becomes the failure message.
    QVERIFY2(root, qPrintable(component.errorString()));

    QVariant result;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ErrorHandler received error:")));
    // Arguments and result pass as QVariant because the QML function is untyped; result holds
    // handle's bool.
    QVERIFY(QMetaObject::invokeMethod(root.get(), "report", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, id),
                                      Q_ARG(QVariant, 1), Q_ARG(QVariant, 1)));
    QCOMPARE(result.toBool(), true);
    // DuaDownloadManager error 1 with code 1 yields "DDM/U: 1", and the same code reaches
    // lastCode.
    QCOMPARE(root->property("lastTag").toString(), QStringLiteral("DDM/U: 1"));
    QCOMPARE(root->property("lastCode").toInt(), 1);
}

QTEST_MAIN(TestErrorHandler)
#include "tst_errorhandler.moc"
