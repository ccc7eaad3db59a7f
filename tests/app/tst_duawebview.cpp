/*
 * Checks the QML-facing properties and signals of DuaWebView. The table-driven writers test
 * separates properties that emit only on a change from user-data properties that emit
 * userDataChanged on every write. A PropertyReader confirms that a slot reached by the signal
 * already reads the new value. Further tests cover application list comparison, the url and html
 * properties staying empty, open(), closing, asset URLs, reading the runtime file and the order of
 * geometry updates.
 */
#include "runtime/duawebview.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

using VelmoApp::DuaWebView;

namespace {

// Overrides updateGeometry to count its calls and to record, at each call, whether widthChanged
// had not yet arrived.
class RecordingView : public DuaWebView
{
    Q_OBJECT
public:
    int geometryUpdates = 0;
    bool widthSignalSeen = false;
    bool updatedBeforeWidthSignal = false;

    void updateGeometry() override
    {
        ++geometryUpdates;
        updatedBeforeWidthSignal = !widthSignalSeen;
    }
};

// Reads a property of the item whenever a signal it is connected to arrives.
class PropertyReader : public QObject
{
    Q_OBJECT
public:
    // Keeps a plain pointer to the item, which must outlive the reader.
    PropertyReader(QObject *item, const QByteArray &property)
        : m_item(item)
        , m_property(property)
    {
    }
    QVariantList values;

public slots:
    // Appends the value current when the signal arrives, so each write leaves its own entry.
    void read() { values << m_item->property(m_property); }

private:
    QObject *m_item;
    QByteArray m_property;
};

} // namespace

class TestDuaWebView : public QObject
{
    Q_OBJECT
private slots:
    void writers_data();
    void writers();
    void applicationList();
    void urlAndHtmlStayEmpty();
    void openShowsTheItem();
    void requestCloseEmitsClosed();
    void assetUrl_data();
    void assetUrl();
    void runtimeText();
    void geometryChangeUpdatesFirst();
};

void TestDuaWebView::writers_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("emissionsForTwoWrites");

    // Identity values compare; the user's data is passed on at every write.
    QTest::newRow("baseUrl") << QByteArray("baseUrl") << QVariant(QUrl(QStringLiteral("file:///duas/1")))
                             << QByteArray("baseUrlChanged(QUrl)") << 1;
    QTest::newRow("online") << QByteArray("online") << QVariant(true) << QByteArray("onlineChanged(bool)") << 1;
    QTest::newRow("userId") << QByteArray("userId") << QVariant(QStringLiteral("4711"))
                            << QByteArray("userIdChanged(QString)") << 1;
    QTest::newRow("duaId") << QByteArray("duaId") << QVariant(QStringLiteral("123"))
                           << QByteArray("duaIdChanged(QString)") << 1;
    // User-data properties share userDataChanged() and emit it at both identical writes, hence 2.
    QTest::newRow("userNumber") << QByteArray("userNumber") << QVariant(QStringLiteral("u-1"))
                                << QByteArray("userDataChanged()") << 2;
    QTest::newRow("isTeacher") << QByteArray("isTeacher") << QVariant(true) << QByteArray("userDataChanged()") << 2;
    QTest::newRow("shareUrl") << QByteArray("shareUrl") << QVariant(QStringLiteral("https://bridge/123/"))
                              << QByteArray("userDataChanged()") << 2;
    QTest::newRow("serviceID") << QByteArray("serviceID") << QVariant(QStringLiteral("123"))
                               << QByteArray("userDataChanged()") << 2;
}

void TestDuaWebView::writers()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, signal);
    QFETCH(int, emissionsForTwoWrites);

    DuaWebView view;
    // Prefixing QSIGNAL_CODE builds the same string that SIGNAL() would, so the signature from the
    // data table can be spied on and connected at run time.
    QSignalSpy spy(&view, QByteArray(QByteArray::number(QSIGNAL_CODE) + signal).constData());
    QVERIFY(spy.isValid());
    // A binding that reads the property when the signal comes sees the new value.
    PropertyReader reader(&view, property);
    QVERIFY(connect(&view, QByteArray(QByteArray::number(QSIGNAL_CODE) + signal).constData(), &reader, SLOT(read())));
    QVERIFY(view.setProperty(property, value));
    // The second, identical write is what separates emit-on-change properties (1) from
    // always-emitting ones (2).
    QVERIFY(view.setProperty(property, value));
    QCOMPARE(view.property(property), value);
    QCOMPARE(spy.count(), emissionsForTwoWrites);
    QCOMPARE(reader.values.size(), emissionsForTwoWrites);
    // Each read from the slot sees the written value, so the property is stored before the signal
    // goes out.
    for (const QVariant &seen : qAsConst(reader.values))
        QCOMPARE(seen, value);
}

void TestDuaWebView::applicationList()
{
    DuaWebView view;
    QSignalSpy spy(&view, &DuaWebView::applicationListChanged);
    // Order counts: {7, 3, 9} differs from {3, 7, 9} and emits, while an identical list does not.
    view.setApplicationList({3, 7, 9});
    QCOMPARE(spy.count(), 1);
    view.setApplicationList({3, 7, 9});
    QCOMPARE(spy.count(), 1);
    view.setApplicationList({7, 3, 9});
    QCOMPARE(spy.count(), 2);
    view.setApplicationList({7, 3});
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.last().at(0).value<QList<int>>(), (QList<int>{7, 3}));
    QCOMPARE(view.applicationList(), (QList<int>{7, 3}));
}

void TestDuaWebView::urlAndHtmlStayEmpty()
{
    DuaWebView view;
    QSignalSpy urlSpy(&view, &DuaWebView::urlChanged);
    QSignalSpy htmlSpy(&view, &DuaWebView::htmlChanged);
    // Writing url and html through setProperty leaves both empty and emits neither change signal.
    view.setProperty("url", QUrl(QStringLiteral("file:///duas/1/app.html")));
    view.setProperty("html", QStringLiteral("<p>x</p>"));
    QVERIFY(view.url().isEmpty());
    QVERIFY(view.html().isEmpty());
    QCOMPARE(urlSpy.count() + htmlSpy.count(), 0);
}

void TestDuaWebView::openShowsTheItem()
{
    DuaWebView view;
    view.setVisible(false);
    // open() makes the item visible but still does not expose the URL through url().
    view.open(QUrl(QStringLiteral("file:///duas/1/app.html")));
    QVERIFY(view.isVisible());
    QVERIFY(view.url().isEmpty());
}

void TestDuaWebView::requestCloseEmitsClosed()
{
    DuaWebView view;
    QSignalSpy closed(&view, &DuaWebView::closed);
    view.close(); // reaches the native view only
    QCOMPARE(closed.count(), 0);
    // Only requestClose() emits closed, and it emits exactly once.
    view.requestClose();
    QCOMPARE(closed.count(), 1);
}

void TestDuaWebView::assetUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expectedSuffix");

    // An empty path yields the asset folder itself. A relative path gains one leading slash and an
    // absolute one keeps its own, so no double slash appears.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("leading slash") << QStringLiteral("/help/index.html") << QStringLiteral("/help/index.html");
    QTest::newRow("no leading slash") << QStringLiteral("help/index.html") << QStringLiteral("/help/index.html");
}

void TestDuaWebView::assetUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, expectedSuffix);

    DuaWebView view;
    const QUrl folder = view.assetUrl();
    QVERIFY(folder.isLocalFile());
    // The folder URL has no trailing slash, which lets the expected suffix be appended as it is.
    QVERIFY(!folder.toLocalFile().endsWith(QLatin1Char('/')));
    const QUrl url = view.assetUrl(path);
    QCOMPARE(url, QUrl::fromLocalFile(folder.toLocalFile() + expectedSuffix));
    // getAssetChachePath returns the same URL as assetUrl for each path.
    QCOMPARE(view.getAssetChachePath(path), url);
}

void TestDuaWebView::runtimeText()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // Non-ASCII text is written as UTF-8 and must come back unchanged.
    file.write(QStringLiteral("window.VelmoRuntime = 'Grüße';").toUtf8());
    file.close();
    QCOMPARE(DuaWebView::readRuntimeText(file.fileName()), QStringLiteral("window.VelmoRuntime = 'Grüße';"));

    // A missing file logs this critical message and yields an empty string.
    QTest::ignoreMessage(QtCriticalMsg, "Webview couldn't read runtime file :/data/missing.txt");
    QCOMPARE(DuaWebView::readRuntimeText(QStringLiteral(":/data/missing.txt")), QString());
}

void TestDuaWebView::geometryChangeUpdatesFirst()
{
    RecordingView view;
    connect(&view, &QQuickItem::widthChanged, &view, [&view] { view.widthSignalSeen = true; });
    // Resizing must call updateGeometry exactly once, before widthChanged reaches connected slots.
    view.setWidth(300);
    QCOMPARE(view.geometryUpdates, 1);
    QVERIFY(view.updatedBeforeWidthSignal);
}

QTEST_MAIN(TestDuaWebView)
#include "tst_duawebview.moc"
