/*
 * The tests check three startup helpers on their own, with no window shown: which key and mouse
 * events BackButton takes for itself, the order and number of WindowNotifier's signals as its
 * target item moves into and out of a window, and whether IncubationController alone carries an
 * asynchronous QML incubation to its end. Each back-button row builds one event and sends it to a
 * plain receiver. BackButton is never that event's target, so it can only see the event through an
 * application-wide event filter, and an event it swallows never reaches the receiver.
 */
#include "backbutton.h"
#include "incubationcontroller.h"
#include "windownotifier.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

class TestStartupObjects : public QObject
{
    Q_OBJECT

private slots:
    void backButton_data();
    void backButton();
    void windowNotifier();
    void incubationController();
};

void TestStartupObjects::backButton_data()
{
    QTest::addColumn<int>("kind"); // 0 key press, 1 key release, 2 mouse press
    QTest::addColumn<int>("code"); // key or mouse button
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("back");

    // Only a press of Alt+Left, the Back key or the mouse Back button counts as back; extra
    // modifiers, a release, or any other key or button passes through.
    QTest::newRow("alt+left") << 0 << int(Qt::Key_Left) << int(Qt::AltModifier) << true;
    QTest::newRow("back key") << 0 << int(Qt::Key_Back) << int(Qt::NoModifier) << true;
    QTest::newRow("mouse back button") << 2 << int(Qt::BackButton) << int(Qt::NoModifier) << true;
    QTest::newRow("left alone") << 0 << int(Qt::Key_Left) << int(Qt::NoModifier) << false;
    QTest::newRow("alt+shift+left") << 0 << int(Qt::Key_Left) << int(Qt::AltModifier | Qt::ShiftModifier) << false;
    QTest::newRow("ctrl+left") << 0 << int(Qt::Key_Left) << int(Qt::ControlModifier) << false;
    QTest::newRow("alt+left released") << 1 << int(Qt::Key_Left) << int(Qt::AltModifier) << false;
    QTest::newRow("left mouse button") << 2 << int(Qt::LeftButton) << int(Qt::NoModifier) << false;
    QTest::newRow("alt+right") << 0 << int(Qt::Key_Right) << int(Qt::AltModifier) << false;
}

// Records what reaches the receiver after the application's filters.
class Receiver : public QObject
{
public:
    int received = 0;
    bool event(QEvent *e) override
    {
        // Only the three kinds of event the rows send are counted; every event still goes on to
        // QObject::event.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::MouseButtonPress)
            ++received;
        return QObject::event(e);
    }
};

void TestStartupObjects::backButton()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(int, modifiers);
    QFETCH(bool, back);

    BackButton button;
    QSignalSpy pressed(&button, &BackButton::pressed);
    Receiver receiver;

    std::unique_ptr<QEvent> event;
    if (kind == 2) {
        event.reset(new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), Qt::MouseButton(code),
                                    Qt::MouseButton(code), Qt::KeyboardModifiers(modifiers)));
    } else {
        event.reset(new QKeyEvent(kind == 0 ? QEvent::KeyPress : QEvent::KeyRelease, code,
                                  Qt::KeyboardModifiers(modifiers)));
    }
    QCoreApplication::sendEvent(&receiver, event.get());

    // A back gesture must emit pressed once and keep the event from the receiver; any other event
    // must reach the receiver exactly once and emit nothing.
    QCOMPARE(pressed.count(), back ? 1 : 0);
    QCOMPARE(receiver.received, back ? 0 : 1);
}

void TestStartupObjects::windowNotifier()
{
    VelmoApp::WindowNotifier notifier;
    QSignalSpy target(&notifier, &VelmoApp::WindowNotifier::targetChanged);
    QSignalSpy window(&notifier, &VelmoApp::WindowNotifier::windowChanged);
    QList<QByteArray> order;
    connect(&notifier, &VelmoApp::WindowNotifier::targetChanged, this, [&order] { order << "target"; });
    connect(&notifier, &VelmoApp::WindowNotifier::windowChanged, this, [&order] { order << "window"; });

    QQuickWindow quickWindow;
    QQuickItem first;
    QQuickItem second;
    notifier.setTarget(&first);
    // The first target announces itself before the window does; the window is null because the
    // item is not yet in any window.
    QCOMPARE(order, (QList<QByteArray>{"target", "window"}));
    QCOMPARE(notifier.window(), nullptr);

    // Setting the same target again emits nothing.
    notifier.setTarget(&first);
    QCOMPARE(target.count(), 1);

    first.setParentItem(quickWindow.contentItem());
    // Putting the item under the window's content item makes the notifier report that window, the
    // second windowChanged.
    QCOMPARE(window.count(), 2);
    QCOMPARE(notifier.window(), &quickWindow);

    // The old target no longer reaches the notifier.
    notifier.setTarget(&second);
    // The new target has no window, so the window falls back to null with one more signal.
    QCOMPARE(window.count(), 3);
    first.setParentItem(nullptr);
    QCOMPARE(window.count(), 3);
    QCOMPARE(notifier.window(), nullptr);

    notifier.setTarget(nullptr);
    // Three target changes in all: first, second and null.
    QCOMPARE(target.count(), 3);
    QCOMPARE(notifier.window(), nullptr);
}

// Counts the controller's own "incubate more" events.
class IncubateEventCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == IncubationController::IncubateEvent)
            ++count;
        // Returning false lets the counted events reach the controller, which needs them to keep
        // the incubation going.
        return false;
    }
};

void TestStartupObjects::incubationController()
{
    QQmlEngine engine;
    IncubationController controller;
    IncubateEventCounter counter;
    controller.installEventFilter(&counter);
    engine.setIncubationController(&controller);

    // Far more work than one 5 ms slice can do.
    QByteArray qml = "import QtQuick 2.15\nItem {\n";
    // 4000 items, each with a nested child bound to its parent, give the incubator work that takes
    // many slices.
    for (int i = 0; i < 4000; ++i)
        qml += "Item { width: " + QByteArray::number(i) + "; Item { height: parent.width * 2 } }\n";
    qml += "}\n";
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));

    QQmlIncubator incubator(QQmlIncubator::Asynchronous);
    // With an asynchronous incubator, create returns at once; the work only advances when the
    // controller runs it.
    component.create(incubator);
    // Nobody calls incubateFor() but the controller, driven by its own events.
    QTRY_VERIFY_WITH_TIMEOUT(incubator.isReady(), 20000);
    // A positive count shows the controller posted its own events to carry on.
    QVERIFY(counter.count > 0);
    std::unique_ptr<QObject> object(incubator.object());
    QVERIFY(object);
    // Once the object is ready, the controller has nothing left incubating.
    QCOMPARE(controller.incubatingObjectCount(), 0);
}

QTEST_MAIN(TestStartupObjects)
#include "tst_startupobjects.moc"
