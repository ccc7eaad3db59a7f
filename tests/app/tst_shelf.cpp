/*
 * Drives the shelf screen of the real application window against a local portal and a fixture of
 * six products. It checks layout, sorting, the card's two faces, the download dialog, keys and
 * search, and the answers given offline, while busy or when disk space runs short. initTestCase
 * builds one scene and signs in once, and every test shares that scene. init resets the sort
 * preferences and the captured system addresses; cleanup closes every popup, turns the network
 * back on and restores the 1280 by 800 window. Tests read and drive the QML side through eval and
 * through items looked up by name.
 */
#include "install/diskspace.h"
#include "products/dua.h"
#include "products/duamodel.h"
#include "shelfscene.h"
#include "systemhandler.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QtTest>

using namespace VelmoApp;
using ShelfScene::card;
using ShelfScene::child;

namespace {
// Four lines and more on a card: the front cuts it after the third.
const char longTitle[] = "Zoologie kompakt: Tiere der Wälder, Wiesen, Felder und Gewässer im Jahreslauf, mit vielen "
                         "Beobachtungsaufgaben für draußen und drinnen";
} // namespace

// The shelf in the real window, with five stored products: the grid's columns, the sort
// bar, the card's front and back, the download dialog's rules, keys, and the offline
// and busy answers.
class TestShelf : public QObject
{
    Q_OBJECT

public slots:
    // Records whether the download dialog still counted as opened at the moment the page stack's
    // depth changed; openFromDialog connects it to the stack only for its own check.
    void stackDepthChanged() { m_dialogOpenAtPush = eval(QStringLiteral("duaDownload.opened")).toBool(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void columnsCentred();
    void sortBar_data();
    void sortBar();
    void cardFront();
    void backTexts_data();
    void backTexts();
    void downloadDialogRows_data();
    void downloadDialogRows();
    void openFromDialog();
    void updateQuestion();
    void keys();
    void offlineAndBusy();
    void removalQuestion();
    void diskSpace();
    void diskSpaceKeepsTheReserve();
    void freeSpaceAsItIs();
    void search();
    void statusChangeKeepsTheCards();
    void noWelcomeHintOnFullShelf();

private:
    // Runs a script in the scene's QML context and returns its value; most checks read and set QML
    // state this way.
    QVariant eval(const QString &script) const { return ShelfScene::eval(*m_scene, script); }
    // Opens the download dialog as the card's button does.
    bool openDownload(const QString &dienstId);
    // Titles of the cards ShelfScene::cards finds, in the order it returns them, each read from
    // the card's duaData object.
    QStringList cardTitlesInOrder() const;
    void resizeWindow(int width, int height);
    void typeText(const QString &text);
    bool settled(QQuickItem *item) const;
    bool facingFront(QQuickItem *card) const;
    void noticeAboveTheDialog();

    // Local server that the deployment file points at; initTestCase starts it before the scene is
    // made from that file.
    VelmoTest::LocalPortal m_portal;
    QScopedPointer<VelmoTest::Scene> m_scene;
    // Started at the first loggedIn signal and never restarted, so it measures time since the
    // first sign-in.
    QElapsedTimer m_sinceLogin;
    // The web addresses the shelf hands to the system.
    VelmoTest::SystemHandler m_system;
    // Starts true, so only a call of stackDepthChanged made while the dialog was closed can clear
    // it.
    bool m_dialogOpenAtPush = true;
};

void TestShelf::initTestCase()
{
    QVERIFY(m_portal.start());
    m_scene.reset(new VelmoTest::Scene(m_portal.deploymentFile(), QStringLiteral("Erika Muster")));
    const QDateTime may = QDateTime(QDate(2024, 5, 3), QTime(9, 0), Qt::UTC);
    // The first map gives three products a stored status: 200101 and 200105 at 2, 200103 at 1. The
    // second gives 200101 and 200105 times a month apart, which the "Zuletzt genutzt" row of
    // sortBar_data expects to put 200105 first.
    QVERIFY(ShelfScene::writeFixture(QFINDTESTDATA("fixtures/shelf.json"),
                                     {{QStringLiteral("200101"), 2}, {QStringLiteral("200103"), 1}, {QStringLiteral("200105"), 2}},
                                     {{QStringLiteral("200101"), may}, {QStringLiteral("200105"), may.addMonths(1)}}));
    // The manager read the (then missing) status file when it was made.
    m_scene->globals().duaManager->d_loadDuaStatus();

    // From the sign-in, when the welcome hint's timer starts.
    connect(m_scene->globals().login, &VelmoApp::Login::loggedIn, this, [this] {
        // Only the first sign-in starts the timer; later loggedIn signals leave it running.
        if (!m_sinceLogin.isValid())
            m_sinceLogin.start();
    });
    QVERIFY(m_scene->show());
    // Waits for the sign-in, so the timer is running before any test starts.
    QTRY_VERIFY(m_sinceLogin.isValid());
    // The product page is a stand-in that shows what it was opened with.
    auto *page = new QQmlComponent(m_scene->view()->engine(), this);
    // The page declares duaId and entrypoint, so tests can read back what a push gave it through
    // stackView.currentItem.duaId.
    page->setData("import QtQuick 2.15\n"
                  "Rectangle { property string duaId; property string entrypoint; property bool noToolBar: true;"
                  " Text { anchors.centerIn: parent; text: entrypoint } }",
                  QUrl(QStringLiteral("qrc:/qml/ProductPageStandIn.qml")));
    // Fails with the engine's error text if the page does not compile.
    QVERIFY2(page->isReady(), qPrintable(page->errorString()));
    // The root's browserPageDesktop now holds this page, which cardFront and openFromDialog then
    // find on top of the stack.
    m_scene->root()->setProperty("browserPageDesktop", QVariant::fromValue(page));
    QTRY_VERIFY(m_scene->globals().login->isLoggedIn());
    // Waits until the filter holds all six products before the first test.
    QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 6);
    // Leaves the maximised state for the size that cleanup also restores.
    resizeWindow(1280, 800);
    QTRY_VERIFY(card(*m_scene, QStringLiteral("200101")));
}

// The program starts maximised; a test window takes the size it is given.
void TestShelf::resizeWindow(int width, int height)
{
    // The window state is cleared first, so the maximised state does not override the size set
    // next.
    m_scene->view()->setWindowState(Qt::WindowNoState);
    m_scene->view()->resize(width, height);
    // Waits until the QML root has taken the new width before the caller measures anything.
    QTRY_COMPARE(m_scene->root()->width(), qreal(width));
}

// Key by key, as typed on a German keyboard (umlauts included).
void TestShelf::typeText(const QString &text)
{
    for (const QChar c : text) {
        const QChar upper = c.toUpper();
        // Letters map to their Qt key by upper-case code, so 'u' becomes 85, which is Qt::Key_U.
        // An umlaut such as 'ü' (upper case 'Ü', code 220) is above 127 and goes as Key_unknown,
        // so only the event's text carries it.
        const Qt::Key key = upper.unicode() < 128 ? Qt::Key(upper.unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, m_scene->view(), key, QString(c), Qt::NoModifier);
    }
}

void TestShelf::init()
{
    // Clears the addresses the system handler captured, so each test counts only its own.
    m_system.urls.clear();
    // sortBar and statusChangeKeepsTheCards change the sort, and every test starts from titles
    // ascending, the order its expected indexes assume.
    eval(QStringLiteral("Login.preferences.duaSortRole = DuaModel.TitelRole; "
                        "Login.preferences.duaSortOrder = Qt.AscendingOrder"));
}

void TestShelf::cleanup()
{
    // Closing every popup here means a failed test leaves none open for the next one.
    eval(QStringLiteral("duaDownload.close(); duaRemove.close(); errorPopup.close(); pleaseWaitMessage.close()"));
    // offlineAndBusy turns the network off; every test after it expects it on.
    m_scene->globals().networkStatus->change(true);
    resizeWindow(1280, 800);
    // Closing animates, so this waits until both dialogs are really gone.
    QTRY_VERIFY(!eval(QStringLiteral("duaDownload.visible || duaRemove.visible")).toBool());
}

void TestShelf::columnsCentred()
{
    resizeWindow(610, 800);
    QQuickItem *grid = m_scene->item(QStringLiteral("duaGrid"));
    // At 610 wide the grid takes two 300-wide columns, 600 in all.
    QTRY_COMPARE(grid->width(), 600.0);
    // (610 − 600) / 2 = 5: the leftover width is split evenly on both sides.
    QCOMPARE(grid->mapToScene(QPointF(0, 0)).x(), 5.0);
    // Titles ascending: the first row holds the first two products, side by side.
    QTRY_VERIFY(card(*m_scene, QStringLiteral("200104")) && card(*m_scene, QStringLiteral("200102")));
    const QPointF first = card(*m_scene, QStringLiteral("200104"))->mapToScene(QPointF(0, 0));
    const QPointF second = card(*m_scene, QStringLiteral("200102"))->mapToScene(QPointF(0, 0));
    QCOMPARE(first.x(), 5.0);
    // 5 + 300 = 305: the second card sits right after the first, with no gap.
    QCOMPARE(second.x(), 305.0);
    QCOMPARE(second.y(), first.y());
    QCOMPARE(card(*m_scene, QStringLiteral("200104"))->width(), 300.0);
    m_scene->screenshot(QStringLiteral("two-columns"));
}

void TestShelf::sortBar_data()
{
    const QString zoologie = QString::fromUtf8(longTitle);
    // option is the sort bar's index, role and order are what the click must store, and titles are
    // the leading cards expected; only those leading titles are compared.
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("titles");
    // Installed first, titles from Z; then the rest in the shelf's order.
    QTest::newRow("Offline verfügbar") << 0 << int(DuaModel::DuaStatusRole) << int(Qt::DescendingOrder)
                                       << QStringList{zoologie, "Mathematik entdecken 5", "Geschichte erleben 7"};
    // German collation: Ä among the A.
    QTest::newRow("Alle A-Z") << 1 << int(DuaModel::TitelRole) << int(Qt::AscendingOrder)
                              << QStringList{"Ästhetik im Alltag", "Erdkunde unterwegs 6", "Geschichte erleben 7",
                                             "Mathematik entdecken 5", "Riesenatlas der Welt", zoologie};
    // Only the two products with a time in the fixture are listed, and Zoologie's, a month after
    // Mathematik's, comes first.
    QTest::newRow("Zuletzt genutzt") << 2 << int(DuaModel::LastClickedRole) << int(Qt::DescendingOrder)
                                     << QStringList{zoologie, "Mathematik entdecken 5"};
    QTest::newRow("Neu") << 3 << int(DuaModel::TimestampRole) << int(Qt::DescendingOrder)
                         << QStringList{"Ästhetik im Alltag", "Erdkunde unterwegs 6", "Mathematik entdecken 5",
                                        "Geschichte erleben 7", zoologie, "Riesenatlas der Welt"};
}

void TestShelf::sortBar()
{
    QFETCH(int, option);
    QFETCH(int, role);
    QFETCH(int, order);
    QFETCH(QStringList, titles);
    // Start from another option, so that the click has something to change.
    eval(QStringLiteral("Login.preferences.duaSortRole = %1").arg(option == 1 ? DuaModel::TimestampRole : DuaModel::TitelRole));

    QQuickItem *label = m_scene->item(QStringLiteral("sortOption%1").arg(option));
    // The click must store role and order in the preferences, and the filter must follow the role.
    QVERIFY(m_scene->click(label));
    QCOMPARE(eval(QStringLiteral("Login.preferences.duaSortRole")).toInt(), role);
    QCOMPARE(eval(QStringLiteral("Login.preferences.duaSortOrder")).toInt(), order);
    QCOMPARE(eval(QStringLiteral("duaFilter.sortRole")).toInt(), role);
    // The chosen option is the blue, underlined one.
    const auto text = [this](int index) {
        return m_scene->item(QStringLiteral("sortOption%1").arg(index))->property("contentItem").value<QQuickItem *>();
    };
    QVERIFY(text(option)->property("font").value<QFont>().underline());
    QCOMPARE(text(option)->property("color").value<QColor>(), QColor(QStringLiteral("#066089")));
    // The next option round the four, (option + 1) % 4, stands for those not chosen.
    QVERIFY(!text((option + 1) % 4)->property("font").value<QFont>().underline());

    // The grid reorders after the click, hence the wait; mid limits the check to the titles the
    // row lists.
    QTRY_COMPARE(cardTitlesInOrder().mid(0, titles.size()), titles);
}

// Shown and facing the viewer: not turned away, nor caught half-way in the card's flip.
bool TestShelf::settled(QQuickItem *item) const
{
    // While the card flips, the item's width mapped to the scene falls below its own width. Equal
    // widths mean it faces the viewer, while a 300-wide button mapped to 150 is caught half-way.
    return m_scene->isShown(item)
        && qFuzzyCompare(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).width(), item->width());
}

bool TestShelf::facingFront(QQuickItem *card) const
{
    // The back is up, or still turning, while flipped is set or the more button is not fully
    // shown.
    return !card->property("flipped").toBool() && settled(child(card, QStringLiteral("moreButton")));
}

QStringList TestShelf::cardTitlesInOrder() const
{
    QStringList titles;
    for (QQuickItem *item : ShelfScene::cards(*m_scene))
        titles.append(item->property("duaData").value<QObject *>()->property("titel").toString());
    return titles;
}

void TestShelf::cardFront()
{
    // Installed: full colour, remove button, cover opens; not installed: greyed, download.
    QQuickItem *installed = card(*m_scene, QStringLiteral("200101"));
    // 200102 is not in the fixture's status map and shows as not installed.
    QQuickItem *idle = card(*m_scene, QStringLiteral("200102"));
    QVERIFY(m_scene->isShown(child(installed, QStringLiteral("removeButton"))));
    QVERIFY(!m_scene->isShown(child(installed, QStringLiteral("downloadButton"))));
    QVERIFY(!m_scene->isShown(child(installed, QStringLiteral("updateButton"))));
    QVERIFY(m_scene->isShown(child(idle, QStringLiteral("downloadButton"))));
    QVERIFY(!m_scene->isShown(child(idle, QStringLiteral("removeButton"))));
    QVERIFY(!child(idle, QStringLiteral("coverButton"))->isEnabled());
    // 200103, stored at status 1, offers an update.
    QVERIFY(m_scene->isShown(child(card(*m_scene, QStringLiteral("200103")), QStringLiteral("updateButton"))));

    // Without a cover the empty picture stands in.
    auto *cover = child(installed, QStringLiteral("coverButton"))->property("contentItem").value<QQuickItem *>();
    QCOMPARE(cover->property("source").toUrl(), QUrl(QStringLiteral("qrc:/img/noImage.png")));

    // A title of four lines is cut at the end of the third; a short one is whole.
    auto *longOne = child(card(*m_scene, QStringLiteral("200105")), QStringLiteral("titleText"));
    QCOMPARE(longOne->property("lineCount").toInt(), 3);
    QVERIFY(longOne->property("truncated").toBool());
    QVERIFY(!child(installed, QStringLiteral("titleText"))->property("truncated").toBool());

    // The cover of an installed product opens it: the product page is pushed.
    auto *dua = installed->property("duaData").value<QObject *>();
    const int clicksBefore = dua->property("clicks").toInt();
    QVERIFY(m_scene->click(child(installed, QStringLiteral("coverButton"))));
    // Depth 2: the test page is pushed over the shelf.
    QTRY_COMPARE(eval(QStringLiteral("stackView.depth")).toInt(), 2);
    QCOMPARE(eval(QStringLiteral("stackView.currentItem.duaId")).toString(), QStringLiteral("200101"));
    QCOMPARE(dua->property("clicks").toInt(), clicksBefore + 1);
    eval(QStringLiteral("closeBrowserPage()"));
    QTRY_COMPARE(eval(QStringLiteral("stackView.depth")).toInt(), 1);
    // Waits out the pop transition, so the next test starts on a still stack.
    QTRY_VERIFY(!eval(QStringLiteral("stackView.busy")).toBool());
}

void TestShelf::backTexts_data()
{
    QTest::addColumn<QString>("dienstId");
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QString>("isbn");
    // Two packages give the plural label and one row each; one package gives the singular label.
    QTest::newRow("two packages") << "200102" << QStringList{"Paketgrößen: Grundpaket 3 MB", "Medienpaket 50 MB"}
                                  << "ISBN: 978-3-00-100102-4";
    QTest::newRow("one package") << "200101" << QStringList{"Paketgröße: Grundpaket 2 MB"} << "ISBN: 978-3-00-100101-7";
}

void TestShelf::backTexts()
{
    QFETCH(QString, dienstId);
    QFETCH(QStringList, sizes);
    QFETCH(QString, isbn);
    QQuickItem *item = card(*m_scene, dienstId);
    // The more button turns the card to its back.
    QVERIFY(m_scene->click(child(item, QStringLiteral("moreButton"))));
    // Waits until the back's online button exists and the flip is over.
    QTRY_VERIFY(child(item, QStringLiteral("onlineButton")) && settled(child(item, QStringLiteral("onlineButton"))));
    QCOMPARE(child(item, QStringLiteral("isbnText"))->property("text").toString(), isbn);
    for (int i = 0; i < sizes.size(); ++i)
        QCOMPARE(child(item, QStringLiteral("packageSize%1").arg(i))->property("text").toString(), sizes.at(i));
    // packageSize rows are numbered from 0, so index sizes.size() is the first that must not
    // exist.
    QVERIFY(!child(item, QStringLiteral("packageSize%1").arg(sizes.size())));
    m_scene->screenshot(QStringLiteral("back-") + dienstId);

    // The online page: the bridge's address of the product.
    QVERIFY(m_scene->click(child(item, QStringLiteral("onlineButton"))));
    // Exactly one address reaches the system, and its path is the product's id.
    QCOMPARE(m_system.urls.size(), 1);
    QCOMPARE(m_system.urls.first().path(), QStringLiteral("/") + dienstId);

    QVERIFY(m_scene->click(child(item, QStringLiteral("closeButton"))));
    // Closing turns the card back, and the next test expects the front.
    QTRY_VERIFY(facingFront(item));
}

namespace {
// Takes the reply by value and sets delayMs on the copy, so the caller's reply stays as it was.
VelmoTest::HttpReply delayed(VelmoTest::HttpReply reply, int ms)
{
    reply.delayMs = ms;
    return reply;
}
} // namespace

bool TestShelf::openDownload(const QString &dienstId)
{
    QQuickItem *item = card(*m_scene, dienstId);
    // Calls the card's pressed_download function and fails at once if the card is not found or the
    // call fails.
    if (!item || !QMetaObject::invokeMethod(item, "pressed_download"))
        return false;
    // qWaitFor's default five-second timeout bounds the wait for the dialog to open.
    return QTest::qWaitFor([this] { return eval(QStringLiteral("duaDownload.opened")).toBool(); });
}

void TestShelf::downloadDialogRows_data()
{
    QTest::addColumn<QString>("dienstId");
    QTest::addColumn<QList<bool>>("checked");
    QTest::addColumn<QList<bool>>("changeable");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<bool>("firstEnabled");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<bool>("secondEnabled");
    QTest::addColumn<bool>("narrow");
    // Text of the first button while nothing of the product is installed.
    const QString abort = QStringLiteral("gesamten Downloadvorgang abbrechen");
    // Each case runs twice, in the wide window and at 600 wide, with the same expectations for
    // rows and buttons.
    for (const bool narrow : {false, true}) {
        const QByteArray layout = narrow ? " (narrow)" : "";
        // Base package ticked and fixed, media package free: the first button is the disabled
        // abort, and the second starts the download.
        QTest::newRow("not installed, two packages" + layout)
            << "200102" << QList<bool>{true, false} << QList<bool>{false, true} << abort << false << "Download starten"
            << true << narrow;
        // Complete: one fixed row, the open button works and the start button is off.
        QTest::newRow("complete" + layout) << "200101" << QList<bool>{true} << QList<bool>{false} << "ÖFFNEN" << true
                                           << "Download starten" << false << narrow;
        // Base installed: the open button works, and the second button starts an update.
        QTest::newRow("base installed, update" + layout) << "200103" << QList<bool>{true, false} << QList<bool>{false, true}
                                                         << "ÖFFNEN" << true << "Update Starten" << true << narrow;
    }
}

void TestShelf::downloadDialogRows()
{
    QFETCH(QString, dienstId);
    QFETCH(QList<bool>, checked);
    QFETCH(QList<bool>, changeable);
    QFETCH(QString, firstText);
    QFETCH(bool, firstEnabled);
    QFETCH(QString, secondText);
    QFETCH(bool, secondEnabled);
    QFETCH(bool, narrow);
    // The narrow window is set before the dialog opens; cleanup restores the wide one.
    if (narrow)
        resizeWindow(600, 800);
    QVERIFY(openDownload(dienstId));

    for (int row = 0; row < checked.size(); ++row) {
        QQuickItem *box = m_scene->item(QStringLiteral("packageCheck%1").arg(row));
        QVERIFY(box);
        QCOMPARE(box->property("checked").toBool(), checked.at(row));
        // A click on the box and one on the label: each toggles only a changeable row.
        QVERIFY(m_scene->click(box));
        // A fixed row stays as it was and a changeable one flips, so the media row of 200102 goes
        // from unticked to ticked.
        QCOMPARE(box->property("checked").toBool(), changeable.at(row) ? !checked.at(row) : checked.at(row));
        QVERIFY(m_scene->click(m_scene->item(QStringLiteral("packageLabel%1").arg(row))));
        // After the second click every row is back where it began, so the buttons below are
        // checked in the dialog's first state.
        QCOMPARE(box->property("checked").toBool(), checked.at(row));
    }
    QQuickItem *first = m_scene->item(QStringLiteral("firstButton"));
    QQuickItem *second = m_scene->item(QStringLiteral("secondButton"));
    QCOMPARE(first->property("text").toString(), firstText);
    QCOMPARE(first->isEnabled(), firstEnabled);
    QCOMPARE(second->property("text").toString(), secondText);
    QCOMPARE(second->isEnabled(), secondEnabled);
    // Wide: side by side at the two ends; narrow: stacked, the window's full width.
    const QRectF a = first->mapRectToScene(QRectF(0, 0, first->width(), first->height()));
    const QRectF b = second->mapRectToScene(QRectF(0, 0, second->width(), second->height()));
    if (narrow) {
        // At 600 wide the dialog takes the whole window.
        QCOMPARE(eval(QStringLiteral("duaDownload.width")).toReal(), 600.0);
        QVERIFY(b.top() >= a.bottom());
        // 570 = 600 − 30: the stacked buttons leave 30 of the dialog's width, as the wide pair
        // does.
        QCOMPARE(a.width(), 570.0);
        QCOMPARE(b.width(), 570.0);
    } else {
        QCOMPARE(a.top(), b.top());
        QCOMPARE(b.right() - a.left(), eval(QStringLiteral("duaDownload.width")).toReal() - 30);
    }
    // The free space is shown with a unit that ends in B.
    QVERIFY(eval(QStringLiteral("duaDownload.freeSpaceText")).toString().endsWith(QLatin1String("B")));
    m_scene->screenshot(QStringLiteral("dialog-") + dienstId + (narrow ? QStringLiteral("-narrow") : QString()));
}

void TestShelf::openFromDialog()
{
    QVERIFY(openDownload(QStringLiteral("200101")));
    QQuickItem *first = m_scene->item(QStringLiteral("firstButton"));
    QCOMPARE(first->property("text").toString(), QStringLiteral("ÖFFNEN"));
    // The product page comes after the dialog has closed.
    m_dialogOpenAtPush = true;
    QObject *stack = m_scene->find(QStringLiteral("stackView"));
    // stackView is a QML object found by name, so its depthChanged is connected by signature
    // string.
    QVERIFY(connect(stack, SIGNAL(depthChanged()), this, SLOT(stackDepthChanged())));
    QVERIFY(m_scene->click(first));
    QTRY_COMPARE(eval(QStringLiteral("stackView.depth")).toInt(), 2);
    // False only if the dialog was already closed when the depth changed.
    QVERIFY(!m_dialogOpenAtPush);
    // Disconnected, so pushes in later tests do not call the slot.
    disconnect(stack, SIGNAL(depthChanged()), this, SLOT(stackDepthChanged()));
    QCOMPARE(eval(QStringLiteral("stackView.currentItem.duaId")).toString(), QStringLiteral("200101"));
    eval(QStringLiteral("closeBrowserPage()"));
    QTRY_COMPARE(eval(QStringLiteral("stackView.depth")).toInt(), 1);
    QTRY_VERIFY(!eval(QStringLiteral("stackView.busy")).toBool());
}

void TestShelf::updateQuestion()
{
    QVERIFY(openDownload(QStringLiteral("200103")));
    QObject *question = m_scene->find(QStringLiteral("updateQuestion"));
    // The question starts closed; the second button, the update start here, opens it.
    QVERIFY(!question->property("isOpen").toBool());
    QVERIFY(m_scene->click(QStringLiteral("secondButton")));
    QTRY_VERIFY(question->property("isOpen").toBool());
    QCOMPARE(question->property("text").toString(), QStringLiteral("Möchten Sie dieses Produkt Updaten?"));
    QCOMPARE(question->property("firstText").toString(), QStringLiteral("Jetzt Updaten"));
    QCOMPARE(question->property("secondText").toString(), QStringLiteral("Zurück"));
    // "Zurück" leaves the product as it was.
    QTRY_COMPARE(question->property("opacity").toReal(), 1.0);
    m_scene->screenshot(QStringLiteral("update-question"));
    QVERIFY(m_scene->click(question->findChild<QQuickItem *>(QStringLiteral("messageSecondButton"))));
    QTRY_VERIFY(!question->property("isOpen").toBool());
    // Backing out with "Zurück" starts no download.
    QVERIFY(!card(*m_scene, QStringLiteral("200103"))->property("duaData").value<QObject *>()->property("downloading").toBool());
}

void TestShelf::keys()
{
    QQuickItem *grid = m_scene->item(QStringLiteral("duaGrid"));
    // The grid needs focus for the arrow keys.
    grid->forceActiveFocus();
    // Starts on the first card, whatever the last test left.
    grid->setProperty("currentIndex", 0);
    // Titles ascending, four columns: Ästhetik, Erdkunde, Geschichte, Mathematik / Zoologie.
    m_scene->key(Qt::Key_Right);
    QCOMPARE(grid->property("currentIndex").toInt(), 1);
    m_scene->key(Qt::Key_Left);
    QCOMPARE(grid->property("currentIndex").toInt(), 0);
    m_scene->key(Qt::Key_Down);
    // Down moves one row of four cards: index 0 to 4 at 1280 wide.
    QCOMPARE(grid->property("currentIndex").toInt(), 4);
    m_scene->key(Qt::Key_Up);
    QCOMPARE(grid->property("currentIndex").toInt(), 0);

    // "i" flips the focused card, Enter asks for the download of one not installed.
    QObject *dua = eval(QStringLiteral("duaFilter.at(0)")).value<QObject *>();
    QCOMPARE(dua->property("titel").toString(), QStringLiteral("Ästhetik im Alltag"));
    m_scene->key(Qt::Key_I);
    QTRY_VERIFY(dua->property("flipped").toBool());
    m_scene->key(Qt::Key_I);
    QTRY_VERIFY(!dua->property("flipped").toBool());
    // Return on card 0, the not-installed 200104, opens its download dialog.
    m_scene->key(Qt::Key_Return);
    QTRY_VERIFY(eval(QStringLiteral("duaDownload.opened")).toBool());
    QCOMPARE(eval(QStringLiteral("duaDownload.duaId")).toString(), QStringLiteral("200104"));
    // The dialog has the keys now.
    QVERIFY(m_scene->focusItem() && m_scene->focusItem() != grid);
}

void TestShelf::offlineAndBusy()
{
    QQuickItem *idle = card(*m_scene, QStringLiteral("200102"));
    // Offline, the download button shows the error popup and no dialog.
    m_scene->globals().networkStatus->change(false);
    QVERIFY(m_scene->click(child(idle, QStringLiteral("downloadButton"))));
    QTRY_COMPARE(eval(QStringLiteral("errorPopup.opened")).toBool(), true);
    QCOMPARE(eval(QStringLiteral("errorPopup.errorCode")).toString(), QStringLiteral("QML/N: 1"));
    QVERIFY(!eval(QStringLiteral("duaDownload.opened")).toBool());
    eval(QStringLiteral("errorPopup.close()"));
    QTRY_VERIFY(!eval(QStringLiteral("errorPopup.visible")).toBool());

    QVERIFY(m_scene->click(child(idle, QStringLiteral("moreButton"))));
    QTRY_VERIFY(child(idle, QStringLiteral("onlineButton")) && settled(child(idle, QStringLiteral("onlineButton"))));
    QVERIFY(m_scene->click(child(idle, QStringLiteral("onlineButton"))));
    // The online page offline gives another error, and no address reaches the system.
    QTRY_COMPARE(eval(QStringLiteral("errorPopup.errorCode")).toString(), QStringLiteral("QML/N: 0"));
    QVERIFY(m_system.urls.isEmpty());
    eval(QStringLiteral("errorPopup.close()"));
    QTRY_VERIFY(!eval(QStringLiteral("errorPopup.visible")).toBool());
    QVERIFY(m_scene->click(child(idle, QStringLiteral("closeButton"))));
    QTRY_VERIFY(facingFront(idle));

    // Online while the manager is busy with the shelf: please wait.
    m_scene->globals().networkStatus->change(true);
    // The holdings request answers after 3000 ms, which keeps the manager busy long enough for the
    // click.
    m_portal.server().route("/drm/api/1.0/holdings", delayed(VelmoTest::HttpReply::json(R"({"count":0,"items":[]})"), 3000));
    // Starts the online refresh; the next line waits until the manager reports busy.
    m_scene->globals().duaManager->getOnlineDuas();
    QTRY_VERIFY(m_scene->globals().duaManager->isBusy());
    QVERIFY(m_scene->click(child(idle, QStringLiteral("downloadButton"))));
    // While the manager is busy, a please-wait message comes up in place of the dialog.
    QTRY_VERIFY(eval(QStringLiteral("pleaseWaitMessage.isOpen")).toBool());
    QVERIFY(!eval(QStringLiteral("duaDownload.opened")).toBool());
    // Waits past the 3000 ms delay so the next test finds the manager idle; cleanup closes the
    // message.
    QTRY_VERIFY_WITH_TIMEOUT(!m_scene->globals().duaManager->isBusy(), 10000);
}

void TestShelf::removalQuestion()
{
    QQuickItem *installed = card(*m_scene, QStringLiteral("200101"));
    QVERIFY(m_scene->click(child(installed, QStringLiteral("removeButton"))));
    QTRY_VERIFY(eval(QStringLiteral("duaRemove.opened")).toBool());
    // The dialog is for the product that was clicked.
    QCOMPARE(eval(QStringLiteral("duaRemove.duaData.dienstId")).toString(), QStringLiteral("200101"));
    m_scene->screenshot(QStringLiteral("removal-question"));
    // Escape closes it, and the product stays.
    m_scene->key(Qt::Key_Escape);
    QTRY_VERIFY(!eval(QStringLiteral("duaRemove.visible")).toBool());
    // Still at the stored status 2: Escape removed nothing.
    QCOMPARE(installed->property("duaData").value<QObject *>()->property("status").toInt(), 2);
}

void TestShelf::diskSpace()
{
    // A package of 5 PB: the dialog warns when it shows the row, and refuses to start.
    QObject *dua = card(*m_scene, QStringLiteral("200106"))->property("duaData").value<QObject *>();
    // Opening alone raises the notice, before any start is pressed.
    QVERIFY(openDownload(QStringLiteral("200106")));
    QTRY_VERIFY(eval(QStringLiteral("errorPopup.opened")).toBool());
    QCOMPARE(eval(QStringLiteral("errorPopup.errorCode")).toString(), QStringLiteral("DDM/S: 1"));
    QCOMPARE(eval(QStringLiteral("errorPopup.errorLabel")).toString(), QStringLiteral("Nicht genug Speicher!"));
    // Checked while the dialog and the notice are both open.
    noticeAboveTheDialog();
    eval(QStringLiteral("errorPopup.close()"));
    QTRY_VERIFY(!eval(QStringLiteral("errorPopup.visible")).toBool());

    // Pressing start gives the same notice and starts nothing.
    QVERIFY(m_scene->click(QStringLiteral("secondButton")));
    QTRY_VERIFY(eval(QStringLiteral("errorPopup.opened")).toBool());
    QCOMPARE(eval(QStringLiteral("errorPopup.errorCode")).toString(), QStringLiteral("DDM/S: 1"));
    QVERIFY(!dua->property("downloading").toBool());
    noticeAboveTheDialog();
}

void TestShelf::noticeAboveTheDialog()
{
    // The notice is drawn over the dialog, the dialog's buttons included: where the two
    // overlap, a person sees the notice.
    QQuickItem *notice = m_scene->item(QStringLiteral("errorPopupContent"));
    QVERIFY(notice);
    // Waits for the popup's fade-in to end, so the grabbed pixels are final.
    QTRY_COMPARE(notice->parentItem()->opacity(), 1.0);
    m_scene->screenshot(QStringLiteral("disk-space-notice"));
    // The grab is in device pixels, so each scene point is scaled by the ratio below: at ratio 2,
    // the point 100,50 is read at 200,100.
    const QImage shot = m_scene->grab();
    const QRectF noticeArea = notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()));
    int checked = 0;
    // Each dialog part is sampled only where it lies under the notice; a part outside the notice
    // is skipped.
    for (const char *name : {"secondButton", "firstButton", "freeSpaceText", "downloadTitle"}) {
        QQuickItem *part = m_scene->item(QString::fromLatin1(name));
        QVERIFY(part);
        const QRectF overlap = noticeArea.intersected(part->mapRectToScene(QRectF(0, 0, part->width(), part->height())));
        if (overlap.isEmpty())
            continue;
        // The notice's ground is white; the buttons and the title bar are blue.
        const QPoint at = overlap.center().toPoint() * shot.devicePixelRatio();
        const QColor seen = shot.pixelColor(at);
        // A bright pixel is the notice's ground. A darker one still passes if nearColor, with a
        // tolerance of 40, finds it away from the dialog's blue.
        QVERIFY2(seen.lightness() > 200 || !VelmoTest::nearColor(seen, QColor(QStringLiteral("#066089")), 40),
                 qPrintable(QStringLiteral("%1 at %2,%3: %4").arg(QString::fromLatin1(name)).arg(at.x()).arg(at.y()).arg(seen.name())));
        ++checked;
    }
    // At least one part must overlap, or the loop checked nothing.
    QVERIFY(checked > 0);
    // The dialog lies under the notice's shade, the notice itself is not shaded.
    QQuickItem *dialog = m_scene->item(QStringLiteral("duaDownloadContent"));
    QVERIFY(dialog);
    const QRectF dialogArea = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
    // Taken 8 inside the dialog's left edge at the notice's middle height; it must be darker than
    // 200, as the shade makes it.
    const QPoint besideNotice = QPointF(dialogArea.left() + 8, noticeArea.center().y()).toPoint() * shot.devicePixelRatio();
    // Taken 8 inside the notice's lower left corner, on its own ground, which must stay above 245.
    const QPoint inNotice = QPointF(noticeArea.left() + 8, noticeArea.bottom() - 8).toPoint() * shot.devicePixelRatio();
    QVERIFY2(shot.pixelColor(inNotice).lightness() > 245, qPrintable(shot.pixelColor(inNotice).name()));
    QVERIFY2(shot.pixelColor(besideNotice).lightness() < 200, qPrintable(shot.pixelColor(besideNotice).name()));
}

void TestShelf::diskSpaceKeepsTheReserve()
{
    // Room for the packages themselves, but not beside the reserve the unpacking keeps
    // free: the dialog refuses to start, as the unpacking would refuse.
    constexpr qint64 gib = qint64(1) << 30;
    // 1 GiB + 10 bytes free out of 1000 GiB: enough for the 3 MB base package ticked by default,
    // so opening raises no notice, yet the start is refused.
    VelmoApp::DiskSpace::setProbe([](const QString &) { return VelmoApp::DiskSpace::Volume{gib + 10, 1000 * gib}; });
    // The guard hands setProbe an empty function on every exit from the test, including a failed
    // check's early return.
    const auto restore = qScopeGuard([] { VelmoApp::DiskSpace::setProbe({}); });
    QObject *dua = card(*m_scene, QStringLiteral("200102"))->property("duaData").value<QObject *>();
    QVERIFY(openDownload(QStringLiteral("200102")));
    // No notice on opening, because the packages alone fit.
    QVERIFY(!eval(QStringLiteral("errorPopup.opened")).toBool());
    QVERIFY(m_scene->click(QStringLiteral("secondButton")));
    QTRY_VERIFY(eval(QStringLiteral("errorPopup.opened")).toBool());
    QCOMPARE(eval(QStringLiteral("errorPopup.errorCode")).toString(), QStringLiteral("DDM/S: 1"));
    QCOMPARE(eval(QStringLiteral("errorPopup.errorLabel")).toString(), QStringLiteral("Nicht genug Speicher!"));
    QVERIFY(!dua->property("downloading").toBool());
    m_scene->screenshot(QStringLiteral("disk-space-reserve"));
    eval(QStringLiteral("errorPopup.close()"));
    eval(QStringLiteral("duaDownload.close()"));
    QTRY_VERIFY(!eval(QStringLiteral("errorPopup.visible")).toBool() && !eval(QStringLiteral("duaDownload.visible")).toBool());
}

void TestShelf::freeSpaceAsItIs()
{
    // The dialog shows the free space as it is while it is open (downloads, unpacking
    // and other programs change it), not as it was when it opened.
    constexpr qint64 gib = qint64(1) << 30;
    // free is captured by reference, so the probe reports each new value the next time it is
    // asked.
    qint64 free = 40 * gib;
    VelmoApp::DiskSpace::setProbe([&free](const QString &) { return VelmoApp::DiskSpace::Volume{free, 1000 * gib}; });
    // Made after free, so the guard runs first on exit and the probe never outlives the variable
    // it reads.
    const auto restore = qScopeGuard([] { VelmoApp::DiskSpace::setProbe({}); });
    QVERIFY(openDownload(QStringLiteral("200102")));
    QQuickItem *text = m_scene->item(QStringLiteral("freeSpaceText"));
    // The expected text uses the page's own formatFileSize, so the check does not depend on how
    // sizes are written.
    QTRY_COMPARE(text->property("text").toString(),
                 QStringLiteral("Verfügbarer Speicherplatz auf diesem Gerät: %1").arg(eval(QStringLiteral("formatFileSize(%1)").arg(free)).toString()));
    // Changed while the dialog is still open; within 5000 ms the text must follow without the
    // dialog being reopened.
    free = 3 * gib;
    QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(),
                              QStringLiteral("Verfügbarer Speicherplatz auf diesem Gerät: %1").arg(eval(QStringLiteral("formatFileSize(%1)").arg(free)).toString()),
                              5000);
}

// Typed into the sort bar's field, the search narrows the grid at once.
void TestShelf::search()
{
    QQuickItem *field = m_scene->item(QStringLiteral("searchField"));
    QQuickItem *grid = m_scene->item(QStringLiteral("duaGrid"));
    grid->forceActiveFocus();
    // Ctrl+F moves the focus from the grid to the search field.
    m_scene->key(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(field->hasActiveFocus());
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("Produkte durchsuchen"));

    typeText(QStringLiteral("ubungen"));
    // Counted without waiting, since the filter follows each key at once; only the cards are
    // waited for.
    QCOMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 1);
    QTRY_COMPARE(cardTitlesInOrder(), QStringList{QStringLiteral("Ästhetik im Alltag")});
    m_scene->screenshot(QStringLiteral("search"));

    // Two words, in different texts of the product; the ISBN's digits without hyphens.
    field->setProperty("text", QString());
    typeText(QStringLiteral("Schülerbuch 6"));
    QTRY_COMPARE(cardTitlesInOrder(), QStringList{QStringLiteral("Erdkunde unterwegs 6")});
    // Escape empties the field and brings back all six products.
    m_scene->key(Qt::Key_Escape);
    QCOMPARE(field->property("text").toString(), QString());
    QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 6);
    // 978300100101 drops the hyphens and the final digit of 978-3-00-100101-7, Mathematik's ISBN,
    // and still finds the product.
    typeText(QStringLiteral("978300100101"));
    QTRY_COMPARE(cardTitlesInOrder(), QStringList{QStringLiteral("Mathematik entdecken 5")});

    // Nothing found: a message in place of the cards, not the welcome hint.
    field->setProperty("text", QString());
    typeText(QStringLiteral("Chemie"));
    QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 0);
    // An empty result shows noSearchResult and keeps the welcome hint hidden.
    QVERIFY(m_scene->isShown(m_scene->item(QStringLiteral("noSearchResult"))));
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("onboarding"))));
    // searchClear empties the field and brings back all six products.
    QVERIFY(m_scene->click(QStringLiteral("searchClear")));
    QCOMPARE(field->property("text").toString(), QString());
    QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 6);
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("noSearchResult"))));

    // Down leaves the field for the cards.
    typeText(QStringLiteral("erdkunde"));
    m_scene->key(Qt::Key_Down);
    QVERIFY(grid->hasActiveFocus());
    // Emptied, so later tests see all six products.
    field->setProperty("text", QString());
}

void TestShelf::statusChangeKeepsTheCards()
{
    // One column, sorted by installation state, scrolled down to a product not installed.
    resizeWindow(340, 700);
    eval(QStringLiteral("Login.preferences.duaSortRole = DuaModel.DuaStatusRole; "
                        "Login.preferences.duaSortOrder = Qt.DescendingOrder"));
    // Index of 200102 in the filter, or -1, computed in the page.
    const QString rowOf = QStringLiteral("(function() { for (var i = 0; i < duaFilter.count; ++i)"
                                         " if (duaFilter.at(i).dienstId === '200102') return i; return -1 })()");
    QQuickItem *grid = m_scene->item(QStringLiteral("duaGrid"));
    // With one card per row the content must grow past 6 × 400 − 1 = 2399, tall enough to scroll.
    QTRY_VERIFY(grid->property("contentHeight").toReal() > 6 * 400 - 1);
    // Three products have a stored status, so sorted descending they lead and 200102 sits at index
    // 3 or later.
    QTRY_VERIFY(eval(rowOf).toInt() >= 3);
    QTest::qWait(500); // the new order's scroll to the top is over
    // Scrolls so that the card of 200102 starts at the top of the view.
    QMetaObject::invokeMethod(grid, "positionViewAtIndex", Q_ARG(int, eval(rowOf).toInt()),
                              Q_ARG(int, 0 /* GridView.Beginning */));
    QTRY_VERIFY(card(*m_scene, QStringLiteral("200102")));
    const qreal scrolledTo = grid->property("contentY").toReal();
    // The view is now more than 400 below the top, so a jump back would show.
    QVERIFY(scrolledTo > 400);
    // One spy for each card made so far; a pooledChanged on any of them means the grid recycled
    // that card during the move.
    std::vector<std::unique_ptr<QSignalSpy>> pooled;
    for (QQuickItem *item : ShelfScene::cards(*m_scene))
        pooled.emplace_back(new QSignalSpy(item, SIGNAL(pooledChanged())));

    // It finishes installing: it moves up among the installed ones, and the grid neither
    // drops its cards nor jumps back to the top.
    DuaData *product = m_scene->globals().duaManager->dua(QStringLiteral("200102"));
    // The status change alone must re-sort the filter.
    product->setStatus(DuaData::CompletePackage);
    // Installed ones (1) first, then the others (0).
    const QString groups = QStringLiteral("(function() { var s = ''; for (var i = 0; i < duaFilter.count; ++i)"
                                          " s += duaFilter.at(i).status === 0 ? '0' : '1'; return s })()");
    // 111100: 200102 joins the three with a stored status, and two products stay not installed.
    QTRY_COMPARE(eval(groups).toString(), QStringLiteral("111100"));
    QVERIFY(eval(rowOf).toInt() < 4);
    // Gives any scroll the re-sort might start time to happen before contentY is compared.
    QTest::qWait(300);
    QCOMPARE(grid->property("contentY").toReal(), scrolledTo);
    for (const auto &spy : pooled)
        QCOMPARE(spy->count(), 0);
    // Put back, and the old order waited for, so later tests meet the fixture's statuses.
    product->setStatus(DuaData::NoPackage);
    QTRY_VERIFY(eval(rowOf).toInt() >= 3);
}

void TestShelf::noWelcomeHintOnFullShelf()
{
    // Past the hint's moment: on a full shelf it never shows.
    QTRY_VERIFY_WITH_TIMEOUT(m_sinceLogin.elapsed() > 5500, 7000);
    // With all six products on the shelf, the hint stays hidden past that moment.
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("onboarding"))));
}

VELMO_SCENE_TEST_MAIN(TestShelf)
#include "tst_shelf.moc"
