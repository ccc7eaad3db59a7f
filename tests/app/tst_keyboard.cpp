#include "shelfscene.h"
#include "systemhandler.h"
#include "uiaudit.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using ShelfScene::card;
using ShelfScene::child;
using VelmoTest::describe;

namespace {
// A stored user whose name came from the identity server with a link in it.
const char userName[] = "<a href=\"https://boese.example/\">Erika</a> Muster";
const char markedSubtitle[] = "<a href=\"https://boese.example/\">Übungen</a> zur <b>Bildsprache</b>";
const char markedTitle[] = "Ästhetik im <a href=\"https://boese.example/\">Alltag</a>";
} // namespace

// The shelf by keyboard alone, as a person without a mouse works with it: pop-ups hand
// the focus back, keep Tab inside and close on Escape, the focus can be seen on every
// control, links in notices can be followed, and what the servers send stays text.
class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void focusComesBack_data();
    void focusComesBack();
    void modalForKeyboard_data();
    void modalForKeyboard();
    void updateQuestionBelongsToItsProduct();
    void focusCanBeSeen_data();
    void focusCanBeSeen();
    void tabIntoTheGridShowsTheCard();
    void linksInNoticesByKeyboard();
    void serverTextIsPlain();
    void signingInLeavesTheKeyboardOnTheShelf();

private:
    QVariant eval(const QString &script) const { return ShelfScene::eval(*m_scene, script); }
    // "objectName.property" of an object anywhere in the window.
    QVariant prop(const QString &spec) const
    {
        const QStringList parts = spec.split(QLatin1Char('.'));
        QObject *object = m_scene->find(parts.value(0));
        return object ? object->property(qPrintable(parts.value(1))) : QVariant();
    }
    QQuickItem *grid() const { return m_scene->item(QStringLiteral("duaGrid")); }
    // The shelf with the keyboard on the card in row `index` of the grid.
    QQuickItem *focusCard(int index);
    QQuickItem *cardAt(int index) const;
    bool closed(const QString &popup) const;
    // Opens a pop-up from opener as a person would; the item that holds it afterwards.
    QQuickItem *open(const QString &what);
    QQuickItem *popupScope(const QString &name) const;
    // The dialog of Geschichte through its card's update button.
    bool openUpdateDialog();
    // Tab to item and the pictures of the window just before and once it has the focus.
    bool tabToAndGrab(QQuickItem *item, QImage &unfocused, QImage &focused);

    VelmoTest::LocalPortal m_portal;
    QScopedPointer<VelmoTest::Scene> m_scene;
    VelmoTest::SystemHandler m_system;
    QTemporaryDir m_dir;
};

void TestKeyboard::initTestCase()
{
    QVERIFY(m_portal.start(QString::fromUtf8(userName)));
    m_scene.reset(new VelmoTest::Scene(m_portal.deploymentFile(), QString::fromUtf8(userName)));

    // The shelf of the other scene tests, one product with markup from the catalogue.
    QFile source(QFINDTESTDATA("fixtures/shelf.json"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QJsonArray products = QJsonDocument::fromJson(source.readAll()).array();
    for (int i = 0; i < products.size(); ++i) {
        QJsonObject product = products.at(i).toObject();
        if (product.value(QStringLiteral("dienst_id")).toString() == QLatin1String("200104")) {
            product.insert(QStringLiteral("titel"), QString::fromUtf8(markedTitle));
            product.insert(QStringLiteral("untertitel"), QString::fromUtf8(markedSubtitle));
            products.replace(i, product);
        }
    }
    const QString shelf = m_dir.filePath(QStringLiteral("shelf.json"));
    QFile target(shelf);
    QVERIFY(target.open(QIODevice::WriteOnly) && target.write(QJsonDocument(products).toJson()) > 0);
    target.close();
    QVERIFY(ShelfScene::writeFixture(shelf,
                                     {{QStringLiteral("200101"), 2}, {QStringLiteral("200103"), 1}, {QStringLiteral("200105"), 2}},
                                     {}));
    m_scene->globals().duaManager->d_loadDuaStatus();

    QVERIFY(m_scene->show());
    // The product page is a stand-in: these tests stay on the shelf.
    auto *page = new QQmlComponent(m_scene->view()->engine(), this);
    page->setData("import QtQuick 2.15\nItem { property string duaId; property string entrypoint; property bool noToolBar: true }",
                  QUrl(QStringLiteral("qrc:/qml/ProductPageStandIn.qml")));
    m_scene->root()->setProperty("browserPageDesktop", QVariant::fromValue(page));
    QTRY_VERIFY(m_scene->globals().login->isLoggedIn());
    QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 6);
    m_scene->view()->setWindowState(Qt::WindowNoState);
    m_scene->view()->resize(1280, 800);
    QTRY_COMPARE(m_scene->root()->width(), 1280.0);
    // Titles ascending: Ästhetik, Erdkunde, Geschichte, Mathematik / Riesenatlas, Zoologie.
    eval(QStringLiteral("Login.preferences.duaSortRole = DuaModel.TitelRole; "
                        "Login.preferences.duaSortOrder = Qt.AscendingOrder"));
    QTRY_VERIFY(cardAt(3));
    // The drawer shows after the start-up delay.
    QTest::qWait(600);
    // The pointer rests on the toolbar's edge, over no control.
    QTest::mouseMove(m_scene->view(), QPoint(2, 2));
}

void TestKeyboard::init()
{
    m_system.urls.clear();
}

void TestKeyboard::cleanup()
{
    eval(QStringLiteral("updatePopup.force = false; duaDownload.close(); duaRemove.close(); errorPopup.close();"
                        " updatePopup.close(); debugPopup.close(); quitMessage.close(); logoutMessage.close();"
                        " pleaseWaitMessage.close(); navigationDrawer.close(); debugEnabled = false"));
    QTRY_VERIFY(!eval(QStringLiteral("duaDownload.visible || duaRemove.visible || errorPopup.visible"
                                     " || updatePopup.visible || debugPopup.visible || quitMessage.visible"
                                     " || logoutMessage.visible || navigationDrawer.visible"))
                     .toBool());
    while (eval(QStringLiteral("stackView.depth")).toInt() > 1)
        eval(QStringLiteral("closeBrowserPage()"));
    ShelfScene::flipAllBack(*m_scene);
}

QQuickItem *TestKeyboard::cardAt(int index) const
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(grid(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
    return item;
}

QQuickItem *TestKeyboard::focusCard(int index)
{
    grid()->setProperty("currentIndex", index);
    QQuickItem *card = cardAt(index);
    if (card)
        card->forceActiveFocus(Qt::TabFocusReason);
    // A key makes the grid show where the keyboard is.
    m_scene->key(Qt::Key_Shift);
    return card;
}

bool TestKeyboard::closed(const QString &popup) const
{
    return QTest::qWaitFor([&] { return !eval(popup + QStringLiteral(".visible")).toBool(); }, 2000);
}

QQuickItem *TestKeyboard::popupScope(const QString &name) const
{
    QObject *object = m_scene->find(name);
    if (auto *item = qobject_cast<QQuickItem *>(object))
        return item;
    // A pop-up: its window item (the parent of its content).
    auto *content = object ? object->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

bool TestKeyboard::openUpdateDialog()
{
    QQuickItem *geschichte = focusCard(2);
    if (!VelmoTest::tabTo(*m_scene, child(geschichte, QStringLiteral("updateButton"))))
        return false;
    m_scene->key(Qt::Key_Return);
    return QTest::qWaitFor([this] { return eval(QStringLiteral("duaDownload.opened")).toBool(); });
}

// The steps a person takes to open each pop-up, from the control that opens it.
QQuickItem *TestKeyboard::open(const QString &what)
{
    if (what == QLatin1String("download dialog")) {
        QQuickItem *opener = focusCard(0); // Ästhetik, not installed
        m_scene->key(Qt::Key_Return);
        return QTest::qWaitFor([this] { return eval(QStringLiteral("duaDownload.opened")).toBool(); }) ? opener : nullptr;
    }
    if (what == QLatin1String("update question")) {
        // "Update Starten" in the dialog of Geschichte (base installed, update waiting),
        // opened with the card's update button.
        if (!openUpdateDialog())
            return nullptr;
        QQuickItem *opener = m_scene->item(QStringLiteral("secondButton"));
        if (!VelmoTest::tabTo(*m_scene, opener))
            return nullptr;
        m_scene->key(Qt::Key_Return);
        return QTest::qWaitFor([this] { return prop(QStringLiteral("updateQuestion.isOpen")).toBool(); }) ? opener : nullptr;
    }
    if (what == QLatin1String("removal question")) {
        // The remove button of Mathematik (installed), reached with Tab.
        QQuickItem *math = focusCard(3);
        QQuickItem *opener = child(math, QStringLiteral("removeButton"));
        if (!VelmoTest::tabTo(*m_scene, opener))
            return nullptr;
        m_scene->key(Qt::Key_Return);
        return QTest::qWaitFor([this] { return eval(QStringLiteral("duaRemove.opened")).toBool(); }) ? opener : nullptr;
    }
    if (what == QLatin1String("error pop-up") || what == QLatin1String("update notice")
        || what == QLatin1String("forced update")) {
        // Reported by the program while the keyboard is on a card.
        QQuickItem *opener = focusCard(1);
        if (what == QLatin1String("error pop-up"))
            eval(QStringLiteral("errorPopup.networkError('QML/T: 1')"));
        else
            eval(QStringLiteral("updatePopup.force = %1; updatePopup.errorLabel = 'Neu'; updatePopup.saveOpen()")
                     .arg(what == QLatin1String("forced update") ? "true" : "false"));
        const QString popup = what == QLatin1String("error pop-up") ? QStringLiteral("errorPopup") : QStringLiteral("updatePopup");
        return QTest::qWaitFor([&] { return eval(popup + QStringLiteral(".opened")).toBool(); }) ? opener : nullptr;
    }
    if (what == QLatin1String("quit question")) {
        // Back on the shelf (Alt+Left) asks whether to quit on this system.
        QQuickItem *opener = focusCard(1);
        QTest::qWait(300);
        m_scene->key(Qt::Key_Left, Qt::AltModifier);
        return QTest::qWaitFor([this] { return eval(QStringLiteral("quitMessage.isOpen")).toBool(); }) ? opener : nullptr;
    }
    if (what == QLatin1String("drawer") || what == QLatin1String("logout question")
        || what == QLatin1String("developer pop-up")) {
        QQuickItem *menu = m_scene->item(QStringLiteral("toolbarMenu"));
        focusCard(1);
        if (!VelmoTest::tabTo(*m_scene, menu, 40, Qt::Key_Backtab))
            return nullptr;
        m_scene->key(Qt::Key_Return);
        if (!QTest::qWaitFor([this] { return eval(QStringLiteral("navigationDrawer.opened")).toBool(); }))
            return nullptr;
        if (what == QLatin1String("drawer"))
            return menu;
        QQuickItem *entry = m_scene->item(what == QLatin1String("logout question") ? QStringLiteral("drawerLogout")
                                                                                  : QStringLiteral("drawerDebug"));
        if (!VelmoTest::tabTo(*m_scene, entry))
            return nullptr;
        m_scene->key(Qt::Key_Return);
        const QString shown = what == QLatin1String("logout question") ? QStringLiteral("logoutMessage.isOpen")
                                                                      : QStringLiteral("debugPopup.opened");
        return QTest::qWaitFor([&] { return prop(shown).toBool(); }) ? menu : nullptr;
    }
    return nullptr;
}

void TestKeyboard::focusComesBack_data()
{
    QTest::addColumn<QString>("popup");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("debug");
    QTest::newRow("download dialog") << "duaDownload" << "duaDownload.visible" << false;
    QTest::newRow("update question") << "updateQuestion" << "updateQuestion.isOpen" << false;
    QTest::newRow("removal question") << "duaRemove" << "duaRemove.visible" << false;
    QTest::newRow("error pop-up") << "errorPopup" << "errorPopup.visible" << false;
    QTest::newRow("update notice") << "updatePopup" << "updatePopup.visible" << false;
    QTest::newRow("quit question") << "quitMessage" << "quitMessage.isOpen" << false;
    QTest::newRow("logout question") << "logoutMessage" << "logoutMessage.isOpen" << false;
    QTest::newRow("drawer") << "navigationDrawer" << "navigationDrawer.opened" << false;
    QTest::newRow("developer pop-up") << "debugPopup" << "debugPopup.visible" << true;
}

// Escape closes each pop-up, and the keyboard is where it was before: on the control that
// opened it, and on a card the arrow keys go on from there.
void TestKeyboard::focusComesBack()
{
    QFETCH(QString, popup);
    QFETCH(QString, shown);
    QFETCH(bool, debug);
    if (debug)
        eval(QStringLiteral("debugEnabled = true"));
    QQuickItem *opener = open(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(opener);
    QVERIFY(prop(shown).toBool());
    QVERIFY2(m_scene->focusItem() != opener, "the pop-up did not take the keyboard");

    m_scene->key(Qt::Key_Escape);
    QTRY_VERIFY(!prop(shown).toBool());
    QTRY_COMPARE(describe(m_scene->focusItem()), describe(opener));
    QCOMPARE(m_scene->focusItem(), opener);
    if (opener->property("duaData").isValid()) {
        const int before = grid()->property("currentIndex").toInt();
        m_scene->key(Qt::Key_Right);
        QCOMPARE(grid()->property("currentIndex").toInt(), before + 1);
    }
}

void TestKeyboard::modalForKeyboard_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("escapeCloses");
    QTest::newRow("download dialog") << "duaDownload" << "duaDownload.visible" << true;
    QTest::newRow("update question") << "updateQuestion" << "updateQuestion.isOpen" << true;
    QTest::newRow("removal question") << "duaRemove" << "duaRemove.visible" << true;
    QTest::newRow("quit question") << "quitMessage" << "quitMessage.isOpen" << true;
    QTest::newRow("logout question") << "logoutMessage" << "logoutMessage.isOpen" << true;
    QTest::newRow("error pop-up") << "errorPopup" << "errorPopup.visible" << true;
    QTest::newRow("forced update") << "updatePopup" << "updatePopup.visible" << false;
    QTest::newRow("developer pop-up") << "debugPopup" << "debugPopup.visible" << true;
}

// Tab and Shift+Tab stay inside an open question or dialog; Escape closes it, unless it
// may not be closed.
void TestKeyboard::modalForKeyboard()
{
    QFETCH(QString, scope);
    QFETCH(QString, shown);
    QFETCH(bool, escapeCloses);
    if (scope == QLatin1String("debugPopup"))
        eval(QStringLiteral("debugEnabled = true"));
    QVERIFY(open(QString::fromLatin1(QTest::currentDataTag())));
    QQuickItem *inside = popupScope(scope);
    QVERIFY(inside);
    QVERIFY2(VelmoTest::contains(inside, m_scene->focusItem()), qPrintable(describe(m_scene->focusItem())));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        for (int i = 0; i < 12; ++i) {
            m_scene->key(key);
            QVERIFY2(VelmoTest::contains(inside, m_scene->focusItem()),
                     qPrintable(QStringLiteral("%1 × %2 left for %3").arg(key == Qt::Key_Tab ? "Tab" : "Shift+Tab").arg(i + 1)
                                    .arg(describe(m_scene->focusItem()))));
        }
    }
    m_scene->key(Qt::Key_Escape);
    if (escapeCloses) {
        QTRY_VERIFY(!prop(shown).toBool());
        // The update question closes alone: the dialog stays for the next choice.
        if (scope == QLatin1String("updateQuestion"))
            QVERIFY(eval(QStringLiteral("duaDownload.opened")).toBool());
    } else {
        QTest::qWait(300);
        QVERIFY(prop(shown).toBool());
    }
}

// The update question is about the product of the dialog it came from: it goes when the
// dialog goes, and never shows over another product's dialog.
void TestKeyboard::updateQuestionBelongsToItsProduct()
{
    QVERIFY(open(QStringLiteral("update question")));
    QCOMPARE(eval(QStringLiteral("duaDownload.duaId")).toString(), QStringLiteral("200103"));
    // The dialog goes while the question is asked (the program closes it, e.g. on a
    // sign-out).
    eval(QStringLiteral("duaDownload.close()"));
    QTRY_VERIFY(!eval(QStringLiteral("duaDownload.visible")).toBool());
    QVERIFY(!prop(QStringLiteral("updateQuestion.isOpen")).toBool());

    // The dialog of Erdkunde (nothing installed): no question over it, and the question's
    // button, were it pressed, would start nothing there.
    QObject *erdkunde = card(*m_scene, QStringLiteral("200102"))->property("duaData").value<QObject *>();
    focusCard(1);
    m_scene->key(Qt::Key_Return);
    QTRY_VERIFY(eval(QStringLiteral("duaDownload.opened")).toBool());
    QCOMPARE(eval(QStringLiteral("duaDownload.duaId")).toString(), QStringLiteral("200102"));
    QTest::qWait(200);
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("updateQuestion"))));
    QMetaObject::invokeMethod(m_scene->find(QStringLiteral("updateQuestion")), "doAction");
    QTest::qWait(100);
    QVERIFY(!erdkunde->property("downloading").toBool());
}

void TestKeyboard::focusCanBeSeen_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("control");
    QTest::newRow("toolbar menu") << "shelf" << "toolbarMenu";
    QTest::newRow("toolbar refresh") << "shelf" << "toolbarRefresh";
    QTest::newRow("sort option") << "shelf" << "sortOption1";
    QTest::newRow("card") << "shelf" << "card";
    QTest::newRow("card's more button") << "shelf" << "moreButton";
    QTest::newRow("card back's close button") << "back" << "closeButton";
    QTest::newRow("card back's online button") << "back" << "onlineButton";
    QTest::newRow("dialog header's close button") << "dialog" << "downloadCloseButton";
    QTest::newRow("dialog package choice") << "dialog" << "packageCheck1";
    QTest::newRow("dialog first button") << "installed dialog" << "firstButton";
    QTest::newRow("dialog second button") << "dialog" << "secondButton";
    QTest::newRow("question's button") << "question" << "messageFirstButton";
    QTest::newRow("drawer entry") << "drawer" << "drawerHelp";
    QTest::newRow("drawer close button") << "drawer" << "drawerCloseButton";
    QTest::newRow("error pop-up close button") << "error" << "errorPopupClose";
}

bool TestKeyboard::tabToAndGrab(QQuickItem *item, QImage &unfocused, QImage &focused)
{
    // A pop-up's only control has the focus from the start: take it away to compare.
    if (m_scene->focusItem() == item)
        item->parentItem()->forceActiveFocus();
    for (int i = 0; i < 40; ++i) {
        const QImage before = m_scene->grab();
        m_scene->key(Qt::Key_Tab);
        if (m_scene->focusItem() == item) {
            QTest::qWait(250); // hover and press effects settle
            unfocused = before;
            focused = m_scene->grab();
            return true;
        }
    }
    return false;
}

// The focus frame stands out from what is behind it (at least 3:1) on every control.
void TestKeyboard::focusCanBeSeen()
{
    QFETCH(QString, state);
    QFETCH(QString, control);
    QQuickItem *target = nullptr;
    QQuickItem *current = focusCard(2); // Geschichte
    if (state == QLatin1String("back")) {
        m_scene->key(Qt::Key_I);
        QTRY_VERIFY(child(current, control));
        QTest::qWait(500);
        target = child(current, control);
    } else if (state == QLatin1String("shelf")) {
        target = control == QLatin1String("card") ? current
            : control == QLatin1String("moreButton") ? child(current, control) : m_scene->item(control);
    } else if (state.endsWith(QLatin1String("dialog"))) {
        if (state == QLatin1String("installed dialog")) {
            QVERIFY(openUpdateDialog());
        } else {
            focusCard(1);
            m_scene->key(Qt::Key_Return);
            QTRY_VERIFY(eval(QStringLiteral("duaDownload.opened")).toBool());
        }
        target = m_scene->item(control);
    } else if (state == QLatin1String("question")) {
        QVERIFY(open(QStringLiteral("quit question")));
        target = m_scene->item(QStringLiteral("quitMessage"))->findChild<QQuickItem *>(control);
    } else if (state == QLatin1String("drawer")) {
        QVERIFY(open(QStringLiteral("drawer")));
        QTest::qWait(300);
        target = m_scene->item(control);
    } else if (state == QLatin1String("error")) {
        QVERIFY(open(QStringLiteral("error pop-up")));
        target = m_scene->item(control);
    }
    QVERIFY(target);
    QImage unfocused;
    QImage focused;
    QVERIFY2(tabToAndGrab(target, unfocused, focused), qPrintable(describe(m_scene->focusItem())));
    const QRectF rect = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    const double share = VelmoTest::focusShare(unfocused, focused, rect);
    if (share < 0.9) {
        unfocused.save(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/tst_keyboard-unfocused.png"));
        m_scene->screenshot(QStringLiteral("focus-") + control);
    }
    QVERIFY2(share >= 0.9, qPrintable(QStringLiteral("the focus shows along %1% of the edges").arg(qRound(share * 100))));
}

// Tab from the search field lands on the grid's current card: it is scrolled into sight
// and framed, even far down a narrow window.
void TestKeyboard::tabIntoTheGridShowsTheCard()
{
    m_scene->view()->resize(400, 700);
    QTRY_COMPARE(m_scene->root()->width(), 400.0);
    grid()->setProperty("currentIndex", 4);
    grid()->setProperty("keyboardInUse", false);
    grid()->setProperty("contentY", grid()->property("originY"));
    m_scene->item(QStringLiteral("searchField"))->forceActiveFocus(Qt::TabFocusReason);
    m_scene->key(Qt::Key_Tab);
    QQuickItem *card = cardAt(4);
    QVERIFY(card);
    QCOMPARE(m_scene->focusItem(), card);
    QTRY_COMPARE(VelmoTest::visibleRect(*m_scene, card).height(), card->height());
    QVERIFY(card->property("showsFocus").toBool());
    m_scene->screenshot(QStringLiteral("tab-into-grid"));
    m_scene->view()->resize(1280, 800);
    QTRY_COMPARE(m_scene->root()->width(), 1280.0);
}

// A link in a notice (the forced update's download address) is reached with Tab and
// opened with Enter; its name and the notice's are plain words.
void TestKeyboard::linksInNoticesByKeyboard()
{
    const QString address = QStringLiteral("https://www.velmo-lernen.example/download");
    eval(QStringLiteral("updatePopup.force = true; updatePopup.title = 'Neue Version';"
                        " updatePopup.errorLabel = 'Bitte laden Sie die <b>neue</b> Version: <a href=\"%1\">Neue Version laden</a>.';"
                        " updatePopup.saveOpen()").arg(address));
    QTRY_VERIFY(eval(QStringLiteral("updatePopup.opened")).toBool());
    QQuickItem *inside = popupScope(QStringLiteral("updatePopup"));

    QAccessibleInterface *link = nullptr;
    for (int i = 0; i < 6 && !link; ++i) {
        m_scene->key(Qt::Key_Tab);
        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(m_scene->focusItem());
        if (focused && focused->role() == QAccessible::Link)
            link = focused;
    }
    QVERIFY2(link, "Tab never reached the link");
    QVERIFY(VelmoTest::contains(inside, m_scene->focusItem()));
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("Neue Version laden"));
    m_scene->screenshot(QStringLiteral("notice-link"));
    m_scene->key(Qt::Key_Return);
    QTRY_COMPARE(m_system.urls, QList<QUrl>{QUrl(address)});

    for (const VelmoTest::AccessibleControl &control : VelmoTest::interactiveControls(*m_scene, inside))
        QVERIFY2(VelmoTest::nameProblem(control.name).isEmpty(), qPrintable(control.name));
    QAccessibleInterface *notice = QAccessible::queryAccessibleInterface(m_scene->item(QStringLiteral("updatePopupContent")));
    QVERIFY(notice);
    QCOMPARE(notice->text(QAccessible::Name),
             QStringLiteral("Neue Version: Bitte laden Sie die neue Version: Neue Version laden."));
}

// What the servers send is shown as it is: markup in a product's title or subtitle or in
// the user's name is text, never a link or a format.
void TestKeyboard::serverTextIsPlain()
{
    const auto noLink = [](QQuickItem *text) { return text && !VelmoTest::hasLink(text); };
    QQuickItem *name = m_scene->item(QStringLiteral("toolbarUserName"));
    QCOMPARE(name->property("text").toString(), QString::fromUtf8(userName));
    QVERIFY(noLink(name));

    QQuickItem *aesthetik = card(*m_scene, QStringLiteral("200104"));
    QVERIFY(aesthetik);
    QQuickItem *title = child(aesthetik, QStringLiteral("titleText"));
    QCOMPARE(title->property("text").toString(), QString::fromUtf8(markedTitle));
    QVERIFY(noLink(title));
    QQuickItem *subtitle = child(aesthetik, QStringLiteral("subtitleText"));
    QVERIFY(subtitle);
    QVERIFY(noLink(subtitle));

    QMetaObject::invokeMethod(aesthetik->property("duaData").value<QObject *>(), "flip");
    QTRY_VERIFY(child(aesthetik, QStringLiteral("backTitle")));
    QVERIFY(noLink(child(aesthetik, QStringLiteral("backTitle"))));
    QVERIFY(noLink(child(aesthetik, QStringLiteral("backSubtitle"))));

    focusCard(0);
    m_scene->key(Qt::Key_Return);
    QTRY_VERIFY(eval(QStringLiteral("duaDownload.opened")).toBool());
    QVERIFY(noLink(m_scene->item(QStringLiteral("downloadTitle"))));
    m_scene->screenshot(QStringLiteral("plain-text"));
}

// The sign-in page had the keyboard; once signed in, the keyboard is on the shelf and
// Tab goes on among the shown controls, not through the hidden sign-in page.
void TestKeyboard::signingInLeavesTheKeyboardOnTheShelf()
{
    m_scene->globals().login->logout();
    QQuickItem *login = m_scene->item(QStringLiteral("loginPopup"));
    QTRY_VERIFY(m_scene->isShown(login));
    // The person types into the sign-in page.
    QQuickItem *page = m_scene->item(QStringLiteral("loginWebView"));
    QTRY_VERIFY(page->property("item").value<QQuickItem *>());
    page->property("item").value<QQuickItem *>()->forceActiveFocus();
    QVERIFY(VelmoTest::contains(login, m_scene->focusItem()));

    QVERIFY(VelmoTest::Scene::writeStoredUser(QString::fromUtf8(userName)));
    m_scene->globals().login->login();
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->globals().login->isLoggedIn(), 20000);
    QTRY_VERIFY(!login->isVisible());
    QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 6);
    QVERIFY2(!VelmoTest::contains(login, m_scene->focusItem()), qPrintable(describe(m_scene->focusItem())));
    QVERIFY(VelmoTest::contains(m_scene->item(QStringLiteral("stackView")), m_scene->focusItem()));
    m_scene->key(Qt::Key_Tab);
    QVERIFY2(!VelmoTest::contains(login, m_scene->focusItem()), qPrintable(describe(m_scene->focusItem())));
    // (The cards fade in as the shelf fills again.)
    QTRY_VERIFY2(m_scene->isShown(m_scene->focusItem()), qPrintable(describe(m_scene->focusItem())));
}

VELMO_SCENE_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
