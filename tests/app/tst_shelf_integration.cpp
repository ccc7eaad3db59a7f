#include "devservices.h"
#include "install/duadownloadmanager.h"
#include "install/packagearchive.h"
#include "install/packagecache.h"
#include "install/resumerecord.h"
#include "products/dua.h"
#include "request.h"
#include "shelfscene.h"
#include "uiaudit.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlContext>
#include <QQmlExpression>
#include <QThread>
#include <QtTest>

using ShelfScene::card;
using ShelfScene::child;

// The shelf of the real window against the local publisher services: signed in through
// the identity server's page, a product downloaded with both packages through the
// download dialog (slowly, so its progress shows) and removed again; and a removal
// confirmed while a package is still downloading; a download paused and continued with
// the keyboard, in the dialog and on the card; a connection that stops sending; the
// dialog's keyboard in every state of a download.
class TestShelfIntegration : public QObject
{
    Q_OBJECT

public slots:
    void productRemoved() { m_downloadingAtRemoval = sender()->property("downloading").toBool(); }

private slots:
    void initTestCase();
    void init();
    void downloadBothPackagesThenRemove();
    void removalStopsARunningDownload();
    void pauseAndContinueThroughTheDialog();
    void pausedDownloadOnTheCard_data();
    void pausedDownloadOnTheCard();
    void stalledConnectionIsShown();
    void dialogKeyboardInEveryState();

private:
    QVariant eval(const QString &script) const { return ShelfScene::eval(*m_scene, script); }
    void admin(const QByteArray &path, const QByteArray &json);
    QObject *dua(const QString &dienstId) const;
    void openDownloadDialog(const QString &dienstId);
    void clickMessageButton(const QString &message, const QString &button);
    // The product as before its first download.
    void uninstall(const QString &dienstId);
    // The dialog's keyboard: on a control of the dialog that can be pressed and is not
    // the one that throws the download away (`expected` when given), with its focus
    // ring drawn; Escape closes the dialog.
    void keyboardStaysInTheDialog(const QString &state, const QString &expected);

    VelmoTest::DevServices m_services;
    QScopedPointer<VelmoTest::Scene> m_scene;
    bool m_downloadingAtRemoval = true;
};

void TestShelfIntegration::initTestCase()
{
    QVERIFY(m_services.open());
    m_scene.reset(new VelmoTest::Scene(m_services.deploymentFile()));
    QVERIFY(m_scene->show());
    m_scene->view()->setWindowState(Qt::WindowNoState);
    m_scene->view()->resize(1280, 800);

    // Sign in on the identity server's page, as a person types it in.
    auto *page = m_scene->find(QStringLiteral("loginWebView"));
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("item").value<QObject *>(), 20000);
    auto *webView = page->property("item").value<QObject *>();
    const QString fill = QStringLiteral(
        "(function() { var e = document.getElementById('email'); if (!e || window.velmoSent) return;"
        " window.velmoSent = true; e.value = 'lehrerin@velmo.test';"
        " document.getElementById('password').value = 'Tafel2024'; e.form.submit(); })()");
    QTRY_VERIFY_WITH_TIMEOUT((QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, fill)),
                              m_scene->globals().login->isLoggedIn()),
                             30000);
    QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("duaFilter.count")).toInt(), 4, 20000);
    QTRY_VERIFY(!m_scene->globals().duaManager->isBusy());
    QTRY_VERIFY(card(*m_scene, QStringLiteral("100102")) && card(*m_scene, QStringLiteral("100103")));
    m_scene->screenshot(QStringLiteral("1-shelf"));
}

void TestShelfIntegration::init()
{
    admin("/__admin/reset", "{}");
}

void TestShelfIntegration::admin(const QByteArray &path, const QByteArray &json)
{
    QVERIFY(m_services.admin(path, json));
}

QObject *TestShelfIntegration::dua(const QString &dienstId) const
{
    QQuickItem *item = card(*m_scene, dienstId);
    return item ? item->property("duaData").value<QObject *>() : nullptr;
}

void TestShelfIntegration::openDownloadDialog(const QString &dienstId)
{
    // (A dialog that is still closing takes the click.)
    QTRY_VERIFY(!eval(QStringLiteral("duaDownload.visible")).toBool());
    QQuickItem *button = child(card(*m_scene, dienstId), QStringLiteral("downloadButton"));
    // An installed product's card has no download button; its action is the same.
    if (m_scene->isShown(button))
        QVERIFY(m_scene->click(button));
    else
        QVERIFY(QMetaObject::invokeMethod(card(*m_scene, dienstId), "pressed_download"));
    QTRY_VERIFY(eval(QStringLiteral("duaDownload.opened")).toBool());
    QCOMPARE(eval(QStringLiteral("duaDownload.duaId")).toString(), dienstId);
}

void TestShelfIntegration::downloadBothPackagesThenRemove()
{
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":256,"intervalMs":100})");
    QObject *product = dua(QStringLiteral("100102"));
    // Cards are made anew when the shelf re-sorts: look each time.
    const auto cardPart = [this](const QString &name) { return child(card(*m_scene, QStringLiteral("100102")), name); };
    openDownloadDialog(QStringLiteral("100102"));
    QVERIFY(m_scene->click(QStringLiteral("packageCheck1")));
    QVERIFY(m_scene->item(QStringLiteral("packageCheck1"))->property("checked").toBool());
    QVERIFY(m_scene->click(QStringLiteral("secondButton")));

    // The first package's bar fills step by step; the card says what happens. (The dialog
    // makes its rows anew when the product's state changes: look the bar up each time.)
    QList<qreal> seen;
    QStringList texts;
    QElapsedTimer timer;
    timer.start();
    bool shot = false;
    while (product->property("status").toInt() != VelmoApp::Dua::CompletePackage && timer.elapsed() < 60000) {
        QQuickItem *bar = m_scene->item(QStringLiteral("packageProgress0"));
        if (!bar) {
            QTest::qWait(50);
            continue;
        }
        const qreal value = bar->property("value").toReal();
        if (seen.isEmpty() || !qFuzzyCompare(1 + seen.last(), 1 + value))
            seen.append(value);
        if (QQuickItem *status = cardPart(QStringLiteral("statusText"))) {
            if (!texts.contains(status->property("text").toString()))
                texts.append(status->property("text").toString());
        }
        if (!shot && value > 0.3 && value < 0.9) {
            m_scene->screenshot(QStringLiteral("2-dialog-mid-download"));
            shot = true;
        }
        QTest::qWait(50);
    }
    QCOMPARE(product->property("status").toInt(), int(VelmoApp::Dua::CompletePackage));
    QVERIFY2(std::count_if(seen.begin(), seen.end(), [](qreal v) { return v > 0.05 && v < 0.95; }) >= 3,
             qPrintable(QStringLiteral("%1 progress values").arg(seen.size())));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QVERIFY2(texts.contains(QStringLiteral("Produkt wird heruntergeladen.")), qPrintable(texts.join('|')));
    QTRY_COMPARE(cardPart(QStringLiteral("statusText"))->property("text").toString(),
                 QStringLiteral("Produkt ist erfolgreich heruntergeladen"));
    QCOMPARE(m_scene->item(QStringLiteral("firstButton"))->property("text").toString(), QStringLiteral("ÖFFNEN"));
    QVERIFY(m_scene->item(QStringLiteral("packageCheck1"))->property("checked").toBool());
    QVERIFY(!m_scene->item(QStringLiteral("packageCheck1"))->isEnabled());
    QVERIFY(m_scene->click(QStringLiteral("downloadCloseButton")));
    QTRY_VERIFY(!eval(QStringLiteral("duaDownload.visible")).toBool());
    m_scene->screenshot(QStringLiteral("3-downloaded"));

    const QString folder = ApplicationSettings::duaPath(QStringLiteral("100102"));
    QVERIFY(QDir(folder).exists());
    QVERIFY(m_scene->click(cardPart(QStringLiteral("removeButton"))));
    QTRY_VERIFY(eval(QStringLiteral("duaRemove.opened")).toBool());
    clickMessageButton(QStringLiteral("removeQuestion"), QStringLiteral("messageFirstButton"));
    QTRY_COMPARE_WITH_TIMEOUT(product->property("status").toInt(), int(VelmoApp::Dua::NoPackage), 10000);
    // The card says what is, at once: no "downloaded" beside the download button.
    QVERIFY(!cardPart(QStringLiteral("statusText"))->property("shown").toBool());
    QVERIFY(!product->property("recentlyDownloaded").toBool());
    QTRY_VERIFY(!QDir(folder).exists());
    QTRY_VERIFY(m_scene->isShown(child(card(*m_scene, QStringLiteral("100102")), QStringLiteral("downloadButton"))));
    QVERIFY(!m_scene->isShown(cardPart(QStringLiteral("statusText"))));
}

void TestShelfIntegration::clickMessageButton(const QString &message, const QString &button)
{
    QQuickItem *question = m_scene->item(message);
    QVERIFY(question);
    QTRY_COMPARE(question->opacity(), 1.0);
    QVERIFY(m_scene->click(question->findChild<QQuickItem *>(button)));
}

void TestShelfIntegration::removalStopsARunningDownload()
{
    // The base package first: then the product is installed and can be removed.
    QObject *product = dua(QStringLiteral("100103"));
    openDownloadDialog(QStringLiteral("100103"));
    QVERIFY(m_scene->click(QStringLiteral("secondButton")));
    QTRY_COMPARE_WITH_TIMEOUT(product->property("status").toInt(), int(VelmoApp::Dua::MainPackage), 20000);
    QVERIFY(m_scene->click(QStringLiteral("downloadCloseButton")));
    QTRY_VERIFY(!eval(QStringLiteral("duaDownload.visible")).toBool());

    // The removal question stays open beside the download dialog, which starts the
    // media package, slowly.
    QTRY_VERIFY(m_scene->isShown(child(card(*m_scene, QStringLiteral("100103")), QStringLiteral("removeButton"))));
    QVERIFY(m_scene->click(child(card(*m_scene, QStringLiteral("100103")), QStringLiteral("removeButton"))));
    QTRY_VERIFY(eval(QStringLiteral("duaRemove.opened")).toBool());
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":32,"intervalMs":200})");
    QVERIFY(QMetaObject::invokeMethod(card(*m_scene, QStringLiteral("100103")), "pressed_download"));
    QTRY_VERIFY(eval(QStringLiteral("duaDownload.opened")).toBool());
    QVERIFY(m_scene->click(QStringLiteral("packageCheck1")));
    QVERIFY(m_scene->click(QStringLiteral("secondButton")));
    QTRY_VERIFY_WITH_TIMEOUT(product->property("downloading").toBool(), 10000);
    QVERIFY(m_scene->click(QStringLiteral("downloadCloseButton")));
    QTRY_VERIFY(!eval(QStringLiteral("duaDownload.visible")).toBool());
    QVERIFY(eval(QStringLiteral("duaRemove.opened")).toBool());

    // "Jetzt löschen": the download is aborted first, then the content removed.
    QSignalSpy removed(product, SIGNAL(removed()));
    QVERIFY(connect(product, SIGNAL(removed()), this, SLOT(productRemoved())));
    QVERIFY(product->property("downloading").toBool());
    clickMessageButton(QStringLiteral("removeQuestion"), QStringLiteral("messageFirstButton"));
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 10000);
    QVERIFY(!m_downloadingAtRemoval);
    QTRY_COMPARE(product->property("status").toInt(), int(VelmoApp::Dua::NoPackage));
    // The aborted package does not come back later.
    QTest::qWait(1500);
    QCOMPARE(product->property("status").toInt(), int(VelmoApp::Dua::NoPackage));
    QVERIFY(!QDir(ApplicationSettings::duaPath(QStringLiteral("100103"))).exists());
}

void TestShelfIntegration::pauseAndContinueThroughTheDialog()
{
    // A teacher pauses a slow download in the dialog with the keyboard: the connection
    // closes, the row says "Pausiert" and keeps its progress. "Fortsetzen" goes on from
    // there and installs the product.
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":256,"intervalMs":100})");
    QObject *product = dua(QStringLiteral("100101"));
    QCOMPARE(product->property("status").toInt(), int(VelmoApp::Dua::NoPackage));
    openDownloadDialog(QStringLiteral("100101"));
    QQuickItem *pause = m_scene->item(QStringLiteral("pauseButton"));
    QVERIFY(pause);
    QVERIFY(!pause->isVisible());
    // "Download starten" from the keyboard: the pause button takes its place, and the focus.
    m_scene->item(QStringLiteral("secondButton"))->forceActiveFocus(Qt::TabFocusReason);
    m_scene->key(Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(product->property("downloading").toBool(), 10000);
    QTRY_VERIFY(pause->isVisible());
    QVERIFY(!m_scene->item(QStringLiteral("secondButton"))->isVisible());
    QTRY_VERIFY(pause->hasActiveFocus());
    QCOMPARE(pause->property("text").toString(), QStringLiteral("Pausieren"));
    const auto accessibleName = [pause] {
        QQmlExpression name(qmlContext(pause), pause, QStringLiteral("Accessible.name"));
        return name.evaluate().toString();
    };
    QCOMPARE(accessibleName(), QStringLiteral("Pausieren"));
    const auto progress = [this] {
        QQuickItem *bar = m_scene->item(QStringLiteral("packageProgress0"));
        return bar ? bar->property("value").toReal() : -1.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(progress() > 0.15, 30000);

    // Tab from the first button to the pause button, Space presses it.
    m_scene->item(QStringLiteral("firstButton"))->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 5 && !pause->hasActiveFocus(); ++i)
        m_scene->key(Qt::Key_Tab);
    QVERIFY(pause->hasActiveFocus());
    m_scene->key(Qt::Key_Space);
    QTRY_VERIFY(product->property("paused").toBool());
    QVERIFY(!product->property("downloading").toBool());
    QCOMPARE(pause->property("text").toString(), QStringLiteral("Fortsetzen"));
    QCOMPARE(accessibleName(), QStringLiteral("Fortsetzen"));
    QVERIFY(pause->hasActiveFocus());
    // A paused download holds no connection, and keeps what it has.
    QTRY_COMPARE(m_services.state().value(QStringLiteral("openDownloads")).toInt(), 0);
    QTRY_VERIFY(m_scene->isShown(m_scene->item(QStringLiteral("packagePaused0"))));
    // The bar shows the share of the archive that is on the disk.
    const QString archive = VelmoApp::PackageCache::archivePath(QStringLiteral("100101"), QStringLiteral("1"));
    const qreal kept = VelmoApp::ResumeRecord::read(archive).percentOf(QFileInfo(archive).size()) / 100.0;
    QVERIFY2(kept > 0.15, qPrintable(QString::number(kept)));
    QTRY_COMPARE(progress(), kept);
    QVERIFY(m_scene->item(QStringLiteral("firstButton"))->isEnabled());
    QVERIFY(!eval(QStringLiteral("errorPopup.opened")).toBool());
    m_scene->screenshot(QStringLiteral("4-dialog-paused"));
    const int before = m_services.state().value(QStringLiteral("downloads")).toArray().size();
    QTest::qWait(500);
    QCOMPARE(m_services.state().value(QStringLiteral("downloads")).toArray().size(), before);
    QCOMPARE(progress(), kept);

    // Full speed again; Return on the focused button goes on.
    admin("/__admin/reset", "{}");
    m_scene->key(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(product->property("status").toInt(), int(VelmoApp::Dua::CompletePackage), 30000);
    QVERIFY(!product->property("paused").toBool());
    const QJsonArray downloads = m_services.state().value(QStringLiteral("downloads")).toArray();
    QCOMPARE(downloads.size(), 1);
    QVERIFY(downloads.at(0)[QStringLiteral("range")].toString().startsWith(QStringLiteral("bytes=")));
    QCOMPARE(downloads.at(0)[QStringLiteral("status")].toInt(), 206);
    QTRY_VERIFY(!pause->isVisible());
    // The focus did not fall out of the dialog with the hidden button: one of the
    // dialog's buttons that can be pressed has it.
    const QStringList buttons{QStringLiteral("firstButton"), QStringLiteral("secondButton"),
                              QStringLiteral("downloadCloseButton")};
    QTRY_VERIFY(m_scene->focusItem() && buttons.contains(m_scene->focusItem()->objectName()));
    QVERIFY(m_scene->focusItem()->isVisible() && m_scene->focusItem()->isEnabled());
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("packagePaused0"))));
    QTRY_COMPARE(progress(), 1.0);
    m_scene->screenshot(QStringLiteral("5-dialog-continued"));
    QVERIFY(m_scene->click(QStringLiteral("downloadCloseButton")));
}

void TestShelfIntegration::uninstall(const QString &dienstId)
{
    QObject *product = dua(dienstId);
    QVERIFY(product);
    QTRY_VERIFY(!product->property("downloading").toBool() && !product->property("extracting").toBool());
    if (product->property("status").toInt() != VelmoApp::Dua::NoPackage || product->property("paused").toBool())
        QVERIFY(QMetaObject::invokeMethod(product, "remove"));
    QTRY_COMPARE(product->property("status").toInt(), int(VelmoApp::Dua::NoPackage));
    QTRY_VERIFY(!QDir(ApplicationSettings::duaPath(dienstId)).exists());
    QVERIFY(!product->property("paused").toBool());
}

void TestShelfIntegration::pausedDownloadOnTheCard_data()
{
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("by keyboard") << true;
    QTest::newRow("by mouse") << false;
}

void TestShelfIntegration::pausedDownloadOnTheCard()
{
    // A download paused (here: in the dialog, which is then closed) shows on its card:
    // how far it came, "Pausiert", and "Fortsetzen", which goes on from the card.
    QFETCH(bool, keyboard);
    const QString id = QStringLiteral("100103");
    uninstall(id);
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":256,"intervalMs":100})");
    QObject *product = dua(id);
    openDownloadDialog(id);
    QVERIFY(m_scene->click(QStringLiteral("secondButton")));
    QTRY_VERIFY_WITH_TIMEOUT(product->property("downloading").toBool(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->item(QStringLiteral("packageProgress0"))->property("value").toReal() > 0.1, 30000);
    QVERIFY(m_scene->click(QStringLiteral("pauseButton")));
    QTRY_VERIFY(product->property("paused").toBool());
    QVERIFY(m_scene->click(QStringLiteral("downloadCloseButton")));
    QTRY_VERIFY(!eval(QStringLiteral("duaDownload.visible")).toBool());

    const auto cardPart = [this, id](const QString &name) { return child(card(*m_scene, id), name); };
    QTRY_VERIFY(m_scene->isShown(cardPart(QStringLiteral("pausedRow"))));
    QCOMPARE(cardPart(QStringLiteral("pausedText"))->property("text").toString(), QStringLiteral("Pausiert"));
    const int kept = product->property("downloadProgress").toInt();
    QVERIFY(kept > 10);
    QTRY_COMPARE(cardPart(QStringLiteral("pausedProgress"))->property("value").toReal(), kept / 100.0);
    QQuickItem *resume = cardPart(QStringLiteral("resumeButton"));
    QVERIFY(m_scene->isShown(resume));
    m_scene->screenshot(QStringLiteral("6-card-paused"));

    admin("/__admin/reset", "{}");
    if (keyboard) {
        // The card from the grid's keyboard, then Tab through its controls.
        QQuickItem *grid = m_scene->item(QStringLiteral("duaGrid"));
        const int row = eval(QStringLiteral("(function() { for (var i = 0; i < duaFilter.count; ++i)"
                                            " if (duaFilter.at(i).dienstId === '%1') return i; return -1 })()").arg(id)).toInt();
        grid->setProperty("currentIndex", row);
        card(*m_scene, id)->forceActiveFocus(Qt::TabFocusReason);
        m_scene->key(Qt::Key_Shift);
        QVERIFY2(VelmoTest::tabTo(*m_scene, resume, 10),
                 qPrintable(m_scene->focusItem() ? m_scene->focusItem()->objectName() : QStringLiteral("nothing")));
        QVERIFY(m_scene->isShown(resume));
        m_scene->screenshot(QStringLiteral("7-card-paused-focus"));
        m_scene->key(Qt::Key_Space);
    } else {
        QVERIFY(m_scene->click(resume));
    }
    QTRY_COMPARE_WITH_TIMEOUT(product->property("status").toInt(), int(VelmoApp::Dua::MainPackage), 30000);
    QVERIFY(!product->property("paused").toBool());
    QTRY_VERIFY(!m_scene->isShown(cardPart(QStringLiteral("pausedRow"))));
    // It went on from where it stopped.
    const QJsonArray downloads = m_services.state().value(QStringLiteral("downloads")).toArray();
    QCOMPARE(downloads.size(), 1);
    QCOMPARE(downloads.at(0)[QStringLiteral("status")].toInt(), 206);
}

void TestShelfIntegration::stalledConnectionIsShown()
{
    // The server sends half the archive and then nothing: after a while without bytes
    // the card and the dialog say so; when bytes come again the words go.
    const int before = SimpleNet::Request::defaultStallTimeout();
    SimpleNet::Request::setDefaultStallTimeout(4000);
    VelmoApp::DuaDownloadManager::setStallNotice(800);
    const auto restore = qScopeGuard([before] {
        SimpleNet::Request::setDefaultStallTimeout(before);
        VelmoApp::DuaDownloadManager::setStallNotice(10000);
    });
    const QString id = QStringLiteral("100103");
    uninstall(id);
    admin("/__admin/fault", R"([{"endpoint":"download","kind":"stall","times":1},)"
                            R"({"endpoint":"download","kind":"slow","chunkBytes":512,"intervalMs":100}])");
    QObject *product = dua(id);
    openDownloadDialog(id);
    QVERIFY(m_scene->click(QStringLiteral("secondButton")));
    const QString stalled = QStringLiteral("Verbindung unterbrochen – der Download wird fortgesetzt, sobald wieder Daten ankommen.");
    const auto status = [this, id] { return child(card(*m_scene, id), QStringLiteral("statusText")); };
    QTRY_VERIFY_WITH_TIMEOUT(product->property("stalled").toBool(), 10000);
    QVERIFY(product->property("downloading").toBool());
    QTRY_VERIFY(m_scene->isShown(m_scene->item(QStringLiteral("stalledText"))));
    QCOMPARE(m_scene->item(QStringLiteral("stalledText"))->property("text").toString(), stalled);
    QCOMPARE(status()->property("text").toString(), stalled);
    m_scene->screenshot(QStringLiteral("8-dialog-stalled"));
    QVERIFY(m_scene->click(QStringLiteral("downloadCloseButton")));
    QTRY_VERIFY(m_scene->isShown(status()));
    m_scene->screenshot(QStringLiteral("9-card-stalled"));

    // The run gives up on the silent connection and the next one brings bytes (slowly):
    // the download goes on, and says so.
    QTRY_VERIFY_WITH_TIMEOUT(!product->property("stalled").toBool(), 15000);
    QVERIFY(product->property("downloading").toBool());
    QTRY_COMPARE(status()->property("text").toString(), QStringLiteral("Produkt wird heruntergeladen."));
    admin("/__admin/reset", "{}");
    QTRY_COMPARE_WITH_TIMEOUT(product->property("status").toInt(), int(VelmoApp::Dua::MainPackage), 60000);
}

void TestShelfIntegration::keyboardStaysInTheDialog(const QString &state, const QString &expected)
{
    m_scene->screenshot(QStringLiteral("dialog-keyboard-") + state);
    QQuickItem *focus = m_scene->focusItem();
    QVERIFY2(focus, qPrintable(state));
    const auto inDialog = [this](QQuickItem *item) {
        for (QQuickItem *i = item; i; i = i->parentItem()) {
            if (i->objectName() == QLatin1String("duaDownloadContent"))
                return true;
        }
        return false;
    };
    QVERIFY2(inDialog(focus) && focus->isVisible() && focus->isEnabled(),
             qPrintable(state + QStringLiteral(": ") + focus->objectName()));
    if (!expected.isEmpty())
        QCOMPARE(focus->objectName(), expected);
    QVERIFY2(focus->property("text").toString() != QStringLiteral("gesamten Downloadvorgang abbrechen"), qPrintable(state));
    // The ring: white at the control's edge, over its own colour.
    const QImage shot = m_scene->grab();
    const QPoint edge = focus->mapToScene(QPointF(1, focus->height() / 2)).toPoint() * shot.devicePixelRatio();
    QVERIFY2(VelmoTest::nearColor(shot.pixelColor(edge), Qt::white, 10),
             qPrintable(state + QStringLiteral(": ") + shot.pixelColor(edge).name()));
    m_scene->key(Qt::Key_Escape);
    QTRY_VERIFY2(!eval(QStringLiteral("duaDownload.visible")).toBool(), qPrintable(state));
}

void TestShelfIntegration::dialogKeyboardInEveryState()
{
    // A product of two packages through the states of its download, the dialog opened
    // anew in each: the keyboard is on a control of the dialog that shows it (never on
    // the button that throws the download away) and Escape closes the dialog.
    const QString id = QStringLiteral("100102");
    uninstall(id);
    QObject *product = dua(id);
    openDownloadDialog(id);
    keyboardStaysInTheDialog(QStringLiteral("not-installed"), QStringLiteral("secondButton"));

    // The media package chosen from the keyboard, the download started with the mouse:
    // the check box that had the keyboard turns off. (Slowly: the states below take a
    // while to look at.)
    admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":64,"intervalMs":200})");
    openDownloadDialog(id);
    QQuickItem *mediaBox = m_scene->item(QStringLiteral("packageCheck1"));
    mediaBox->forceActiveFocus(Qt::TabFocusReason);
    m_scene->key(Qt::Key_Space);
    QVERIFY(mediaBox->property("checked").toBool());
    QVERIFY(mediaBox->hasActiveFocus());
    QVERIFY(m_scene->click(QStringLiteral("secondButton")));
    QTRY_VERIFY_WITH_TIMEOUT(product->property("downloading").toBool(), 10000);
    // (The product was downloading already when its second package started.)
    QTRY_VERIFY(!mediaBox->isEnabled());
    keyboardStaysInTheDialog(QStringLiteral("download-started"), QStringLiteral("pauseButton"));

    // Opened while it downloads.
    openDownloadDialog(id);
    keyboardStaysInTheDialog(QStringLiteral("downloading"), QStringLiteral("pauseButton"));

    // Paused.
    openDownloadDialog(id);
    m_scene->key(Qt::Key_Space);
    QTRY_VERIFY(product->property("paused").toBool());
    keyboardStaysInTheDialog(QStringLiteral("paused-open"), QStringLiteral("pauseButton"));
    openDownloadDialog(id);
    QCOMPARE(m_scene->item(QStringLiteral("pauseButton"))->property("text").toString(), QStringLiteral("Fortsetzen"));
    keyboardStaysInTheDialog(QStringLiteral("paused"), QStringLiteral("pauseButton"));

    // Unpacking (slowed down here): nothing but the close button can be pressed.
    admin("/__admin/reset", "{}");
    VelmoApp::PackageArchive::setStepHook([](VelmoApp::PackageArchive::Step, int, int) { QThread::msleep(150); });
    const auto fast = qScopeGuard([] { VelmoApp::PackageArchive::setStepHook({}); });
    openDownloadDialog(id);
    m_scene->key(Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(product->property("extracting").toBool(), 20000);
    QVERIFY(m_scene->click(QStringLiteral("downloadCloseButton")));
    QTRY_VERIFY(!eval(QStringLiteral("duaDownload.visible")).toBool());
    QVERIFY(product->property("extracting").toBool());
    openDownloadDialog(id);
    keyboardStaysInTheDialog(QStringLiteral("unpacking"), QStringLiteral("downloadCloseButton"));
    VelmoApp::PackageArchive::setStepHook({});

    // Installed: "ÖFFNEN" first.
    QTRY_COMPARE_WITH_TIMEOUT(product->property("status").toInt(), int(VelmoApp::Dua::CompletePackage), 30000);
    QTRY_VERIFY(!product->property("extracting").toBool() && !product->property("downloading").toBool());
    openDownloadDialog(id);
    keyboardStaysInTheDialog(QStringLiteral("installed"), QStringLiteral("firstButton"));
}

VELMO_SCENE_TEST_MAIN(TestShelfIntegration)
#include "tst_shelf_integration.moc"
