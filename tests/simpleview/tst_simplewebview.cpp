/*
 * Checks the web view's base behaviour through a subclass that does not drive a native view but
 * records each geometry update with its time and each change hook by name. Property writes are
 * checked three ways: the value is stored, the change signal fires once, and the hook runs after
 * listeners. Geometry tests check that the view follows changes of itself, of its current
 * ancestors only, and of its window. A window change gives one update at once and two later ones.
 */
#include "webview.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using SimpleView::WebView;

namespace {

// Records what a native view would be told.
class RecordingView : public WebView
{
    Q_OBJECT
public:
    using WebView::WebView;

    // Only the window test starts the clock, so only there are these times measured from a known
    // point.
    QList<qint64> geometryUpdates; // milliseconds since the clock started
    QStringList hooks;
    QElapsedTimer clock;
    bool widthSignalSeen = false;
    // True when updateGeometry ran after the widthChanged listener, so the update follows the base
    // item's own handling of the change.
    bool updatedAfterWidthSignal = false;

    void updateGeometry() override
    {
        geometryUpdates << clock.elapsed();
        updatedAfterWidthSignal = widthSignalSeen;
    }

protected:
    void onBaseUrlChanged() override { hooks << QStringLiteral("baseUrl"); }
    void onUrlChanged() override { hooks << QStringLiteral("url"); }
    void onHtmlChanged() override { hooks << QStringLiteral("html"); }
    void onSinglePageModeChanged() override { hooks << QStringLiteral("singlePageMode"); }
    void onVisibleChanged() override { hooks << QStringLiteral("visible"); }
};

// What a listener of a change signal finds when the signal arrives: the property's value
// and how many hooks of the native view have run.
class SignalWitness : public QObject
{
    Q_OBJECT
public:
    // The property is named as a QByteArray and read with QObject::property each time the signal
    // arrives.
    SignalWitness(RecordingView *view, const QByteArray &property)
        : m_view(view)
        , m_property(property)
    {
    }
    QVariantList values;
    QList<int> hooksBefore;

public slots:
    // Connected to the property's notify signal. It records what a listener sees and how many
    // hooks had run by then, so a test can tell that the hook comes after the signal.
    void seen()
    {
        values << m_view->property(m_property);
        hooksBefore << m_view->hooks.size();
    }

private:
    RecordingView *m_view;
    QByteArray m_property;
};

} // namespace

class TestSimpleWebView : public QObject
{
    Q_OBJECT
private slots:
    void startState();
    void writers_data();
    void writers();
    void visibilityIsRemembered();
    void geometryChangeUpdatesAfterBase();
    void reparentingDropsOldAncestors();
    void windowChangeUpdatesAtOnceAnd300And600MsLater();
};

void TestSimpleWebView::startState()
{
    WebView view;
    QVERIFY(!view.isVisible());
    // Single-page mode starts switched on; every other state starts empty, idle and not ready.
    QCOMPARE(view.singlePageMode(), true);
    QCOMPARE(view.ready(), false);
    QCOMPARE(view.busy(), false);
    QCOMPARE(view.status(), WebView::None);
    QCOMPARE(view.progress(), 0);
    QCOMPARE(view.title(), QString());
    QCOMPARE(view.canGoBack(), false);
    QCOMPARE(view.canGoForward(), false);
    QVERIFY(view.url().isEmpty());
}

void TestSimpleWebView::writers_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("baseUrl") << QByteArray("baseUrl") << QVariant(QUrl(QStringLiteral("file:///produkt/")));
    QTest::newRow("url") << QByteArray("url") << QVariant(QUrl(QStringLiteral("https://example.org/")));
    QTest::newRow("html") << QByteArray("html") << QVariant(QStringLiteral("<p>Hallo</p>"));
    // False is the opposite of the start state, so the first write is a real change.
    QTest::newRow("singlePageMode") << QByteArray("singlePageMode") << QVariant(false);
}

void TestSimpleWebView::writers()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);

    RecordingView view;
    // The notify signal is looked up by property name, so one test body covers all four rows.
    const QMetaProperty meta = view.metaObject()->property(view.metaObject()->indexOfProperty(property));
    QSignalSpy changed(&view, meta.notifySignal());
    // The value is stored before the signal, and the native view is told after it.
    SignalWitness witness(&view, property);
    // The connection goes through QMetaMethod objects because the signal is only known at run
    // time.
    QVERIFY(QObject::connect(&view, meta.notifySignal(), &witness,
                             witness.metaObject()->method(witness.metaObject()->indexOfSlot("seen()"))));
    QVERIFY(view.setProperty(property, value));
    // Writing the same value again must be a no-op, with no second signal and no second hook, as
    // the counts below check.
    QVERIFY(view.setProperty(property, value));
    QCOMPARE(view.property(property), value);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(view.hooks, QStringList{QString::fromLatin1(property)});
    QCOMPARE(witness.values, QVariantList{value});
    // 0 means no hook had run yet when the listener saw the signal.
    QCOMPARE(witness.hooksBefore, QList<int>{0});
}

void TestSimpleWebView::visibilityIsRemembered()
{
    RecordingView view;
    QVERIFY(!view.isShown());
    view.setVisible(true);
    QVERIFY(view.isShown());
    view.setVisible(false);
    QVERIFY(!view.isShown());
    // Each real change of the shown state calls the visible hook once, so two changes give two
    // entries.
    QCOMPARE(view.hooks, (QStringList{"visible", "visible"}));
}

void TestSimpleWebView::geometryChangeUpdatesAfterBase()
{
    RecordingView view;
    connect(&view, &QQuickItem::widthChanged, &view, [&view] { view.widthSignalSeen = true; });
    view.setWidth(200);
    QCOMPARE(view.geometryUpdates.size(), 1);
    // Exactly one update, and it came after the width listener had run.
    QVERIFY(view.updatedAfterWidthSignal);
}

void TestSimpleWebView::reparentingDropsOldAncestors()
{
    // Root is the top of the chain. Under it sit oldGrandParent and then oldParent, and newParent
    // hangs directly under root.
    QQuickItem root;
    QQuickItem oldParent(&root);
    QQuickItem oldGrandParent;
    oldGrandParent.setParentItem(&root);
    oldParent.setParentItem(&oldGrandParent);
    QQuickItem newParent(&root);

    RecordingView view(&oldParent);
    oldGrandParent.setX(5);
    oldParent.setHeight(10);
    // A geometry change of each ancestor gives one update: here the grandparent's x and the
    // parent's height give two.
    QCOMPARE(view.geometryUpdates.size(), 2);

    view.geometryUpdates.clear();
    view.setParentItem(&newParent);
    oldGrandParent.setX(6);
    oldParent.setWidth(11);
    // After reparenting, changes on the old branch no longer reach the view.
    QCOMPARE(view.geometryUpdates.size(), 0);
    newParent.setY(3);
    root.setWidth(400); // an ancestor before and after: connected once, not twice
    // The new parent gives one update and root gives one, so the count is 2.
    QCOMPARE(view.geometryUpdates.size(), 2);

    view.geometryUpdates.clear();
    view.setParentItem(nullptr);
    newParent.setY(4);
    root.setWidth(500);
    // Without a parent item, no former ancestor is followed any more.
    QCOMPARE(view.geometryUpdates.size(), 0);
}

void TestSimpleWebView::windowChangeUpdatesAtOnceAnd300And600MsLater()
{
    QQuickWindow window;
    RecordingView view;
    // Started just before the window change, so the recorded times are the delays after it.
    view.clock.start();
    view.setParentItem(window.contentItem());
    QCOMPARE(view.geometryUpdates.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(view.geometryUpdates.size(), 3, 5000);
    // The second and third updates come at least 300 ms and 600 ms after the change; on failure
    // the message prints the actual time.
    QVERIFY2(view.geometryUpdates.at(1) >= 300, qPrintable(QString::number(view.geometryUpdates.at(1))));
    QVERIFY2(view.geometryUpdates.at(2) >= 600, qPrintable(QString::number(view.geometryUpdates.at(2))));

    // Leaving the window: the same three updates for the empty screen.
    view.geometryUpdates.clear();
    view.setParentItem(nullptr);
    QCOMPARE(view.geometryUpdates.size(), 1);
    // Leaving the window also ends in three updates: one at once and two delayed.
    QTRY_COMPARE_WITH_TIMEOUT(view.geometryUpdates.size(), 3, 5000);
}

QTEST_MAIN(TestSimpleWebView)
#include "tst_simplewebview.moc"
