// A teacher's day, in three runs of the program on the same home folder:
//   first    the first start: the sign-in page, signing in, the shelf in the order of
//            the preferences, a product with two packages downloaded through the dialog,
//            opened from its cover and used (storage, token, annotation service,
//            printing), closed with back; a download the content server drops.
//   offline  the next morning with every service stopped: the shelf from the stored
//            files, the installed product with yesterday's note, the network error
//            for a product that is not installed.
//   online   back online: the identity server refusing the stored sign-in, signing
//            out while the identity server does not answer, another user on the same
//            computer.
// And apart, on a home of its own:
//   expiry   access tokens that expire within seconds: the shelf refresh and a download
//            still work with the token renewed behind the scenes.

#include "dayscene.h"
#include "install/duadownloadmanager.h"

using Day::Program;
using Day::until;

namespace {

const QString twoPackages = QStringLiteral("100102");
const QString notInstalled = QStringLiteral("100101");
const QString teacherProducts[] = {QStringLiteral("100101"), QStringLiteral("100102"), QStringLiteral("100103"),
                                   QStringLiteral("190000")};

// The note of the first run, read back by the next.
QString notePath() { return Day::home() + QStringLiteral("/note.txt"); }

const QColor toolbarBlue(QStringLiteral("#066089"));
const QColor formButtonBlue(QStringLiteral("#1d5c8c"));
// The sample product's page header.
const QColor productHeaderBlue(QStringLiteral("#1d5c8c"));

} // namespace

class FirstStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signInShowsTheShelfInThePreferredOrder();
    void downloadOpenUseAndGoBack();
    void droppedDownloadLeavesNothingBehind();

private:
    Program m_program;
    VelmoTest::DevServices m_services;
};

void FirstStart::initTestCase()
{
    QVERIFY2(m_services.open(), "no local services: run through CTest with the fixture");
    QVERIFY(m_services.reset());
    QVERIFY(m_program.start(m_services.deploymentFile()));
}

void FirstStart::signInShowsTheShelfInThePreferredOrder()
{
    VelmoTest::Scene &scene = *m_program.scene;
    // Nobody signed in yet: the login pop-up shows the identity server's page.
    QVERIFY(!QFile::exists(Day::userFile()));
    QVERIFY(until([&] { return m_program.pages->showsSignInPage(); }, 30000));
    const QImage signIn = m_program.shot(QStringLiteral("1-1-sign-in"));
    QQuickItem *header = scene.item(QStringLiteral("loginHeader"));
    QVERIFY(VelmoTest::nearColor(signIn.pixelColor(header->mapToScene(QPointF(header->width() / 2, 4)).toPoint()),
                                 toolbarBlue));
    QVERIFY2(Day::colourPixels(signIn, formButtonBlue) > 100, "the sign-in form is not painted");

    QVERIFY(m_program.pages->signIn(Day::teacher, Day::teacherPassword));
    QVERIFY(until([&] { return m_program.login()->isLoggedIn(); }, 30000));
    QVERIFY(until([&] { return !scene.isShown(scene.item(QStringLiteral("loginPopup"))); }));
    QCOMPARE(scene.find(QStringLiteral("toolbarUserName"))->property("text").toString(),
             QStringLiteral("Frau Lena Berger"));

    // The teacher's four products (the one without a title stays hidden), in the order
    // of a new user's preferences: by date, ascending.
    QVERIFY(m_program.waitForShelf(4));
    QStringList ids = m_program.shelfIds();
    QStringList expected = ids;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(expected, QStringList(std::begin(teacherProducts), std::end(teacherProducts)));
    QCOMPARE(m_program.login()->preferences()->duaSortRole(), int(VelmoApp::DuaModel::TimestampRole));
    QCOMPARE(m_program.login()->preferences()->duaSortOrder(), Qt::AscendingOrder);
    QCOMPARE(ids.first(), QStringLiteral("190000")); // the demo is the oldest
    QVERIFY(scene.find(QStringLiteral("sortOption3"))->property("active").toBool());
    const bool ascending = m_program.login()->preferences()->duaSortOrder() == Qt::AscendingOrder;
    QVERIFY(std::is_sorted(ids.begin(), ids.end(), [&](const QString &a, const QString &b) {
        const auto from = [this](const QString &id) { return qobject_cast<VelmoApp::Dua *>(m_program.product(id))->fromDate(); };
        return ascending ? from(a) < from(b) : from(a) > from(b);
    }));

    // "Alle A-Z": the order follows, and is kept with the sign-in.
    QVERIFY(scene.click(QStringLiteral("sortOption1")));
    QVERIFY(until([&] {
        return m_program.shelfIds()
            == QStringList{QStringLiteral("100102"), QStringLiteral("100103"), QStringLiteral("100101"), QStringLiteral("190000")};
    }));
    QVERIFY(until([] {
        return Day::storedUser().value(QStringLiteral("preferences")).toObject().value(QStringLiteral("previousSortRole")).toInt()
            == VelmoApp::DuaModel::TitelRole;
    }));
    QCOMPARE(m_program.cardPart(QStringLiteral("100102"), QStringLiteral("titleText"))->property("text").toString(),
             QStringLiteral("Erdkunde unterwegs 6"));
    QVERIFY(scene.isShown(m_program.cardPart(QStringLiteral("100102"), QStringLiteral("titleText"))));
    const QImage shelf = m_program.shot(QStringLiteral("1-2-shelf"));
    QVERIFY(VelmoTest::nearColor(shelf.pixelColor(shelf.width() / 2, 4), toolbarBlue));
    // The Erdkunde cover (green) in the first card.
    QQuickItem *cover = m_program.cardPart(QStringLiteral("100102"), QStringLiteral("coverButton"));
    QVERIFY(Day::colourPixels(shelf, QColor(QStringLiteral("#c5dbc6")), cover->mapRectToScene(cover->boundingRect()).toRect()) > 50
            || Day::colourPixels(shelf, QColor(QStringLiteral("#2e7d32")), cover->mapRectToScene(cover->boundingRect()).toRect()) > 50);

    // Signed in for good: the user file, and the user's offline shelf.
    QVERIFY(QFile::exists(Day::userFile()));
    QVERIFY(!Day::storedUser().value(QStringLiteral("refreshtoken")).toString().isEmpty());
    QVERIFY(until([&] { return QFile::exists(VelmoApp::DuaManager::storePath(m_program.userId())); }));

    // A card's back: the details, and back to the front.
    QVERIFY(scene.click(m_program.cardPart(QStringLiteral("100103"), QStringLiteral("moreButton"))));
    QVERIFY(until([&] {
        QQuickItem *isbn = m_program.cardPart(QStringLiteral("100103"), QStringLiteral("isbnText"));
        return isbn && scene.isShown(isbn) && m_program.product(QStringLiteral("100103"))->property("flipped").toBool();
    }));
    QVERIFY(m_program.cardPart(QStringLiteral("100103"), QStringLiteral("isbnText"))->property("text").toString()
                .contains(QStringLiteral("978-3-00-100103-1")));
    until([] { return false; }, 500); // the turn takes 400 ms
    m_program.shot(QStringLiteral("1-3-card-back"));
    QVERIFY(scene.click(m_program.cardPart(QStringLiteral("100103"), QStringLiteral("closeButton"))));
    QVERIFY(until([&] { return !m_program.product(QStringLiteral("100103"))->property("flipped").toBool(); }));
}

void FirstStart::downloadOpenUseAndGoBack()
{
    VelmoTest::Scene &scene = *m_program.scene;
    // Slowly, so that the progress can be seen (the bar moves to each new value in 200 ms).
    QVERIFY(m_services.admin("/__admin/fault", R"({"endpoint":"download","kind":"slow","chunkBytes":128,"intervalMs":100})"));
    QVERIFY(until([&] { return scene.isShown(m_program.cardPart(twoPackages, QStringLiteral("downloadButton"))); }));
    QVERIFY(scene.click(m_program.cardPart(twoPackages, QStringLiteral("downloadButton"))));
    QVERIFY(until([&] { return m_program.dialogOpen(); }));
    QCOMPARE(m_program.eval(QStringLiteral("duaDownload.duaId")).toString(), twoPackages);
    // Both packages: the media package is chosen by hand.
    QVERIFY(until([&] { return scene.isShown(scene.item(QStringLiteral("packageCheck1"))); }));
    QVERIFY(scene.click(QStringLiteral("packageCheck1")));
    QVERIFY(scene.item(QStringLiteral("packageCheck1"))->property("checked").toBool());
    QVERIFY(scene.click(QStringLiteral("secondButton")));

    // The dialog's rows are made anew as the packages change: the bar is looked up each time.
    QList<qreal> seen;
    bool pictured = false;
    QVERIFY(until([&] {
        QQuickItem *bar = scene.item(QStringLiteral("packageProgress0"));
        if (!bar)
            return false;
        const qreal value = bar->property("value").toReal();
        if (seen.isEmpty() || !qFuzzyCompare(1 + seen.last(), 1 + value))
            seen.append(value);
        if (!pictured && value > 0.3 && value < 0.8 && scene.isShown(bar)) {
            m_program.scene->screenshot(QStringLiteral("2-1-download"));
            pictured = true;
        }
        // The media package is the smaller one and its end already sets the status: wait
        // for both.
        QObject *dua = m_program.product(twoPackages);
        return m_program.status(twoPackages) == VelmoApp::Dua::CompletePackage && !dua->property("downloading").toBool()
            && !dua->property("extracting").toBool();
    }, 60000));
    QStringList values;
    for (qreal value : seen)
        values << QString::number(value, 'f', 2);
    QVERIFY2(std::count_if(seen.begin(), seen.end(), [](qreal v) { return v > 0.05 && v < 0.95; }) >= 3,
             qPrintable(values.join(QLatin1Char(' '))));
    QVERIFY(pictured);
    QVERIFY(m_services.reset());
    QVERIFY(until([&] { return scene.item(QStringLiteral("firstButton"))->property("text").toString() == QStringLiteral("ÖFFNEN"); }));
    QVERIFY(scene.click(QStringLiteral("downloadCloseButton")));
    QVERIFY(until([&] { return !m_program.eval(QStringLiteral("duaDownload.visible")).toBool(); }));
    QVERIFY(until([&] {
        QQuickItem *status = m_program.cardPart(twoPackages, QStringLiteral("statusText"));
        return status && status->property("text").toString() == QStringLiteral("Produkt ist erfolgreich heruntergeladen");
    }));
    m_program.shot(QStringLiteral("2-2-downloaded"));

    // On disk: both packages unpacked into the product's folder, its status saved, no
    // archive left in the cache.
    const QString folder = ApplicationSettings::duaPath(twoPackages);
    for (const QString &file : {QStringLiteral("app.html"), QStringLiteral("produkt.xml"), QStringLiteral("medien/index.html")})
        QVERIFY2(QFile::exists(folder + QLatin1Char('/') + file), qPrintable(file));
    QCOMPARE(Day::installedStatus(twoPackages), int(VelmoApp::Dua::CompletePackage));
    QCOMPARE(Day::leftovers(twoPackages), QStringList{folder});

    // Opened from its cover, full screen.
    QQuickItem *view = m_program.openFromCover(twoPackages);
    QVERIFY(view);
    QCOMPARE(scene.item(QStringLiteral("toolbar"))->height(), 0.0);
    const VelmoApp::User *user = m_program.login()->user();
    QCOMPARE(m_program.pages->probe().text(view, QStringLiteral("nutzer")), user->userId());
    QCOMPARE(m_program.pages->probe().text(view, QStringLiteral("lehrer")), QStringLiteral("ja"));
    QCOMPARE(m_program.pages->probe().text(view, QStringLiteral("pakete")), QStringLiteral(R"(["1","2"])"));
    QVERIFY(m_program.pages->results(view).filter(QStringLiteral("Tracking aktiv")).isEmpty());
    const QImage product = m_program.shot(QStringLiteral("2-3-product"));
    QVERIFY(VelmoTest::nearColor(product.pixelColor(8, 8), productHeaderBlue));

    // Storage: a note typed in, saved, read back.
    const QString note = QStringLiteral("Hausaufgabe %1: Seite 12, \"Nr. 3\"").arg(QDateTime::currentMSecsSinceEpoch());
    QVERIFY(m_program.pages->type(view, QStringLiteral("notiz"), note));
    QCOMPARE(m_program.pages->press(view, QStringLiteral("speichern"), QStringLiteral("Gespeichert")),
             QStringLiteral("Gespeichert: ") + note);
    QCOMPARE(m_program.pages->press(view, QStringLiteral("laden"), QStringLiteral("Geladen")),
             QStringLiteral("Geladen: ") + note);
    QFile saved(notePath());
    QVERIFY(saved.open(QIODevice::WriteOnly));
    saved.write(note.toUtf8());
    saved.close();

    // The access token, the annotation service.
    const QString token = m_program.pages->press(view, QStringLiteral("token"), QStringLiteral("Zugangstoken"));
    QVERIFY2(token.endsWith(QStringLiteral("Zeichen, Status 200 OK")) && !token.contains(QStringLiteral("keines")),
             qPrintable(token));
    QCOMPARE(m_program.pages->press(view, QStringLiteral("annotation"), QStringLiteral("Notizdienst")),
             QStringLiteral("Notizdienst angemeldet: %1 / anno-%2").arg(user->userId(), user->customerNumber()));
    QVERIFY(!m_program.errorShown());

    // Printing: the worksheet goes to the system's program for HTML files.
    const QString printFile = scene.globals().printManager->printFilePath();
    QVERIFY(!m_program.pages->press(view, QStringLiteral("drucken"), QStringLiteral("Druck angefordert")).isEmpty());
    QVERIFY(until([&] { return m_program.system->urls.contains(QUrl::fromLocalFile(printFile)); }));
    QFile printed(printFile);
    QVERIFY(printed.open(QIODevice::ReadOnly));
    const QString worksheet = QString::fromUtf8(printed.readAll());
    QVERIFY(worksheet.contains(QStringLiteral("onload=\"window.print()\"")));
    QVERIFY(worksheet.contains(QStringLiteral("<h1>Arbeitsblatt: ")));
    m_program.shot(QStringLiteral("2-4-product-used"));

    // Back to the shelf, where the opened product is the installed one.
    QVERIFY(m_program.back());
    QVERIFY(until([&] { return m_program.waitForShelf(4); }));
    QVERIFY(scene.isShown(m_program.cardPart(twoPackages, QStringLiteral("removeButton"))));
    QVERIFY(!scene.isShown(m_program.cardPart(twoPackages, QStringLiteral("downloadButton"))));
    m_program.shot(QStringLiteral("2-5-back"));
}

void FirstStart::droppedDownloadLeavesNothingBehind()
{
    // Every answer breaks off before its first byte, so the automatic runs (soon one after
    // the other here) bring nothing.
    VelmoTest::Scene &scene = *m_program.scene;
    VelmoApp::DuaDownloadManager::setRetryPauses({100, 200, 300}, 50);
    QVERIFY(m_services.admin("/__admin/fault", R"({"endpoint":"download","kind":"drop","dropAfterBytes":0})"));
    QVERIFY(scene.click(m_program.cardPart(notInstalled, QStringLiteral("downloadButton"))));
    QVERIFY(until([&] { return m_program.dialogOpen(); }));
    QCOMPARE(m_program.eval(QStringLiteral("duaDownload.duaId")).toString(), notInstalled);
    QVERIFY(scene.click(QStringLiteral("secondButton")));

    // The error with its tag; the card as it was.
    QVERIFY(until([&] { return m_program.errorShown(); }, 30000));
    QCOMPARE(m_program.errorPopup()->property("errorCode").toString().section(QLatin1Char(' '), 0, 0),
             QStringLiteral("DDM/D:"));
    QVERIFY(scene.find(QStringLiteral("errorPopupCode"))->property("text").toString().contains(QStringLiteral("DDM/D: ")));
    m_program.shot(QStringLiteral("3-1-download-dropped"));
    QVERIFY(scene.click(QStringLiteral("errorPopupClose")));
    QVERIFY(until([&] { return !m_program.errorPopup()->property("visible").toBool(); }));
    // The dialog offers the download again.
    QVERIFY(m_program.dialogOpen());
    QVERIFY(until([&] { return scene.item(QStringLiteral("secondButton"))->isEnabled(); }));
    QVERIFY(scene.click(QStringLiteral("downloadCloseButton")));
    QVERIFY(until([&] { return !m_program.eval(QStringLiteral("duaDownload.visible")).toBool(); }));
    QVERIFY(until([&] {
        QObject *dua = m_program.product(notInstalled);
        return dua && !dua->property("downloading").toBool() && !dua->property("extracting").toBool();
    }));
    QCOMPARE(m_program.status(notInstalled), int(VelmoApp::Dua::NoPackage));
    QVERIFY(scene.isShown(m_program.cardPart(notInstalled, QStringLiteral("downloadButton"))));
    QVERIFY(!scene.isShown(m_program.cardPart(notInstalled, QStringLiteral("removeButton"))));
    QVERIFY(!scene.isShown(m_program.cardPart(notInstalled, QStringLiteral("statusText"))));
    m_program.shot(QStringLiteral("3-2-card-as-before"));

    // Nothing half-installed: no folder, no staging folder, no archive, no status.
    QCOMPARE(Day::leftovers(notInstalled), QStringList());
    QCOMPARE(Day::installedStatus(notInstalled), -1);
    QCOMPARE(Day::installedStatus(twoPackages), int(VelmoApp::Dua::CompletePackage));
    QVERIFY(m_services.reset());
}

class OfflineMorning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shelfFromTheStoredFiles();
    void installedProductOpensWithItsNote();
    void downloadShowsTheNetworkError();

private:
    Program m_program;
};

void OfflineMorning::initTestCase()
{
    VelmoTest::DevServices services;
    QVERIFY2(services.open(), "no local services: run through CTest with the fixture");
    const QString closed = Day::home() + QStringLiteral("/deployment-stopped.json");
    QVERIFY(services.writeClosedDeployment(closed));
    QVERIFY(m_program.start(closed));
    QVERIFY(QFile::exists(Day::userFile()));
}

void OfflineMorning::shelfFromTheStoredFiles()
{
    VelmoTest::Scene &scene = *m_program.scene;
    QVERIFY(until([&] { return m_program.login()->isLoggedIn(); }, 20000));
    QVERIFY(!scene.isShown(scene.item(QStringLiteral("loginPopup"))));
    QCOMPARE(scene.find(QStringLiteral("toolbarUserName"))->property("text").toString(),
             QStringLiteral("Frau Lena Berger"));
    QVERIFY(until([&] { return !scene.globals().networkStatus->isOnline(); }, 20000));
    // Yesterday's shelf, in yesterday's order.
    QVERIFY(m_program.waitForShelf(4));
    QCOMPARE(m_program.shelfIds(),
             (QStringList{QStringLiteral("100102"), QStringLiteral("100103"), QStringLiteral("100101"), QStringLiteral("190000")}));
    QVERIFY(scene.find(QStringLiteral("sortOption1"))->property("active").toBool());
    QCOMPARE(m_program.status(twoPackages), int(VelmoApp::Dua::CompletePackage));
    QCOMPARE(m_program.status(notInstalled), int(VelmoApp::Dua::NoPackage));
    QVERIFY(scene.isShown(m_program.cardPart(twoPackages, QStringLiteral("removeButton"))));
    QVERIFY(QFile::exists(Day::userFile()));
    m_program.shot(QStringLiteral("4-1-offline-shelf"));
}

void OfflineMorning::installedProductOpensWithItsNote()
{
    QFile saved(notePath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString note = QString::fromUtf8(saved.readAll());
    QQuickItem *view = m_program.openFromCover(twoPackages);
    QVERIFY(view);
    QCOMPARE(m_program.pages->press(view, QStringLiteral("laden"), QStringLiteral("Geladen")),
             QStringLiteral("Geladen: ") + note);
    m_program.shot(QStringLiteral("4-2-offline-product"));
    QVERIFY(m_program.back());
}

void OfflineMorning::downloadShowsTheNetworkError()
{
    VelmoTest::Scene &scene = *m_program.scene;
    QVERIFY(until([&] { return scene.isShown(m_program.cardPart(notInstalled, QStringLiteral("downloadButton"))); }));
    QVERIFY(scene.click(m_program.cardPart(notInstalled, QStringLiteral("downloadButton"))));
    QVERIFY(until([&] { return m_program.errorShown(); }));
    QCOMPARE(m_program.errorPopup()->property("errorCode").toString(), QStringLiteral("QML/N: 1"));
    QCOMPARE(scene.find(QStringLiteral("errorPopupMessage"))->property("text").toString(),
             QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"));
    QVERIFY(!m_program.dialogOpen());
    m_program.shot(QStringLiteral("4-3-offline-download"));
    QVERIFY(scene.click(QStringLiteral("errorPopupClose")));
    QVERIFY(until([&] { return !m_program.errorShown(); }));
    QCOMPARE(Day::leftovers(notInstalled), QStringList());
}

class BackOnline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedRefreshEndsTheSignIn();
    void signOutAsksAndShowsTheSignInPage();
    void anotherUserSeesOnlyTheirShelf();

private:
    Program m_program;
    VelmoTest::DevServices m_services;
};

void BackOnline::initTestCase()
{
    QVERIFY2(m_services.open(), "no local services: run through CTest with the fixture");
    QVERIFY(m_services.reset());
    QVERIFY(m_program.start(m_services.deploymentFile()));
    QVERIFY(QFile::exists(Day::userFile()));
    // Signed in from the file, and checked with the identity server.
    QVERIFY(until([&] { return m_program.login()->state() == VelmoApp::LoginMethod::Validated; }, 30000));
    QVERIFY(m_program.waitForShelf(4));
}

// First thing in the morning: the identity server no longer renews yesterday's sign-in.
// (The web session of the sign-in page went with yesterday's process.)
void BackOnline::refusedRefreshEndsTheSignIn()
{
    VelmoTest::Scene &scene = *m_program.scene;
    QVERIFY(m_services.admin("/__admin/fault", R"([{"endpoint":"token","kind":"refuse-refresh"},)"
                                               R"({"endpoint":"holdings","kind":"401","times":1}])"));
    QVERIFY(scene.click(QStringLiteral("toolbarRefresh")));
    QVERIFY(until([&] { return !m_program.login()->isLoggedIn(); }, 20000));
    // No error to puzzle over: the sign-in page, and above it why it is back.
    QVERIFY(until([&] { return m_program.pages->showsSignInPage(); }, 30000));
    QQuickItem *notice = scene.item(QStringLiteral("loginExpiredNotice"));
    QVERIFY(scene.isShown(notice));
    QCOMPARE(scene.find(QStringLiteral("loginExpiredNoticeText"))->property("text").toString(),
             QStringLiteral("Ihre Anmeldung ist abgelaufen. Bitte melden Sie sich erneut an."));
    QVERIFY(!m_program.errorShown());
    QVERIFY(!QFile::exists(Day::userFile()));
    const QImage expired = m_program.shot(QStringLiteral("5-1-session-expired"));
    QVERIFY2(Day::colourPixels(expired, formButtonBlue) > 100, "the sign-in form is not painted");
    QVERIFY(Day::colourPixels(expired, QColor(QStringLiteral("#fdf1e3")),
                              notice->mapRectToScene(notice->boundingRect()).toRect()) > 50);
    QVERIFY(!m_program.errorShown());
    QVERIFY(m_services.reset());

    // She signs in again and has her shelf back.
    QVERIFY(m_program.pages->signIn(Day::teacher, Day::teacherPassword));
    QVERIFY(until([&] { return m_program.login()->isLoggedIn(); }, 30000));
    QVERIFY(!m_program.login()->sessionExpired());
    QVERIFY(m_program.waitForShelf(4));
    QVERIFY(QFile::exists(Day::userFile()));
}

void BackOnline::signOutAsksAndShowsTheSignInPage()
{
    VelmoTest::Scene &scene = *m_program.scene;
    QVERIFY(scene.click(QStringLiteral("toolbarMenu")));
    QQuickItem *drawer = scene.item(QStringLiteral("navigationDrawer"));
    QVERIFY(until([&] { return drawer->property("opened").toBool() && drawer->property("openedAmount").toReal() == 1.0; }));
    m_program.shot(QStringLiteral("6-1-drawer"));
    QVERIFY(until([&] { return scene.isShown(scene.item(QStringLiteral("drawerLogout"))); }));
    QVERIFY(scene.click(QStringLiteral("drawerLogout")));

    QQuickItem *question = scene.item(QStringLiteral("logoutMessage"));
    QVERIFY(until([&] { return scene.isShown(question) && question->opacity() == 1.0; }));
    QCOMPARE(question->findChild<QQuickItem *>(QStringLiteral("messageText"))->property("text").toString(),
             QStringLiteral("Möchten Sie sich wirklich ausloggen? Für einen erneuten Login wird eine Internetverbindung benötigt."));
    m_program.shot(QStringLiteral("6-2-sign-out-question"));
    // Still signed in until the answer.
    QVERIFY(QFile::exists(Day::userFile()));
    // The school's network swallows the sign-out request: the identity server never
    // hears of it, and its web session (from this morning's sign-in) stays alive.
    QVERIFY(m_services.admin("/__admin/fault", R"({"endpoint":"logout","kind":"hang"})"));
    QSignalSpy loggedIn(m_program.login(), &VelmoApp::Login::loggedIn);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(scene.click(question->findChild<QQuickItem *>(QStringLiteral("messageFirstButton"))));

    // The sign-in form, not the shelf, in a moment; nobody signed in, nothing on disk.
    QVERIFY(until([&] { return m_program.pages->showsSignInPage(); }, 2000));
    qInfo("sign-in form %lld ms after \"Ausloggen\"", clock.elapsed());
    QVERIFY(!m_program.login()->isLoggedIn());
    QVERIFY(!QFile::exists(Day::userFile()));
    QCOMPARE(m_program.eval(QStringLiteral("duaFilter.count")).toInt(), 0);
    QVERIFY(scene.find(QStringLiteral("toolbarUserName"))->property("text").toString().isEmpty()
            || !scene.isShown(scene.item(QStringLiteral("toolbarUserName"))));
    // The form waits for the next person: no sign-in happens behind it.
    until([] { return false; }, 3000);
    QCOMPARE(loggedIn.count(), 0);
    QVERIFY(!m_program.login()->isLoggedIn());
    QVERIFY(!QFile::exists(Day::userFile()));
    QVERIFY(m_program.pages->showsSignInPage());
    QVERIFY(!m_program.errorShown());
    QVERIFY2(Day::colourPixels(m_program.shot(QStringLiteral("6-3-signed-out")), formButtonBlue) > 100,
             "the sign-in form is not painted");
}

void BackOnline::anotherUserSeesOnlyTheirShelf()
{
    VelmoTest::Scene &scene = *m_program.scene;
    QVERIFY(m_services.reset());
    QVERIFY(m_program.pages->signIn(Day::pupil, Day::pupilPassword));
    QVERIFY(until([&] { return m_program.login()->isLoggedIn(); }, 30000));
    QVERIFY(until([&] {
        return scene.find(QStringLiteral("toolbarUserName"))->property("text").toString() == QStringLiteral("Tim Schneider");
    }));
    // The pupil's two products and the demo; the teacher's product stays installed on
    // the computer but is not the pupil's.
    QVERIFY(m_program.waitForShelf(3));
    QStringList ids = m_program.shelfIds();
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QStringList{QStringLiteral("100101"), QStringLiteral("100103"), QStringLiteral("190000")}));
    QVERIFY(QDir(ApplicationSettings::duaPath(twoPackages)).exists());
    // A new user starts with the order of a new user.
    QCOMPARE(m_program.login()->preferences()->duaSortRole(), int(VelmoApp::DuaModel::TimestampRole));
    QVERIFY(QFile::exists(Day::userFile()));
    QVERIFY(until([&] { return QFile::exists(VelmoApp::DuaManager::storePath(m_program.userId())); }));
    m_program.shot(QStringLiteral("6-4-pupil-shelf"));
}

// A pupil's lesson with access tokens that live three seconds (a private instance of
// the services, a home of its own): each expires between two steps, and the program
// renews it behind the scenes.
class ShortTokens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shelfRefreshAfterExpiry();
    void downloadAfterExpiry();

private:
    QString accessToken() const
    {
        return m_program.login()->credentials().value(QStringLiteral("access_token")).toString();
    }
    // Waits until the services refuse the current access token; the token.
    QString waitForExpiry();
    bool tokenRenewed(const QString &expired) const;

    Program m_program;
    VelmoTest::DevServices m_services;
};

void ShortTokens::initTestCase()
{
    QVERIFY2(m_services.open(), "no local services: run through CTest with the fixture");
    QVERIFY(m_program.start(m_services.deploymentFile()));
    QVERIFY(m_program.pages->signIn(Day::pupil, Day::pupilPassword));
    QVERIFY(until([&] { return m_program.login()->isLoggedIn(); }, 30000));
    QVERIFY(m_program.waitForShelf(3));
}

QString ShortTokens::waitForExpiry()
{
    const QString token = accessToken();
    if (token.isEmpty())
        return QString();
    return until([&] { return m_services.get(QStringLiteral("/session"), token.toUtf8()) == 401; }, 15000) ? token
                                                                                                           : QString();
}

// A new access token that the services take, the user file saved with the rotated
// refresh token, nobody asked to sign in again.
bool ShortTokens::tokenRenewed(const QString &expired) const
{
    const QString token = accessToken();
    return m_program.login()->isLoggedIn() && !token.isEmpty() && token != expired
        && const_cast<VelmoTest::DevServices &>(m_services).get(QStringLiteral("/session"), token.toUtf8()) == 200
        && !m_program.scene->isShown(m_program.scene->item(QStringLiteral("loginPopup")));
}

void ShortTokens::shelfRefreshAfterExpiry()
{
    VelmoTest::Scene &scene = *m_program.scene;
    const QString refreshToken = Day::storedUser().value(QStringLiteral("refreshtoken")).toString();
    QVERIFY(!refreshToken.isEmpty());
    const QString expired = waitForExpiry();
    QVERIFY2(!expired.isEmpty(), "the access token did not expire");

    // The shelf is fetched again: the manager turns busy and idle again.
    QSignalSpy busy(m_program.manager(), &VelmoApp::DuaManager::busyChanged);
    QVERIFY(scene.click(QStringLiteral("toolbarRefresh")));
    QVERIFY(until([&] { return busy.count() >= 2 && !m_program.manager()->isBusy(); }, 15000));
    QVERIFY(m_program.waitForShelf(3));
    QVERIFY(until([&] { return tokenRenewed(expired); }, 15000));
    QVERIFY(until([&] {
        const QString stored = Day::storedUser().value(QStringLiteral("refreshtoken")).toString();
        return !stored.isEmpty() && stored != refreshToken;
    }));
    QVERIFY(!m_program.errorShown());
    QStringList ids = m_program.shelfIds();
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QStringList{QStringLiteral("100101"), QStringLiteral("100103"), QStringLiteral("190000")}));
    m_program.shot(QStringLiteral("7-1-refreshed-after-expiry"));
}

void ShortTokens::downloadAfterExpiry()
{
    VelmoTest::Scene &scene = *m_program.scene;
    const QString expired = waitForExpiry();
    QVERIFY2(!expired.isEmpty(), "the access token did not expire");

    QVERIFY(scene.click(m_program.cardPart(notInstalled, QStringLiteral("downloadButton"))));
    QVERIFY(until([&] { return m_program.dialogOpen(); }));
    QCOMPARE(m_program.eval(QStringLiteral("duaDownload.duaId")).toString(), notInstalled);
    QVERIFY(scene.click(QStringLiteral("secondButton")));
    QVERIFY(until([&] {
        QObject *dua = m_program.product(notInstalled);
        return m_program.status(notInstalled) == VelmoApp::Dua::CompletePackage && !dua->property("downloading").toBool()
            && !dua->property("extracting").toBool();
    }, 30000));
    QVERIFY(!m_program.errorShown());
    QVERIFY(tokenRenewed(expired));
    QVERIFY(QFile::exists(ApplicationSettings::duaPath(notInstalled) + QStringLiteral("/app.html")));
    QCOMPARE(Day::installedStatus(notInstalled), int(VelmoApp::Dua::CompletePackage));
    m_program.shot(QStringLiteral("7-2-downloaded-after-expiry"));
}

int main(int argc, char *argv[])
{
    const QString run = Day::run().isEmpty() ? QStringLiteral("first") : Day::run();
    if (!Day::prepareHome(run == QStringLiteral("first") || run == QStringLiteral("expiry"))) {
        qWarning("VELMO_TEST_HOME does not name a home folder this test can use");
        return 1;
    }
    QGuiApplication app(argc, argv);
    QScopedPointer<QObject> test;
    if (run == QStringLiteral("first"))
        test.reset(new FirstStart);
    else if (run == QStringLiteral("offline"))
        test.reset(new OfflineMorning);
    else if (run == QStringLiteral("online"))
        test.reset(new BackOnline);
    else if (run == QStringLiteral("expiry"))
        test.reset(new ShortTokens);
    else
        return 1;
    return QTest::qExec(test.data(), argc, argv);
}

#include "tst_teacherday.moc"
