/*
 * Exercises the product shelf manager against a local HTTP server that answers the holdings,
 * catalogue and per-product service requests, covering sign-in loading, server passes, the on-disk
 * store, status files and repair at start. For each case, init wipes the data location, starts a
 * fresh server whose routes all answer 404 until the case routes them, and builds a new manager
 * wired to a fake login, a user, preferences and a network status; cleanup frees them again. Cases
 * drive the manager by routing replies and emitting the fake login's signals, then wait with the
 * QTRY macros until the busy or pass flags clear. They check the outcome through the manager's
 * shelf, the requests the server recorded, and the JSON files written under the data location.
 */
#include "applicationsettings.h"
#include "errorhandler.h"
#include "install/diskspace.h"
#include "install/downloadstatusfile.h"
#include "install/packagecache.h"
#include "install/productfolders.h"
#include "products/cataloguerequests.h"
#include "login/user.h"
#include "networkstatus.h"
#include "productfixtures.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "products/dua.h"
#include "products/duamodel.h"
#include "request.h"
#include "testhttpserver.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace VelmoApp;
using namespace ProductFixtures;
using VelmoTest::HttpReply;
using VelmoTest::TestHttpServer;

namespace {

// Holdings requests and the per-product service requests both go to this path, so routeHoldings
// uses a one-shot route to tell the first reply from the rest.
const QByteArray holdingsPath("/drm/holdings");
// Catalogue path; the manager appends size and page queries to it and sends the product numbers in
// the body, as firstPassFillsShelf checks.
const QByteArray productPath("/catalog/api/1.0/public/produkt");

// Stands in for the sign-in: the manager needs only these two signals.
class FakeLogin : public QObject
{
    Q_OBJECT
signals:
    // signIn emits this only after the user's data and token are set, so the manager finds a
    // complete user when it reacts.
    void loggedIn();
    // Emitting this empties the shelf and stops a running pass, as signInTwiceLoadsOnce and
    // signOutDuringPass check.
    void loggedOut();
};

// The manager reads holdings entries from under items; badHoldings shows that an object without
// usable items still yields the demo product.
QJsonObject holdingsReply(const QJsonArray &items)
{
    return QJsonObject{{QStringLiteral("items"), items}};
}

// count is set to the real item count so the reply is consistent, unlike the hand-made bodies in
// badCatalogue.
QJsonObject catalogueReply(const QJsonArray &items)
{
    return QJsonObject{{QStringLiteral("count"), items.size()}, {QStringLiteral("items"), items}};
}

// Service reply with one base package numbered 1 and an empty service id; routeHoldings serves it
// to every service request, whichever product asked.
QJsonObject genericService()
{
    return service(QString(), QJsonArray{package(QStringLiteral("1"), QStringLiteral("base"))});
}

} // namespace

// Each private slot is one QtTest case; the members hold the objects init builds for each case and
// cleanup frees.
class TestDuaManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void errorTable();
    void offlineSignIn_data();
    void offlineSignIn();
    void signInTwiceLoadsOnce();
    void storeForms_data();
    void storeForms();
    void firstPassFillsShelf();
    void badHoldings_data();
    void badHoldings();
    void badCatalogue_data();
    void badCatalogue();
    void duplicateProductNumbers();
    void onePassAtATime();
    void failedServiceStillSaves();
    void passEndsWhenServiceCannotStart();
    void passEndsWhenServiceStalls();
    void catalogueAnswersAreBounded_data();
    void catalogueAnswersAreBounded();
    void startRepairsWhatACrashLeft();
    void roomForPackagesKeepsTheReserve();
    void favoriteSurvivesRefreshAndRestart();
    void statusFollowsTheProduct();
    void signOutDuringPass();
    void refreshAddsProduct();
    void checkAfterStart_data();
    void checkAfterStart();
    void saveRules();
    void statusTable();
    void userWithoutSub();
    void unsafeIds();
    void folderMigration();
    void logPaths();
    void smallInvokables();
    void developerVersionAids();

private:
    // Also rebuilds the settings, because they carry the new server's address.
    void startServer();
    // Tests call it again for a second manager that stands for a program restart on the same login
    // objects.
    DuaManager *makeManager();
    void signIn(const QString &sub, const QString &customerNumber = QString());
    // Returns the store's path, or an empty string when the file cannot be opened.
    QString writeStore(const QString &user, const QByteArray &content);
    // The optional delay applies to the holdings reply only, not to the service replies that
    // follow.
    void routeHoldings(const QJsonObject &reply, int delayMs = 0);

    // Replaced on every init through startServer; owned by the test object.
    TestHttpServer *m_server = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    // Built from deployment.json in m_dir, which names the server as sign-in host and sets the
    // demo product number and service id.
    ApplicationSettings *m_settings = nullptr;
    ErrorHandler *m_errors = nullptr;
    Tuvo::MobileComponents::NetworkStatus *m_status = nullptr;
    // Unparented, so cleanup must delete it.
    FakeLogin *m_login = nullptr;
    User *m_user = nullptr;
    UserPreferences *m_preferences = nullptr;
    // Rebuilt for every case; some cases delete and replace it themselves to stand for a restart
    // or a manager without a network.
    DuaManager *m_manager = nullptr;
    // Lives for the whole run; deployment.json inside it is rewritten for each case.
    QTemporaryDir m_dir;
};

void TestDuaManager::initTestCase()
{
    // Test mode moves the standard paths to a test location, so the removal of the data location
    // in init never reaches real user data.
    QStandardPaths::setTestModeEnabled(true);
    // Created once and never replaced; errorTable and offlineSignIn spy on its error signal.
    m_errors = new ErrorHandler(this);
}

void TestDuaManager::startServer()
{
    // A fresh server per test: answers queued by one test never reach the next.
    delete m_settings;
    delete m_server;
    m_server = new TestHttpServer(this);
    // QVERIFY in a helper only leaves the helper; the calling case goes on with the failure
    // already recorded.
    QVERIFY(m_server->listen());
    const QString deployment = m_dir.filePath(QStringLiteral("deployment.json"));
    QFile file(deployment);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Every request the manager makes goes to the local server; holdingsUrl is only a path, and
    // the demo number and service id let firstPassFillsShelf find the demo product as service
    // 9001.
    file.write(json(QJsonObject{{QStringLiteral("ssoHost"), m_server->url().toString(QUrl::StripTrailingSlash)},
                                {QStringLiteral("holdingsUrl"), QString::fromLatin1(holdingsPath)},
                                {QStringLiteral("demoProductNumber"), QStringLiteral("DEMO-1")},
                                {QStringLiteral("demoServiceId"), QStringLiteral("9001")}}));
    file.close();
    // Parented to the test object, yet deleted explicitly in the next startServer.
    m_settings = new ApplicationSettings(deployment, this);
}

void TestDuaManager::init()
{
    // Every case starts from an empty data location, so stores, user files and status files of
    // earlier cases cannot leak in.
    QDir(DuaData::dataLocation()).removeRecursively();
    QDir().mkpath(DuaData::dataLocation());
    startServer();
    // Until a case routes them, the default and both known paths answer 404, so a sign-in without
    // routes sees failed requests, which saveRules relies on.
    m_server->setDefaultReply(HttpReply::text(404, "none"));
    m_server->route(productPath, HttpReply::text(404, "none"));
    m_server->route(holdingsPath, HttpReply::text(404, "none"));
    m_network = new QNetworkAccessManager(this);
    m_status = new Tuvo::MobileComponents::NetworkStatus(this);
    // The network starts as available; cases that need offline behaviour switch it off themselves.
    m_status->change(true);
    m_login = new FakeLogin;
    m_user = new User(this);
    m_preferences = new UserPreferences(this);
    // Built last, since it takes the settings, status, network and login objects made above.
    m_manager = makeManager();
}

void TestDuaManager::cleanup()
{
    // The manager goes first, before the objects it was handed.
    delete m_manager;
    delete m_login;
    delete m_user;
    delete m_preferences;
    delete m_status;
    delete m_network;
    // Only the manager pointer is reset; the others dangle until the next init reassigns them.
    m_manager = nullptr;
}

DuaManager *TestDuaManager::makeManager()
{
    // No parent: the caller owns the manager and must delete it.
    auto *manager = new DuaManager(m_settings, m_status);
    manager->setNetwork(m_network);
    // The login, user and preferences are shared by every manager built here, so one loggedIn
    // emission reaches all of them, which the restart checks use.
    manager->setLogin(m_login, m_user, m_preferences);
    return manager;
}

void TestDuaManager::signIn(const QString &sub, const QString &customerNumber)
{
    // sub is the user id and customerNumber may be empty; userWithoutSub and folderMigration cover
    // the customer number naming the folder.
    m_user->setData(QJsonObject{{QStringLiteral("sub"), sub}, {QStringLiteral("customerNumber"), customerNumber}});
    m_user->setToken(QStringLiteral("id-token"));
    // Both objects live in this thread, so the connection is direct and everything the manager
    // does on sign-in without the network has happened when this returns.
    emit m_login->loggedIn();
}

QString TestDuaManager::writeStore(const QString &user, const QByteArray &content)
{
    // QFile does not create folders, so the user's folder must exist before the store can be
    // opened for writing.
    QDir().mkpath(DuaData::dataLocation() + QLatin1Char('/') + user);
    const QString path = DuaManager::storePath(user);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // Content is written as given, hex or plain, so cases can feed any form the reader must cope
    // with; the file closes when it leaves scope.
    file.write(content);
    return path;
}

void TestDuaManager::routeHoldings(const QJsonObject &reply, int delayMs)
{
    // Holdings and service requests share their path: the holdings reply comes first,
    // every later request gets the service reply.
    HttpReply holdings = HttpReply::json(json(reply));
    holdings.delayMs = delayMs;
    m_server->routeOnce(holdingsPath, holdings);
    // A later route on this path replaces this service reply, which onePassAtATime uses for a slow
    // one.
    m_server->route(holdingsPath, HttpReply::json(json(genericService())));
}

void TestDuaManager::errorTable()
{
    QSignalSpy errors(m_errors, &ErrorHandler::error);
    // Offline, a refresh is refused at once: one error, no request sent, and the manager never
    // turns busy.
    m_status->change(false);
    m_manager->getOnlineDuas();
    QCOMPARE(errors.count(), 1);
    // Error signal arguments: 0 is the source id, 2 the numeric code, 3 the message shown and 4
    // the code text.
    QCOMPARE(errors.first().at(0).toInt(), m_manager->sourceId());
    QCOMPARE(errors.first().at(3).toString(), QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"));
    QCOMPARE(errors.first().at(4).toString(), QStringLiteral("DM/N: 997"));
    QVERIFY(!m_manager->isBusy());
    QCOMPARE(m_server->requestCount(), 0);
    // The entries no flow raises are registered all the same.
    QVERIFY(m_errors->handle(m_manager->sourceId(), 8, 3));
    // handle emits the same signal, so the last spy entry is the one this call raised.
    QCOMPARE(errors.last().at(4).toString(), QStringLiteral("DM/MS: 3"));
}

void TestDuaManager::offlineSignIn_data()
{
    // The other columns: the error codes raised in order and the products expected on the shelf.
    QTest::addColumn<QByteArray>("store"); // empty: no file
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("products");
    // Offline sign-in first raises a code for the store, 0 when there is no file and 1 when it
    // yields no products, then 997 for the missing network; a store with a product raises nothing.
    QTest::newRow("no store") << QByteArray() << QList<int>{0, 997} << 0;
    QTest::newRow("empty store") << QByteArray("5b5d") << QList<int>{1, 997} << 0;
    // Five leading bytes and the last byte of the serialized object are cut away before hex
    // encoding; the row expects one product to load from what remains.
    QTest::newRow("store with a product")
        << json(QJsonObject{{QStringLiteral("x"), QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe"))}}})
               .mid(5).chopped(1).toHex()
        << QList<int>{} << 1;
}

void TestDuaManager::offlineSignIn()
{
    QFETCH(QByteArray, store);
    QFETCH(QList<int>, codes);
    QFETCH(int, products);
    // An empty row value means no file at all, not an empty file.
    if (!store.isEmpty())
        QVERIFY(!writeStore(QStringLiteral("u1"), store).isEmpty());
    // Offline no pass can start, so the shelf comes from the store alone.
    m_status->change(false);
    QSignalSpy errors(m_errors, &ErrorHandler::error);
    QSignalSpy loaded(m_manager, &DuaManager::duaDataLoaded);
    // ignoreMessage makes the warning for a store without products expected, and QtTest fails the
    // case if it never appears.
    if (products == 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    signIn(QStringLiteral("u1"));
    QList<int> raised;
    // Element 2 of each recorded error is its numeric code.
    for (const QList<QVariant> &e : qAsConst(errors))
        raised.append(e.at(2).toInt());
    QCOMPARE(raised, codes);
    QCOMPARE(m_manager->duas().size(), products);
    // duaDataLoaded fires once when a store with products was read and not at all for an empty
    // shelf.
    QCOMPARE(loaded.count(), products > 0 ? 1 : 0);
    if (products > 0) {
        // A product read from the store is ready at once and keeps its stored title.
        QVERIFY(m_manager->dua(QStringLiteral("D1"))->ready());
        QCOMPARE(m_manager->dua(QStringLiteral("D1"))->product().titel, QStringLiteral("Mathe"));
    }
}

void TestDuaManager::signInTwiceLoadsOnce()
{
    const QJsonArray store{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe"))};
    writeStore(QStringLiteral("u1"), QJsonDocument(store).toJson(QJsonDocument::Compact).toHex());
    QSignalSpy loaded(m_manager, &DuaManager::duaDataLoaded);
    signIn(QStringLiteral("u1"));
    // A second loggedIn for the same user is ignored, so duaDataLoaded stays at one.
    signIn(QStringLiteral("u1"));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(m_manager->currentUser(), QStringLiteral("u1"));
    // A user with a stored shelf gets no server pass by itself.
    QCOMPARE(m_server->requestCount(), 0);

    // After sign-out the same user loads again.
    emit m_login->loggedOut();
    QCOMPARE(m_manager->duas().size(), 0);
    // Sign-out also drops the application list kept for the product.
    QVERIFY(m_manager->getApplicationList(QStringLiteral("D1")).isEmpty());
    signIn(QStringLiteral("u1"));
    // The same user's store loads again in full after the sign-out.
    QCOMPARE(m_manager->duas().size(), 1);
}

void TestDuaManager::storeForms_data()
{
    const QByteArray array = QJsonDocument(QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("A")),
                                                      storedEntry(QStringLiteral("D2"), QStringLiteral("P2"), QStringLiteral("B"))})
                                 .toJson(QJsonDocument::Compact);
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("products");
    QTest::addColumn<bool>("empty");
    // Hex and plain JSON both load, so the reader accepts either form.
    QTest::newRow("hexadecimal") << array.toHex() << 2 << false;
    QTest::newRow("plain JSON") << array << 2 << false;
    // empty is true where the manager warns that it has no offline products: unreadable content,
    // or a single object instead of an array.
    QTest::newRow("garbage") << QByteArray("\x01\x02zz not json") << 0 << true;
    QTest::newRow("object, not array") << QByteArray(R"({"dienst_id":"D1"})").toHex() << 0 << true;
    // An array whose elements are not objects loads nothing, yet raises no warning, so empty is
    // false here.
    QTest::newRow("elements not objects") << QByteArray(R"([1,"x",null,[]])") << 0 << false;
}

void TestDuaManager::storeForms()
{
    QFETCH(QByteArray, content);
    QFETCH(int, products);
    QFETCH(bool, empty);
    const QString path = writeStore(QStringLiteral("u1"), content);
    if (empty)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    // getOfflineDuas reads the given path directly, without any sign-in.
    m_manager->getOfflineDuas(path);
    QCOMPARE(m_manager->duas().size(), products);
}

void TestDuaManager::firstPassFillsShelf()
{
    // D3 has no product number, so it is not in the catalogue request and gets no service request,
    // yet still lands on the shelf.
    QJsonArray items{holding(QStringLiteral("D1"), QStringLiteral("P1")), holding(QStringLiteral("D2"), QStringLiteral("P2")),
                     holding(QStringLiteral("D3"), QString())};
    routeHoldings(holdingsReply(items));
    // The catalogue knows P1 and the demo product but not P2.
    m_server->route(productPath, HttpReply::json(json(catalogueReply(
                                     QJsonArray{catalogueItem(QStringLiteral("P1"), QStringLiteral("Mathe")),
                                                catalogueItem(QStringLiteral("DEMO-1"), QStringLiteral("Demo"))}))));
    QSignalSpy busy(m_manager, &DuaManager::busyChanged);
    QSignalSpy valid(m_manager, &DuaManager::validDuaCountChanged);
    // With no store the manager warns, then goes online on its own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    signIn(QStringLiteral("u1"));
    // busy turns on during the sign-in itself and clears before the service requests finish, so
    // outstandingCount is awaited separately.
    QVERIFY(m_manager->isBusy());
    QTRY_VERIFY(!m_manager->isBusy());
    QTRY_COMPARE(m_manager->outstandingCount(), 0);
    QVERIFY(valid.count() >= 1);

    // The holdings request, the catalogue request and two service requests.
    const QList<VelmoTest::RecordedRequest> sent = m_server->requests();
    // Four requests: holdings, catalogue, and services for P1 and the demo only; P2 is missing
    // from the catalogue and D3 has no number, so neither gets a service request.
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent.at(0).path, holdingsPath + "?size=1000");
    // Page size 1000 and page 1 go in the query; the product numbers go in the JSON body.
    QCOMPARE(sent.at(1).path, productPath + "?size=1000&page=1");
    const QJsonArray numbers = QJsonDocument::fromJson(sent.at(1).body).object().value(QStringLiteral("produktnummerList")).toArray();
    // Numbers follow the holdings order with the demo's number added last; D3's empty number is
    // left out.
    QCOMPARE(numbers, (QJsonArray{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("DEMO-1")}));
    QStringList servicePaths{QString::fromLatin1(sent.at(2).path), QString::fromLatin1(sent.at(3).path)};
    // The two service requests may reach the server in either order, so their paths are sorted
    // before comparing.
    servicePaths.sort();
    QCOMPARE(servicePaths, (QStringList{QStringLiteral("/drm/holdings?size=1000&produktnummer=DEMO-1"),
                                        QStringLiteral("/drm/holdings?size=1000&produktnummer=P1")}));

    // The demo product is on the shelf like any other.
    QCOMPARE(m_manager->duas().size(), 4);
    // The demo product is keyed by the service id from the deployment file, though no holdings
    // entry names it.
    DuaData *demo = m_manager->dua(QStringLiteral("9001"));
    QVERIFY(demo && demo->isDemo() && demo->ready());
    QCOMPARE(demo->holding().fromDate, QDateTime::fromString(QStringLiteral("2018-09-11T22:00:00.000000+00:00"), Qt::ISODate));
    QVERIFY(m_manager->dua(QStringLiteral("D1"))->ready());
    // P2 got no catalogue entry and so no service info; D2 stays not ready.
    QVERIFY(!m_manager->dua(QStringLiteral("D2"))->ready());

    // The store holds the storable products; the user files are written beside it.
    const QJsonArray stored = ApplicationSettings::readJsonArrayFile(DuaManager::storePath(QStringLiteral("u1")));
    QStringList ids;
    for (const QJsonValue &v : stored)
        ids.append(v[QStringLiteral("dienst_id")].toString());
    ids.sort();
    // Only D1 and the demo were ready, and they are the only ids in the store.
    QCOMPARE(ids, (QStringList{QStringLiteral("9001"), QStringLiteral("D1")}));
    QVERIFY(QFile::exists(DuaData::userFilePath(QStringLiteral("u1"), QStringLiteral("D1"))));
    // At least one rise and one fall of the busy flag.
    QVERIFY(busy.count() >= 2);

    // A second manager restores the same shelf offline from the store.
    m_status->change(false);
    DuaManager *second = makeManager();
    QSignalSpy errors(m_errors, &ErrorHandler::error);
    // The shared loggedIn reaches both managers, and the first is emptied beforehand.
    m_manager->d_clearDuas();
    emit m_login->loggedIn();
    // The restored shelf holds the two stored products; D2 and D3 were never stored.
    QCOMPARE(second->duas().size(), 2);
    QVERIFY(second->dua(QStringLiteral("D1"))->ready());
    QVERIFY(second->dua(QStringLiteral("9001"))->isDemo());
    // No error though offline, because the store was not empty.
    QCOMPARE(errors.count(), 0);
    delete second;
}

void TestDuaManager::badHoldings_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // demoOnly marks answers taken as holdings: the catalogue is asked and the demo added; in the
    // other rows the pass fails before the catalogue.
    QTest::addColumn<bool>("demoOnly");
    // A server error, an empty or non-JSON body, or a top-level array fail the pass outright.
    QTest::newRow("server error") << 500 << QByteArray(R"({"items":[]})") << false;
    QTest::newRow("empty body") << 200 << QByteArray() << false;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false;
    QTest::newRow("array") << 200 << QByteArray(R"([{"dienst_id":"D5"}])") << false;
    // An object is accepted even with missing, non-array or wrongly typed items; such entries are
    // dropped and only the demo remains.
    QTest::newRow("no items") << 200 << QByteArray(R"({"total":0})") << true;
    QTest::newRow("items not an array") << 200 << QByteArray(R"({"items":{"dienst_id":"D5"}})") << true;
    QTest::newRow("items of wrong types") << 200 << QByteArray(R"({"items":[1,"D5",null,{"dienst_id":5}]})") << true;
}

void TestDuaManager::badHoldings()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, demoOnly);
    // A good store that a failed pass must not overwrite.
    const QByteArray good = QJsonDocument(QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe"))})
                                .toJson(QJsonDocument::Compact).toHex();
    const QString path = writeStore(QStringLiteral("u1"), good);
    // The network is up but a user with a store gets no pass by itself, so the shelf holds D1
    // before the explicit refresh.
    signIn(QStringLiteral("u1"));
    QCOMPARE(m_manager->duas().size(), 1);

    // The holdings answer is one-shot; later requests on the path fall back to the 404 set in
    // init.
    m_server->routeOnce(holdingsPath, HttpReply::text(status, body, "application/json"));
    m_server->route(productPath, HttpReply::json(R"({"count":0,"items":[]})"));
    m_manager->getOnlineDuas();
    QTRY_VERIFY(!m_manager->isBusy());
    // QTRY because the demo can be added after busy has cleared.
    QTRY_COMPARE(m_manager->duas().size(), demoOnly ? 2 : 1);
    QCOMPARE(m_manager->dua(QStringLiteral("9001")) != nullptr, demoOnly);
    // The catalogue is asked only when the holdings answer was accepted.
    QCOMPARE(m_server->requestCount(productPath), demoOnly ? 1 : 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // In every row the store still holds the single good entry.
    QCOMPARE(ApplicationSettings::readJsonArrayFile(path).size(), 1);
}

void TestDuaManager::badCatalogue_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Each row is a catalogue answer from which no product data may be taken.
    QTest::newRow("count 0, items") << 200 << QByteArray(R"({"count":0,"items":[{"produktnummer":"P1","titel":"X"}]})");
    QTest::newRow("no items") << 200 << QByteArray(R"({"count":3,"items":[]})");
    QTest::newRow("items not objects") << 200 << QByteArray(R"({"count":2,"items":[1,"P1"]})");
    QTest::newRow("unknown numbers") << 200 << QByteArray(R"({"count":1,"items":[{"produktnummer":"ZZ","titel":"X"}]})");
    QTest::newRow("empty body") << 200 << QByteArray();
    QTest::newRow("not JSON") << 200 << QByteArray("{count:");
    QTest::newRow("server error") << 503 << QByteArray(R"({"count":1})");
}

void TestDuaManager::badCatalogue()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
    m_server->route(productPath, HttpReply::text(status, body, "application/json"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    // Only a body holding an empty items array logs this warning, which is the no-items row.
    if (body.contains(R"("items":[])"))
        QTest::ignoreMessage(QtWarningMsg, "Empty multiproductReply!");
    signIn(QStringLiteral("u1"));
    QTRY_VERIFY(!m_manager->isBusy());
    // The products of the holdings are there, but nothing was requested for them.
    QTRY_COMPARE(m_manager->duas().size(), 2);
    QVERIFY(m_manager->dua(QStringLiteral("D1"))->product().titel.isEmpty());
    // One request on the holdings path: the holdings request itself and no service request, since
    // nothing came from the catalogue.
    QCOMPARE(m_server->requestCount(holdingsPath), 1);
    // No product qualifies for the store after this pass.
    QVERIFY(ApplicationSettings::readJsonArrayFile(DuaManager::storePath(QStringLiteral("u1"))).isEmpty());
}

void TestDuaManager::duplicateProductNumbers()
{
    // The same service id and product number twice in the holdings.
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1")),
                                           holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
    m_server->route(productPath, HttpReply::json(json(catalogueReply(QJsonArray{catalogueItem(QStringLiteral("P1"), QStringLiteral("Erst")),
                                                                                 catalogueItem(QStringLiteral("P1"), QStringLiteral("Zweit"))}))));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    signIn(QStringLiteral("u1"));
    QTRY_VERIFY(!m_manager->isBusy());
    QTRY_COMPARE(m_manager->outstandingCount(), 0);
    // One product per service id; the later catalogue item wins.
    QCOMPARE(m_manager->duas().size(), 2);
    QCOMPARE(m_manager->dua(QStringLiteral("D1"))->product().titel, QStringLiteral("Zweit"));
    // Two requests on the holdings path: holdings and a single service request for P1, so the
    // duplicate did not send a second one.
    QCOMPARE(m_server->requestCount(holdingsPath), 2);
}

void TestDuaManager::onePassAtATime()
{
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
    HttpReply slowService = HttpReply::json(json(genericService()));
    slowService.delayMs = 800;
    // Replaces the quick service reply with one delayed 800 ms, so the service request is still
    // out when the second refresh arrives.
    m_server->route(holdingsPath, slowService);
    m_server->route(productPath, HttpReply::json(json(catalogueReply(QJsonArray{catalogueItem(QStringLiteral("P1"), QStringLiteral("Erst"))}))));
    QSignalSpy valid(m_manager, &DuaManager::validDuaCountChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    signIn(QStringLiteral("u1"));
    // passRunning covers the whole pass, including the service requests that outlast busy.
    QVERIFY(m_manager->passRunning());

    // Refreshes while the holdings request runs, and while the service request runs.
    m_manager->getOnlineDuas();
    // The single service request for P1 is now out while busy is already off.
    QTRY_COMPARE(m_manager->outstandingCount(), 1);
    QVERIFY(!m_manager->isBusy());
    QVERIFY(m_manager->passRunning());
    // This refresh arrives during the service request and is absorbed as well.
    m_manager->getOnlineDuas();
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->passRunning(), 5000);
    QVERIFY(valid.count() >= 1);
    // One holdings request, one catalogue request, one service request.
    QTRY_COMPARE(m_server->requestCount(holdingsPath), 2);
    QCOMPARE(m_server->requestCount(productPath), 1);
    QCOMPARE(m_manager->dua(QStringLiteral("D1"))->product().titel, QStringLiteral("Erst"));
    QVERIFY(QFile::exists(DuaManager::storePath(QStringLiteral("u1"))));

    // Once it has ended the next refresh runs.
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
    m_manager->getOnlineDuas();
    QVERIFY(m_manager->passRunning());
    QTRY_VERIFY(!m_manager->passRunning());
    // The catalogue count rising to 2 shows the third refresh ran a full pass.
    QCOMPARE(m_server->requestCount(productPath), 2);

    // Signed out, nothing starts.
    emit m_login->loggedOut();
    QTest::ignoreMessage(QtWarningMsg, "DuaManager starts no server pass without a signed-in user");
    m_manager->getOnlineDuas();
    QVERIFY(!m_manager->passRunning());
    // A short wait gives any wrongly started request time to reach the server.
    QTest::qWait(50);
    QCOMPARE(m_server->requestCount(productPath), 2);
}

void TestDuaManager::failedServiceStillSaves()
{
    // The holdings answer is one-shot; every service request after it gets 500.
    m_server->routeOnce(holdingsPath, HttpReply::json(json(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}))));
    m_server->route(holdingsPath, HttpReply::text(500, "down"));
    m_server->route(productPath, HttpReply::json(json(catalogueReply(QJsonArray{catalogueItem(QStringLiteral("P1"), QStringLiteral("Mathe"))}))));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    // The failure is logged as critical with the service id and the HTTP status.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ServiceRequest D1 failed with: 500")));
    QSignalSpy valid(m_manager, &DuaManager::validDuaCountChanged);
    signIn(QStringLiteral("u1"));
    // Exactly one count signal marks the end of the pass despite the failed service request.
    QTRY_COMPARE(valid.count(), 1);
    QCOMPARE(m_manager->outstandingCount(), 0);
    QVERIFY(!m_manager->dua(QStringLiteral("D1"))->ready());
}

void TestDuaManager::passEndsWhenServiceCannotStart()
{
    // Products from the store that came before the network: their service requests
    // cannot be sent, yet the pass ends with its save and the count signal.
    const QByteArray store = QJsonDocument(QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Alt"))})
                                 .toJson(QJsonDocument::Compact).toHex();
    writeStore(QStringLiteral("u1"), store);
    delete m_manager;
    // Built without a network: the store loads on sign-in, but no request can go out yet.
    m_manager = new DuaManager(m_settings, m_status);
    m_manager->setLogin(m_login, m_user, m_preferences);
    signIn(QStringLiteral("u1"));
    QCOMPARE(m_manager->duas().size(), 1);
    m_manager->setNetwork(m_network);

    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
    m_server->route(productPath, HttpReply::json(json(catalogueReply(QJsonArray{catalogueItem(QStringLiteral("P1"), QStringLiteral("Neu"))}))));
    QSignalSpy valid(m_manager, &DuaManager::validDuaCountChanged);
    // Expected from D1's service request.
    QTest::ignoreMessage(QtWarningMsg, "Invalid network!");
    m_manager->getOnlineDuas();
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->passRunning(), 5000);
    QCOMPARE(m_manager->outstandingCount(), 0);
    QVERIFY(valid.count() >= 1);
    // The store says what the shelf says: the new title.
    const QJsonArray stored = ApplicationSettings::readJsonArrayFile(DuaManager::storePath(QStringLiteral("u1")));
    QCOMPARE(stored.size(), 1);
    // The catalogue's new title reached the store though the service request never went out.
    QCOMPARE(stored.first()[QStringLiteral("titel")].toString(), QStringLiteral("Neu"));
}

void TestDuaManager::passEndsWhenServiceStalls()
{
    // A service request that never gets an answer ends at the stall limit.
    const int before = SimpleNet::Request::defaultStallTimeout();
    // A 300 ms stall limit against a 5000 ms reply delay, so the limit ends the service request
    // long before any reply.
    SimpleNet::Request::setDefaultStallTimeout(300);
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
    HttpReply stalled = HttpReply::json(json(genericService()));
    stalled.delayMs = 5000;
    m_server->route(holdingsPath, stalled);
    m_server->route(productPath, HttpReply::json(json(catalogueReply(QJsonArray{catalogueItem(QStringLiteral("P1"), QStringLiteral("Mathe"))}))));
    QSignalSpy valid(m_manager, &DuaManager::validDuaCountChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    // Status 0: the request ended without an HTTP answer.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ServiceRequest D1 failed with: 0")));
    signIn(QStringLiteral("u1"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->passRunning(), 3000);
    // Restored before the checks, because a failing QCOMPARE returns at once and would leave the
    // short limit for later cases.
    SimpleNet::Request::setDefaultStallTimeout(before);
    QCOMPARE(valid.count(), 1);
    QCOMPARE(m_manager->outstandingCount(), 0);
    QVERIFY(!m_manager->dua(QStringLiteral("D1"))->ready());
}

void TestDuaManager::catalogueAnswersAreBounded_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<HttpReply>("reply");
    // A server that stays alive byte by byte (the stall limit never fires).
    const QJsonObject one = holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))});
    HttpReply trickle = HttpReply::json(json(one));
    // Two bytes every 100 ms keep the connection from stalling while the answer drags on past the
    // 1500 ms time limit the case sets.
    trickle.chunkSize = 2;
    trickle.chunkDelayMs = 100;
    QTest::newRow("holdings trickle") << holdingsPath << trickle;
    QJsonArray many;
    // 400 holdings; the case expects this answer to break the 16 KiB limit it sets, as the check
    // that D399 is absent shows.
    for (int i = 0; i < 400; ++i)
        many.append(holding(QStringLiteral("D%1").arg(i), QStringLiteral("P%1").arg(i)));
    QTest::newRow("holdings too large") << holdingsPath << HttpReply::json(json(holdingsReply(many)));
    // 64 MiB sent chunked, so no length is announced up front and only the size limit can stop the
    // read.
    HttpReply endless = HttpReply::generated(64 * 1024 * 1024);
    endless.framing = HttpReply::Chunked;
    QTest::newRow("catalogue without end") << productPath << endless;
}

void TestDuaManager::catalogueAnswersAreBounded()
{
    QFETCH(QByteArray, path);
    QFETCH(HttpReply, reply);
    // Defaults: two minutes and 16 MiB.
    QCOMPARE(CatalogueLimits::timeLimit(), 2 * 60 * 1000);
    QCOMPARE(CatalogueLimits::maxResponseSize(), qint64(16 * 1024 * 1024));
    // Lowered for the case; the guard calls set(0, 0) at scope exit, and the next row finding the
    // defaults again shows that this restores them.
    CatalogueLimits::set(1500, 16 * 1024);
    const auto restore = qScopeGuard([] { CatalogueLimits::set(0, 0); });
    if (path == holdingsPath) {
        // Only the holdings route is set, so the catalogue would still answer 404 from init if it
        // were reached.
        m_server->routeOnce(holdingsPath, reply);
    } else {
        routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
        m_server->route(productPath, reply);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    signIn(QStringLiteral("u1"));
    QVERIFY(m_manager->passRunning());
    // The pass ends, far sooner than the answer would, and takes nothing of it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->passRunning(), 6000);
    QVERIFY(!m_manager->isBusy());
    // No product took data from the cut answer: none has loaded product data.
    for (DuaData *dua : m_manager->duas())
        QVERIFY2(!dua->product().loaded, qPrintable(dua->dienstId()));
    QVERIFY(!m_manager->dua(QStringLiteral("D399")));
}

void TestDuaManager::startRepairsWhatACrashLeft()
{
    // What a killed program left: an update's move half done (D1), a staging folder
    // (D2), an archive of a download that never ended and a partial archive kept by its
    // record. The shelf store still says D1 is installed.
    delete m_manager;
    // Set to null so cleanup does not delete it a second time if a check fails before it is
    // rebuilt.
    m_manager = nullptr;
    const QString d1 = ApplicationSettings::duaPath(QStringLiteral("D1"));
    QVERIFY(QDir().mkpath(d1 + QStringLiteral("/kapitel")));
    QVERIFY(ProductFolders::writeRecord(d1 + QStringLiteral("/kapitel/1.html")));
    QVERIFY(ProductFolders::writeRecord(ProductFolders::moveRecord(d1)));
    QVERIFY(QDir().mkpath(ApplicationSettings::duaPath(QStringLiteral(".D2-k3j4h5"))));
    // Before the repair the status file gives D1 status 2 and D2 status 0.
    QVERIFY(DownloadStatusFile::write(DuaData::statusFilePath(), {{QStringLiteral("D1"), 2}, {QStringLiteral("D2"), 0}}));
    QVERIFY(QDir().mkpath(PackageCache::folder()));
    const QString orphan = PackageCache::archivePath(QStringLiteral("D2"), QStringLiteral("1"));
    const QString kept = PackageCache::archivePath(QStringLiteral("D3"), QStringLiteral("1"));
    // The D2 archive has no record file; the D3 archive has one.
    for (const QString &file : {orphan, kept, PackageCache::recordPath(kept)})
        QVERIFY(ProductFolders::writeRecord(file));
    writeStore(QStringLiteral("u1"), QJsonDocument(QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe"), 1, 2)})
                                         .toJson(QJsonDocument::Compact).toHex());

    // Construction alone runs the repair, before any sign-in.
    m_manager = makeManager();
    // D1's status is set back to 0 because its folder move was half done.
    QCOMPARE(m_manager->statuses().value(QStringLiteral("D1"), -1), 0);
    QVERIFY(!QFileInfo::exists(d1));
    // Hidden entries are listed too, so a dot-named staging folder left behind would show here.
    QCOMPARE(QDir(ApplicationSettings::duaPath(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(DownloadStatusFile::read(DuaData::statusFilePath()).value(QStringLiteral("D1"), -1), 0);
    // The archive without a record is removed; the one with a record and its record stay.
    QVERIFY(!QFileInfo::exists(orphan));
    QVERIFY(QFileInfo::exists(kept) && QFileInfo::exists(PackageCache::recordPath(kept)));

    // Signed in, the shelf shows the product as it is on disk, and the store follows.
    signIn(QStringLiteral("u1"));
    // NoPackage despite the stored entry, because the product folder is gone.
    QCOMPARE(m_manager->dua(QStringLiteral("D1"))->status(), int(DuaData::NoPackage));
    const QJsonArray stored = ApplicationSettings::readJsonArrayFile(DuaManager::storePath(QStringLiteral("u1")));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first()[QStringLiteral("status")].toInt(), 0);
}

void TestDuaManager::roomForPackagesKeepsTheReserve()
{
    // The download dialog's rule is the unpacking's: the reserve stays free.
    constexpr qint64 gib = qint64(1) << 30;
    // With gib + 500 as the probe's first value, 500 bytes fit and 501 do not, so the reserve
    // works out to exactly 1 GiB of that figure.
    DiskSpace::setProbe([](const QString &) { return DiskSpace::Volume{gib + 500, 200 * gib}; });
    // The probe is reset at scope exit, so later cases see the real disk.
    const auto restore = qScopeGuard([] { DiskSpace::setProbe({}); });
    QVERIFY(m_manager->hasRoomFor(500));
    QVERIFY(!m_manager->hasRoomFor(501));
}

void TestDuaManager::favoriteSurvivesRefreshAndRestart()
{
    const QByteArray store = QJsonDocument(QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe"))})
                                 .toJson(QJsonDocument::Compact).toHex();
    writeStore(QStringLiteral("u1"), store);
    signIn(QStringLiteral("u1"));
    // The card the user taps.
    Dua *card = new Dua(m_manager->dua(QStringLiteral("D1")), m_manager);
    card->toggleFavorite();
    QVERIFY(card->favorite());

    // A refresh brings the product again; the favourite stays.
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
    m_server->route(productPath, HttpReply::json(json(catalogueReply(QJsonArray{catalogueItem(QStringLiteral("P1"), QStringLiteral("Mathe"))}))));
    m_manager->getOnlineDuas();
    QTRY_VERIFY(!m_manager->passRunning());
    QVERIFY(card->favorite());
    const QString userFile = DuaData::userFilePath(QStringLiteral("u1"), QStringLiteral("D1"));
    // The favourite is written into the product's user file, where a restart reads it back.
    QCOMPARE(ApplicationSettings::readJsonObjectFile(userFile).value(QStringLiteral("favorite")).toBool(), true);

    // And after a restart of the program.
    DuaManager *second = makeManager();
    // Both managers are emptied, then one loggedIn reaches both; the second rebuilds D1 from the
    // store and the user file.
    m_manager->d_clearDuas();
    second->d_clearDuas();
    emit m_login->loggedIn();
    QVERIFY(second->dua(QStringLiteral("D1")));
    QVERIFY(second->dua(QStringLiteral("D1"))->user().favorite);
    delete second;
}

void TestDuaManager::statusFollowsTheProduct()
{
    // The status file says the product is complete...
    QFile file(DuaData::statusFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Status file form: a data array of objects with dienstId and downloadStatus.
    file.write(R"({"data":[{"dienstId":"D1","downloadStatus":2}]})");
    file.close();
    // Read before the sign-in, so products added afterwards take their status from it.
    m_manager->loadDuaStatus();
    const QByteArray store = QJsonDocument(QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe"), 2, 2)})
                                 .toJson(QJsonDocument::Compact).toHex();
    writeStore(QStringLiteral("u1"), store);
    signIn(QStringLiteral("u1"));
    DuaData *dua = m_manager->dua(QStringLiteral("D1"));
    QCOMPARE(dua->status(), int(DuaData::CompletePackage));

    // ...then a third package appears: the product is only at its main package now and
    // writes so into the file.
    QJsonArray three;
    for (const char *aid : {"1", "2", "3"})
        three.append(package(QString::fromLatin1(aid), aid == QByteArray("1") ? QStringLiteral("base") : QStringLiteral("media")));
    dua->setServiceInfo(service(QStringLiteral("D1"), three));
    // With three packages the product counts only its main package, status 1, which the file check
    // below confirms.
    QCOMPARE(dua->status(), int(DuaData::MainPackage));

    // A refresh whose catalogue request fails must not put the old status back.
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
    m_server->route(productPath, HttpReply::text(500, "down"));
    m_manager->getOnlineDuas();
    QTRY_VERIFY(!m_manager->passRunning());
    QCOMPARE(dua->status(), int(DuaData::MainPackage));
    QCOMPARE(DownloadStatusFile::read(DuaData::statusFilePath()).value(QStringLiteral("D1")), 1);
    // Status 1 gives the application list {1}; statusTable shows {1, 2} for status 2.
    QCOMPARE(m_manager->getApplicationList(QStringLiteral("D1")), QList<int>{1});
    // So the new media package may still be fetched.
    HttpReply later = HttpReply::text(500, "later");
    later.delayMs = 200;
    // Service requests from now on get 500 after 200 ms, so the download is seen running before it
    // fails.
    m_server->route(holdingsPath, later);
    // The third package, index 2, is the new media package.
    AdditionalInfo *media = dua->service().packages.at(2).get();
    QTest::ignoreMessage(QtWarningMsg, "Service Request failed! 500");
    dua->download(media);
    QVERIFY(media->downloading);
    QTRY_VERIFY(!dua->downloading());
}

void TestDuaManager::signOutDuringPass()
{
    // Holdings delayed 400 ms, so the sign-out lands while that request is still out.
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}), 400);
    m_server->route(productPath, HttpReply::json(json(catalogueReply(QJsonArray{catalogueItem(QStringLiteral("P1"), QStringLiteral("Mathe"))}))));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    signIn(QStringLiteral("u1"));
    QVERIFY(m_manager->isBusy());
    QSignalSpy reset(m_manager, &DuaManager::aboutToReset);
    emit m_login->loggedOut();
    // aboutToReset is emitted once, synchronously within the sign-out.
    QCOMPARE(reset.count(), 1);
    QVERIFY(!m_manager->isBusy());
    // 700 ms outlasts the 400 ms delay: a late holdings answer must not refill the shelf, ask the
    // catalogue or write a store.
    QTest::qWait(700);
    QCOMPARE(m_manager->duas().size(), 0);
    QCOMPARE(m_server->requestCount(productPath), 0);
    QVERIFY(!QFile::exists(DuaManager::storePath(QStringLiteral("u1"))));
}

void TestDuaManager::refreshAddsProduct()
{
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1"))}));
    const QJsonArray catalogue{catalogueItem(QStringLiteral("P1"), QStringLiteral("Mathe")),
                               catalogueItem(QStringLiteral("P2"), QStringLiteral("Physik")),
                               catalogueItem(QStringLiteral("DEMO-1"), QStringLiteral("Demo"))};
    m_server->route(productPath, HttpReply::json(json(catalogueReply(catalogue))));
    // The model reads from the manager and the filter from the model, the chain the views use.
    DuaModel model;
    model.setDataProvider(m_manager);
    DuaFilter filter;
    filter.setModel(&model);
    QSignalSpy valid(m_manager, &DuaManager::validDuaCountChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    signIn(QStringLiteral("u1"));
    // At least three count signals arrive before the first pass is over.
    QTRY_VERIFY(valid.count() >= 3);
    QCOMPARE(m_manager->outstandingCount(), 0);
    // The filter shows D1 and the demo; P2 is in the catalogue but not yet held.
    QCOMPARE(filter.count(), 2);

    // The server now lists one more product; a refresh adds its card.
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1")),
                                           holding(QStringLiteral("D2"), QStringLiteral("P2"))}));
    m_manager->getOnlineDuas();
    QTRY_VERIFY(!m_manager->isBusy());
    QTRY_COMPARE(m_manager->outstandingCount(), 0);
    // The model follows the shelf at once; the filter needs invalidateFilter to count again.
    QCOMPARE(model.count(), 3);
    filter.invalidateFilter();
    QCOMPARE(filter.count(), 3);
    QCOMPARE(filter.Dua(QStringLiteral("D2"))->titel(), QStringLiteral("Physik"));
    // Three stored entries: D1, D2 and the demo.
    QCOMPARE(ApplicationSettings::readJsonArrayFile(DuaManager::storePath(QStringLiteral("u1"))).size(), 3);
}

void TestDuaManager::checkAfterStart_data()
{
    QTest::addColumn<bool>("stored");       // the user has a stored shelf
    QTest::addColumn<bool>("shownFirst");   // the window was shown before the sign-in
    QTest::addColumn<bool>("offlineFirst"); // the network is gone when the check is due
    QTest::addColumn<int>("asked");         // holdings requests in all
    QTest::newRow("stored shelf") << true << false << false << 1;
    QTest::newRow("window shown before the sign-in") << true << true << false << 1;
    QTest::newRow("offline: once the network is back") << true << false << true << 1;
    // The sign-in's own pass for an empty shelf is the check.
    QTest::newRow("empty shelf") << false << false << false << 1;
}

void TestDuaManager::checkAfterStart()
{
    // A stored shelf is asked of the server once after the window is shown, in the
    // background: the shelf does not turn busy, and a new product arrives.
    QFETCH(bool, stored);
    QFETCH(bool, shownFirst);
    QFETCH(bool, offlineFirst);
    QFETCH(int, asked);
    // Delay limit 0 lets the check run without waiting; the guard sets -1 at scope exit.
    DuaManager::setCheckDelayLimit(0);
    const auto restore = qScopeGuard([] { DuaManager::setCheckDelayLimit(-1); });
    if (stored) {
        // The same trimming of the serialized object as in offlineSignIn_data.
        writeStore(QStringLiteral("u1"), json(QJsonObject{{QStringLiteral("x"), QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe"))}}})
                                             .mid(5).chopped(1).toHex());
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    }
    routeHoldings(holdingsReply(QJsonArray{holding(QStringLiteral("D1"), QStringLiteral("P1")),
                                           holding(QStringLiteral("D2"), QStringLiteral("P2"))}));
    m_server->route(productPath, HttpReply::json(json(catalogueReply({catalogueItem(QStringLiteral("P1"), QStringLiteral("Mathe")),
                                                                      catalogueItem(QStringLiteral("P2"), QStringLiteral("Physik"))}))));
    // Counts holdings requests only: service requests share the path but carry produktnummer in
    // the query.
    const auto holdingsAsked = [this] {
        int count = 0;
        for (const VelmoTest::RecordedRequest &request : m_server->requests())
            count += request.path.startsWith(holdingsPath) && !request.path.contains("produktnummer") ? 1 : 0;
        return count;
    };
    QList<bool> busy;
    // Records isBusy at each change, to show whether the background check made the shelf busy.
    connect(m_manager, &DuaManager::busyChanged, this, [&busy, this] { busy << m_manager->isBusy(); });
    if (offlineFirst)
        m_status->change(false);
    // Per row the check is called before or after the sign-in.
    if (shownFirst)
        m_manager->checkAfterStart();
    signIn(QStringLiteral("u1"));
    if (!shownFirst)
        m_manager->checkAfterStart();
    // While offline the check waits: no holdings request within 300 ms, then it runs once the
    // network returns.
    if (offlineFirst) {
        QTest::qWait(300);
        QCOMPARE(holdingsAsked(), 0);
        m_status->change(true);
    }
    QTRY_VERIFY(m_manager->dua(QStringLiteral("D2")) && m_manager->dua(QStringLiteral("D2"))->ready());
    QTRY_VERIFY(!m_manager->passRunning());
    // An extra wait so that a second, unwanted holdings request would show up in the count.
    QTest::qWait(200);
    // One holdings request in every row: with an empty shelf the sign-in's own pass counts as the
    // check.
    QCOMPARE(holdingsAsked(), asked);
    // Only the sign-in's pass (for an empty shelf) makes the shelf busy.
    QCOMPARE(busy.contains(true), !stored);
    // The store ends with D1 and D2.
    QCOMPARE(ApplicationSettings::readJsonArrayFile(DuaManager::storePath(QStringLiteral("u1"))).size(), 2);
}

void TestDuaManager::saveRules()
{
    // No routes are set, so the sign-in pass fails on 404 and leaves the shelf empty.
    signIn(QStringLiteral("u1"));
    QTRY_VERIFY(!m_manager->isBusy());
    // Failed pass (404): a ready product without a title is kept out of the store.
    m_manager->addDua(storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe")), true);
    // The entry without a title is logged as invalid.
    QTest::ignoreMessage(QtWarningMsg, "D2  Invalid");
    m_manager->addDua(storedEntry(QStringLiteral("D2"), QStringLiteral("P2"), QString()), true);
    const QString path = DuaManager::storePath(QStringLiteral("u1"));

    // Busy: nothing written unless forced.
    HttpReply slow = HttpReply::text(500, "x");
    slow.delayMs = 300;
    // A one-shot 500 delayed 300 ms keeps the manager busy while the save is tried.
    m_server->routeOnce(holdingsPath, slow);
    m_manager->getOnlineDuas();
    QVERIFY(m_manager->isBusy());
    // saveDuas(false) refuses while busy and writes nothing.
    QVERIFY(!m_manager->saveDuas(false));
    QVERIFY(!QFile::exists(path));
    QTest::ignoreMessage(QtInfoMsg, "Saved");
    m_manager->d_saveDuas();
    const QJsonArray stored = ApplicationSettings::readJsonArrayFile(path);
    // Only D1 is stored; D2 has no title.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first()[QStringLiteral("dienst_id")].toString(), QStringLiteral("D1"));
    QTRY_VERIFY(!m_manager->isBusy());
}

void TestDuaManager::statusTable()
{
    QFile file(DuaData::statusFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // D1 appears twice and its later entry, 2, wins; D4 carries 9.
    file.write(R"({"data":[{"dienstId":"D1","downloadStatus":1},{"dienstId":"D2","downloadStatus":2},{"dienstId":"D1","downloadStatus":2},{"dienstId":"D4","downloadStatus":9}]})");
    file.close();
    m_manager->loadDuaStatus();
    for (const char *id : {"D1", "D2", "D3", "D4"})
        m_manager->addDua(storedEntry(QString::fromLatin1(id), QStringLiteral("P"), QStringLiteral("T"), 3), true);
    // D1 takes 2 from the later of its two file entries.
    QCOMPARE(m_manager->dua(QStringLiteral("D1"))->status(), 2);
    // Status 2 gives the application list {1, 2}.
    QCOMPARE(m_manager->getApplicationList(QStringLiteral("D1")), (QList<int>{1, 2}));
    QCOMPARE(m_manager->getApplicationList(QStringLiteral("D2")), (QList<int>{1, 2}));
    // D3 is not in the file, D4's 9 gives no list, and an empty id gives none either.
    QCOMPARE(m_manager->getApplicationList(QStringLiteral("D3")), QList<int>{});
    QCOMPARE(m_manager->getApplicationList(QStringLiteral("D4")), QList<int>{});
    QCOMPARE(m_manager->getApplicationList(QString()), QList<int>{});

    QTest::ignoreMessage(QtInfoMsg, "Save Downloaded Duas successful!");
    m_manager->d_saveDuaStatus();
    const QJsonArray data = ApplicationSettings::readJsonObjectFile(DuaData::statusFilePath()).value(QStringLiteral("data")).toArray();
    // Four ids on the shelf, but three entries are written.
    QCOMPARE(data.size(), 3);
}

void TestDuaManager::userWithoutSub()
{
    // The customer number names the folder, but without a user id nothing is saved.
    const QByteArray store = QJsonDocument(QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe"))})
                                 .toJson(QJsonDocument::Compact).toHex();
    writeStore(QStringLiteral("K-42"), store);
    signIn(QString(), QStringLiteral("K-42"));
    // Without a sub the customer number becomes the current user and names the folder.
    QCOMPARE(m_manager->currentUser(), QStringLiteral("K-42"));
    QCOMPARE(m_manager->duas().size(), 1);
    QTest::ignoreMessage(QtWarningMsg, "Failed Saving Duas due to invalid userId!");
    // Even the forced save fails without a sub.
    QVERIFY(!m_manager->saveDuas(true));
}

void TestDuaManager::unsafeIds()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unusable dienst_id")));
    // A path-like service id is refused: nothing is added.
    m_manager->addDua(storedEntry(QStringLiteral("../x"), QStringLiteral("P1"), QStringLiteral("T")), true);
    QCOMPARE(m_manager->duas().size(), 0);
    // A user id that cannot name a folder: no store is read or written.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("user id cannot name a folder")));
    // Empty holdings, so the pass for the refused user id ends quickly.
    routeHoldings(holdingsReply(QJsonArray{}));
    signIn(QStringLiteral(".."));
    QTRY_VERIFY(!m_manager->isBusy());
    QTest::ignoreMessage(QtWarningMsg, "Failed Saving Duas due to invalid userId!");
    QVERIFY(!m_manager->saveDuas(true));
}

void TestDuaManager::folderMigration()
{
    const QByteArray store = QJsonDocument(QJsonArray{storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe"))})
                                 .toJson(QJsonDocument::Compact).toHex();
    writeStore(QStringLiteral("K-42"), store);
    // The product's user file under the old folder: clicks, last use, favourite.
    const QString oldUserFile = DuaData::dataLocation() + QStringLiteral("/K-42/D1.dat");
    const QDateTime lastClicked(QDate(2024, 3, 5), QTime(8, 15), Qt::UTC);
    QVERIFY(ApplicationSettings::writeDataFile(
        oldUserFile, json(QJsonObject{{QStringLiteral("clicks"), 7},
                                      {QStringLiteral("lastClicked"), lastClicked.toString(Qt::ISODate)},
                                      {QStringLiteral("favorite"), true}})));
    // Signing in with a sub and the same customer number moves that folder under the sub.
    signIn(QStringLiteral("sub-1"), QStringLiteral("K-42"));
    QCOMPARE(m_manager->duas().size(), 1);
    // The old folder is gone after the move.
    QVERIFY(!QDir(DuaData::dataLocation() + QStringLiteral("/K-42")).exists());
    QCOMPARE(ApplicationSettings::readJsonArrayFile(DuaManager::storePath(QStringLiteral("sub-1"))).size(), 1);

    // The user data came along: in the product and in its file under the new folder.
    const DuaData *dua = m_manager->dua(QStringLiteral("D1"));
    QCOMPARE(dua->user().clicks, 7);
    QVERIFY(dua->user().favorite);
    QCOMPARE(dua->user().lastClicked, lastClicked);
    const QJsonObject moved = ApplicationSettings::readJsonObjectFile(DuaData::userFilePath(QStringLiteral("sub-1"), QStringLiteral("D1")));
    QCOMPARE(moved.value(QStringLiteral("clicks")).toInt(), 7);
    QCOMPARE(moved.value(QStringLiteral("favorite")).toBool(), true);
}

void TestDuaManager::logPaths()
{
    signIn(QStringLiteral("u1"));
    const QStringList lines = m_manager->d_logPaths();
    // Eight lines in fixed order, each of the form PREFIX: <i>path</i>.
    QCOMPARE(lines.size(), 8);
    const QStringList prefixes{QStringLiteral("TEMP"), QStringLiteral("DATA"), QStringLiteral("DUA"), QStringLiteral("CACHE"),
                               QStringLiteral("DATALOCATION"), QStringLiteral("APPDATALOCATION"),
                               QStringLiteral("APPLOCALDATALOCATION"), QStringLiteral("USERPATH")};
    for (int i = 0; i < 8; ++i) {
        QVERIFY2(lines.at(i).startsWith(prefixes.at(i) + QStringLiteral(": <i>")), qPrintable(lines.at(i)));
        QVERIFY(lines.at(i).endsWith(QStringLiteral("</i>")));
    }
    // USERPATH is the data location joined with the user id.
    QCOMPARE(lines.at(7), QStringLiteral("USERPATH: <i>%1/u1</i>").arg(DuaData::dataLocation()));
    QVERIFY(m_manager->freeCacheSpace() > 0);
}

void TestDuaManager::smallInvokables()
{
    QSignalSpy cookie(m_manager, &DuaManager::bridgeCookieChanged);
    QTest::ignoreMessage(QtWarningMsg, "Empty bridgeCookie!");
    // An empty cookie is refused with a warning and no signal.
    m_manager->setBridgeCookie(QString());
    QCOMPARE(cookie.count(), 0);
    m_manager->setBridgeCookie(QStringLiteral("c=1"));
    QCOMPARE(m_manager->getBridgeCookie(), QStringLiteral("c=1"));
    QCOMPARE(cookie.count(), 1);

    // Views re-read in this order.
    QStringList order;
    connect(m_manager, &DuaManager::duaCountChanged, this, [&] { order << QStringLiteral("count"); });
    connect(m_manager, &DuaManager::duaDataChanged, this, [&] { order << QStringLiteral("data"); });
    connect(m_manager, &DuaManager::duaDataLoaded, this, [&] { order << QStringLiteral("loaded"); });
    connect(m_manager, &DuaManager::validDuaCountChanged, this, [&] { order << QStringLiteral("valid"); });
    // refreshDuas emits the four signals in exactly this order.
    m_manager->refreshDuas();
    QCOMPARE(order, (QStringList{QStringLiteral("count"), QStringLiteral("data"), QStringLiteral("loaded"), QStringLiteral("valid")}));

    // A changed sort preference makes the views count again.
    QSignalSpy count(m_manager, &DuaManager::duaCountChanged);
    // Changing the sort role emits duaCountChanged once.
    m_preferences->setDuaSortRole(256);
    QCOMPARE(count.count(), 1);
}

void TestDuaManager::developerVersionAids()
{
    m_manager->addDua(storedEntry(QStringLiteral("D1"), QStringLiteral("P1"), QStringLiteral("Mathe")), true);
    DuaData *dua = m_manager->dua(QStringLiteral("D1"));
    dua->setStatus(2);
    // Before any developer aid is used, no update is available.
    dua->checkUpdateAvailable();
    QVERIFY(!dua->updateAvailable());
    // d_updateProduct1 makes an update available for the product.
    m_manager->d_updateProduct1();
    QVERIFY(dua->updateAvailable());
    m_manager->d_downgradeProduct1();
    m_manager->d_downgradeProduct1();
    // After two downgrades the update is no longer available.
    QVERIFY(!dua->updateAvailable());
    m_manager->d_updateProduct1Json();
    m_manager->d_updateProduct1Json();
    // Two JSON-based updates make an update available again.
    QVERIFY(dua->updateAvailable());
}

// Generates main, which runs the private slots in declaration order, each between init and
// cleanup.
QTEST_MAIN(TestDuaManager)
#include "tst_duamanager.moc"
