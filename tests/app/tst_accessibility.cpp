/*
 * A Qt Test that drives the application's real window, signed in through a local portal with a
 * very long account name. initTestCase runs once: it writes a shelf fixture and files for one
 * product, waits for the six shelf entries, sorts them by title and sets the window to 1280 by
 * 800. Each data row first calls enter, which brings the window into a named state and returns the
 * item whose contents are checked. audit then checks roles, names, focus and the Tab order, while
 * layoutHolds checks the layout at three widths. All rows share one scene, so cleanup closes every
 * pop-up and signs in again before the next row.
 */
#include "networkstatus.h"
#include "shelfscene.h"
#include "uiaudit.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QtTest>

using ShelfScene::card;
using ShelfScene::child;
using VelmoTest::AccessibleControl;
using VelmoTest::describe;

namespace {
// A long name, as some accounts have: the toolbar must make room for it.
const char longName[] = "Dr. Maximiliane Musterfrau-Oberstudienrätin von Hohenzollern-Sigmaringen";

// The parent folders are created first. The result is true only when the file opens and every byte
// is written, so empty data succeeds once the file is open.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
} // namespace

// The real window through the eyes of assistive technology and of small screens: its
// accessibility tree in every state a person meets (each control with a role, a German
// name, focusable, visited by Tab in reading order), and its layout at the minimum
// width, 800 and 1600 pixels.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void audit_data();
    void audit();
    void layoutHolds_data();
    void layoutHolds();

private:
    QVariant eval(const QString &script) const { return ShelfScene::eval(*m_scene, script); }
    // Brings the window into a state; the item that holds what is to be checked.
    QQuickItem *enter(const QString &state);
    void resize(const QSize &size);
    QQuickItem *currentCard() const;

    VelmoTest::LocalPortal m_portal;
    QScopedPointer<VelmoTest::Scene> m_scene;
};

void TestAccessibility::initTestCase()
{
    // The long name reaches both the portal and the scene, so the toolbar has to show it.
    QVERIFY(m_portal.start(QString::fromUtf8(longName)));
    m_scene.reset(new VelmoTest::Scene(m_portal.deploymentFile(), QString::fromUtf8(longName)));
    QVERIFY(ShelfScene::writeFixture(QFINDTESTDATA("fixtures/shelf.json"),
                                     {{QStringLiteral("200101"), 2}, {QStringLiteral("200103"), 1}}, {}));
    // Reloads the product statuses so the manager picks up the fixture that was just written.
    m_scene->globals().duaManager->d_loadDuaStatus();
    // A product of the shelf's to open pop-up pages of.
    const QString folder = ApplicationSettings::duaPath(QStringLiteral("200101"));
    // These files make up the product folder; the pop-up page state opens loesungen.html from
    // here.
    QVERIFY(writeFile(folder + QStringLiteral("/produkt.xml"),
                      "<produkt><annotation_server><version>2.1</version><service_id>1</service_id></annotation_server></produkt>"));
    QVERIFY(writeFile(folder + QStringLiteral("/app.html"), "<!DOCTYPE html><title>Produkt</title><p>Start</p>"));
    QVERIFY(writeFile(folder + QStringLiteral("/loesungen.html"), "<!DOCTYPE html><title>Lösungen</title><p>42</p>"));

    QVERIFY(m_scene->show());
    QTRY_VERIFY(m_scene->globals().login->isLoggedIn());
    // The states rely on indices 1 to 3 of the filtered list, so the test waits until all six
    // entries are present.
    QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 6);
    // Sorting by title in ascending order puts the same product at each index on every run.
    eval(QStringLiteral("Login.preferences.duaSortRole = DuaModel.TitelRole; "
                        "Login.preferences.duaSortOrder = Qt.AscendingOrder"));
    resize(QSize(1280, 800));
    QTRY_VERIFY(card(*m_scene, QStringLiteral("200101")));
    QTest::qWait(600);
    // Moves the pointer to the window's corner, away from the cards.
    QTest::mouseMove(m_scene->view(), QPoint(2, 2));
}

void TestAccessibility::cleanup()
{
    // Closes every pop-up, message and drawer that any of the states may have opened.
    eval(QStringLiteral("duaDownload.close(); duaRemove.close(); errorPopup.close(); updatePopup.close();"
                        " quitMessage.close(); logoutMessage.close(); pleaseWaitMessage.close(); navigationDrawer.close()"));
    // Pops browser pages until only the shelf page is left.
    while (eval(QStringLiteral("stackView.depth")).toInt() > 1)
        eval(QStringLiteral("closeBrowserPage()"));
    ShelfScene::flipAllBack(*m_scene);
    QTRY_VERIFY(!eval(QStringLiteral("stackView.busy || duaDownload.visible || duaRemove.visible"
                                     " || navigationDrawer.visible || logoutMessage.visible"))
                     .toBool());
    // Replaces the offline value (false) that the signed-out layout rows set with an empty value.
    m_scene->globals().networkStatus->change(QVariant());
    // The signed-out rows leave no user signed in: the stored user is written again and sign-in
    // may take up to 20 seconds.
    if (!m_scene->globals().login->isLoggedIn()) {
        QVERIFY(VelmoTest::Scene::writeStoredUser(QString::fromUtf8(longName)));
        m_scene->globals().login->login();
        QTRY_VERIFY_WITH_TIMEOUT(m_scene->globals().login->isLoggedIn(), 20000);
        QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 6);
    }
    QTest::qWait(450);
}

void TestAccessibility::resize(const QSize &size)
{
    // A maximized or full-screen window would not take the requested size, so its state is cleared
    // first.
    m_scene->view()->setWindowState(Qt::WindowNoState);
    m_scene->view()->resize(size);
    // Waits until the root item has exactly the requested size.
    QTRY_COMPARE(m_scene->root()->size(), QSizeF(size));
    // The drawer comes back after a width change only after the start-up delay.
    QTest::qWait(600);
}

QQuickItem *TestAccessibility::currentCard() const
{
    return m_scene->item(QStringLiteral("duaGrid"))->property("currentItem").value<QQuickItem *>();
}

QQuickItem *TestAccessibility::enter(const QString &state)
{
    QQuickItem *grid = m_scene->item(QStringLiteral("duaGrid"));
    // The keyboard on the fourth card, scrolled into sight.
    grid->setProperty("currentIndex", 3);
    // The value 4 is GridView.Contain, which scrolls just far enough to bring the fourth card
    // fully into view.
    QMetaObject::invokeMethod(grid, "positionViewAtIndex", Q_ARG(int, 3), Q_ARG(int, 4 /* GridView.Contain */));
    QQuickItem *card = nullptr;
    QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, card), Q_ARG(int, 3));
    // Returns null when the grid has not created the card's delegate; the calling QVERIFY then
    // fails.
    if (!card)
        return nullptr;
    card->forceActiveFocus(Qt::TabFocusReason);
    m_scene->key(Qt::Key_Shift);
    // Each branch returns the item that holds the state to be checked; an unknown name falls
    // through to null.
    if (state == QLatin1String("shelf"))
        return m_scene->root();
    if (state == QLatin1String("card back")) {
        m_scene->key(Qt::Key_I);
        if (!QTest::qWaitFor([card] { return card->property("flipped").toBool(); }))
            return nullptr;
        QTest::qWait(600);
        return m_scene->root();
    }
    if (state == QLatin1String("download dialog")) {
        // The download dialog opens for the card at index 1. What comes back is the parent of the
        // dialog's content item, so the dialog's own controls are included.
        grid->setProperty("currentIndex", 1);
        m_scene->key(Qt::Key_Return);
        if (!QTest::qWaitFor([this] { return eval(QStringLiteral("duaDownload.opened")).toBool(); }))
            return nullptr;
        return m_scene->find(QStringLiteral("duaDownload"))->property("contentItem").value<QQuickItem *>()->parentItem();
    }
    if (state == QLatin1String("update question")) {
        // Geschichte: base installed, update waiting; its dialog's "Update Starten".
        eval(QStringLiteral("duaDownload.duaData = duaFilter.at(2); duaDownload.open()"));
        if (!QTest::qWaitFor([this] { return eval(QStringLiteral("duaDownload.opened")).toBool(); })
            || !VelmoTest::tabTo(*m_scene, m_scene->item(QStringLiteral("secondButton"))))
            return nullptr;
        m_scene->key(Qt::Key_Return);
        QTest::qWait(300);
        return m_scene->item(QStringLiteral("updateQuestion"));
    }
    if (state == QLatin1String("drawer")) {
        eval(QStringLiteral("navigationDrawer.open()"));
        QTest::qWait(400);
        eval(QStringLiteral("navigationDrawer.focusFirstEntry()"));
        return m_scene->item(QStringLiteral("navigationDrawer"));
    }
    if (state == QLatin1String("logout question") || state == QLatin1String("quit question")
        || state == QLatin1String("please-wait message")) {
        // The three message states share one path: pick the id, show the message and wait 200 ms.
        const QString id = state == QLatin1String("logout question") ? QStringLiteral("logoutMessage")
            : state == QLatin1String("quit question")                 ? QStringLiteral("quitMessage")
                                                                      : QStringLiteral("pleaseWaitMessage");
        eval(id + QStringLiteral(".show()"));
        QTest::qWait(200);
        return m_scene->item(id);
    }
    if (state == QLatin1String("removal question")) {
        eval(QStringLiteral("duaRemove.duaData = duaFilter.at(3); duaRemove.open()"));
        if (!QTest::qWaitFor([this] { return eval(QStringLiteral("duaRemove.opened")).toBool(); }))
            return nullptr;
        return m_scene->item(QStringLiteral("removeQuestion"));
    }
    if (state == QLatin1String("error pop-up")) {
        eval(QStringLiteral("errorPopup.networkError('QML/T: 2')"));
        if (!QTest::qWaitFor([this] { return eval(QStringLiteral("errorPopup.opened")).toBool(); }))
            return nullptr;
        return m_scene->find(QStringLiteral("errorPopup"))->property("contentItem").value<QQuickItem *>()->parentItem();
    }
    if (state == QLatin1String("pop-up product page")) {
        const QString page = QUrl::fromLocalFile(ApplicationSettings::duaPath(QStringLiteral("200101")) + QStringLiteral("/loesungen.html")).toString();
        // Opens the product's solutions page as a pop-up and waits up to 15 seconds for the stack
        // to reach depth 2 and finish loading. The close button then takes the focus.
        m_scene->call("openBrowserPage", {QVariantMap{{"duaId", "200101"}, {"url", page}, {"isPopup", true}}});
        if (!QTest::qWaitFor([this] { return eval(QStringLiteral("stackView.depth === 2 && !stackView.busy"
                                                                 " && stackView.currentItem.initialPageLoaded")).toBool(); }, 15000))
            return nullptr;
        auto *current = eval(QStringLiteral("stackView.currentItem")).value<QQuickItem *>();
        m_scene->item(QStringLiteral("browserPageClose"))->forceActiveFocus(Qt::TabFocusReason);
        return current;
    }
    if (state == QLatin1String("signed out")) {
        // After sign-out, waits up to 10 seconds for the sign-in pop-up, then moves the focus to
        // the toolbar menu.
        m_scene->globals().login->logout();
        if (!QTest::qWaitFor([this] { return m_scene->isShown(m_scene->item(QStringLiteral("loginPopup"))); }, 10000))
            return nullptr;
        m_scene->item(QStringLiteral("toolbarMenu"))->forceActiveFocus(Qt::TabFocusReason);
        return m_scene->root();
    }
    return nullptr;
}

void TestAccessibility::audit_data()
{
    QTest::addColumn<QString>("state");
    // One audit row for each state; the row's name is the same state string that enter
    // understands.
    for (const char *state : {"shelf", "card back", "download dialog", "update question", "drawer", "logout question",
                              "quit question", "please-wait message", "removal question", "error pop-up",
                              "pop-up product page", "signed out"})
        QTest::newRow(state) << QString::fromLatin1(state);
}

// Each control a person can act on has a role and a German name, can take the focus, and
// Tab reaches it in reading order (a grid of cards is one stop: the arrows move inside it).
void TestAccessibility::audit()
{
    QFETCH(QString, state);
    QQuickItem *scope = enter(state);
    QVERIFY(scope);
    // Pop-ups and questions fade in.
    QTest::qWait(400);
    // The focus must lie inside the checked scope; on failure the message names the item that has
    // it.
    QVERIFY2(VelmoTest::contains(scope, m_scene->focusItem()), qPrintable(describe(m_scene->focusItem())));
    const QList<AccessibleControl> controls = VelmoTest::interactiveControls(*m_scene, scope);
    QVERIFY(!controls.isEmpty());
    QStringList faults;
    QStringList seen;
    // The card that is current in the grid; other cards are skipped in the reachability check
    // below.
    QQuickItem *current = currentCard();
    for (const AccessibleControl &control : controls) {
        seen << QStringLiteral("%1 \"%2\"").arg(describe(control.item), control.name);
        const QString problem = VelmoTest::nameProblem(control.name);
        if (!problem.isEmpty())
            faults << QStringLiteral("%1: %2").arg(describe(control.item), problem);
        // Disabled controls are excused from taking the focus.
        if (!control.focusable && !control.disabled)
            faults << QStringLiteral("%1 cannot take the focus").arg(describe(control.item));
    }
    qInfo().noquote() << "controls:" << seen.join(QStringLiteral(", "));

    const QList<QQuickItem *> stops = VelmoTest::tabCycle(*m_scene);
    QStringList order;
    for (QQuickItem *stop : stops)
        order << describe(stop);
    qInfo().noquote() << "Tab:" << order.join(QStringLiteral(" → "));
    // Every Tab stop must lie in the scope and be a known control; stops inside a web view are
    // excused.
    for (QQuickItem *stop : stops) {
        if (!VelmoTest::contains(scope, stop))
            faults << QStringLiteral("Tab leaves to %1").arg(describe(stop));
        const bool known = std::any_of(controls.cbegin(), controls.cend(),
                                       [stop](const AccessibleControl &c) { return c.item == stop; });
        if (!known && !VelmoTest::inWebView(stop))
            faults << QStringLiteral("Tab stops at %1, which is no control to assistive technology").arg(describe(stop));
    }
    for (const AccessibleControl &control : controls) {
        // Cards other than the current one are list items that Tab does not visit, since the grid
        // counts as one stop.
        const bool otherCard = control.role == QAccessible::ListItem && control.item != current;
        if (!control.disabled && !otherCard && !stops.contains(control.item))
            faults << QStringLiteral("Tab never reaches %1").arg(describe(control.item));
    }
    // Reading order, from the stop that reads first round to the one before it.
    QList<QRectF> rects;
    // Rectangles in scene coordinates, so that stops in different pop-ups can be compared.
    for (QQuickItem *stop : stops)
        rects << stop->mapRectToScene(QRectF(0, 0, stop->width(), stop->height()));
    int first = 0;
    // Finds the stop that reads before all others. With three stops where the third reads first,
    // first becomes 2.
    for (int i = 1; i < rects.size(); ++i) {
        if (VelmoTest::readsBefore(rects.at(i), rects.at(first)))
            first = i;
    }
    // Checks neighbouring pairs from first onwards, wrapping with the modulo. With three stops and
    // first = 2 the pairs are (2,0) and (0,1); the step from the last stop back to first is not
    // compared.
    for (int k = 0; k + 1 < rects.size(); ++k) {
        const int a = (first + k) % rects.size();
        const int b = (first + k + 1) % rects.size();
        if (!VelmoTest::readsBefore(rects.at(a), rects.at(b)))
            faults << QStringLiteral("Tab goes from %1 back to %2").arg(order.at(a), order.at(b));
    }
    // Spaces become dashes in the file name, so "card back" gives "audit-card-back".
    m_scene->screenshot(QStringLiteral("audit-") + QString(state).replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestAccessibility::layoutHolds_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("width");
    for (const char *state : {"shelf", "download dialog", "logout question", "drawer", "card back", "signed out"}) {
        // A width of 0 stands for the window's minimum size. Six states times three widths give 18
        // rows, named like "drawer, 800" or "drawer, minimum".
        for (const int width : {0, 800, 1600})
            QTest::addRow("%s, %s", state, width ? qPrintable(QString::number(width)) : "minimum")
                << QString::fromLatin1(state) << width;
    }
}

// At the minimum width, 800 and 1600 pixels nothing is cut off, no text leaves its panel
// and nothing covers what it should not.
void TestAccessibility::layoutHolds()
{
    QFETCH(QString, state);
    QFETCH(int, width);
    const QSize minimum = m_scene->view()->minimumSize();
    if (!width) {
        // The minimum row needs a set minimum size, and that size must fit within 400 by 600.
        QVERIFY2(minimum.width() > 0 && minimum.height() > 0, "the window has no minimum size");
        QVERIFY(minimum.width() <= 400 && minimum.height() <= 600);
    }
    // Explicit widths are tested at a height of 800.
    resize(width ? QSize(width, 800) : minimum);
    if (state == QLatin1String("signed out")) {
        QVERIFY(enter(state));
        // Offline: the panel that explains why signing in is not possible.
        m_scene->globals().networkStatus->change(false);
        QTRY_VERIFY(m_scene->isShown(m_scene->item(QStringLiteral("loginOfflinePanel"))));
    } else {
        QVERIFY(enter(state));
    }
    QTest::qWait(400);
    // The file name combines state and width, such as "layout-card-back-1600", and the
    // screenshot's path is added to the failure message.
    const QString shot = m_scene->screenshot(QStringLiteral("layout-%1-%2").arg(QString(state).replace(QLatin1Char(' '), QLatin1Char('-')))
                                                 .arg(width ? QString::number(width) : QStringLiteral("minimum")));
    const QStringList problems = VelmoTest::layoutProblems(*m_scene, m_scene->root());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n')) + QStringLiteral("\n") + shot));
}

// The macro supplies main() for this test class.
VELMO_SCENE_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
