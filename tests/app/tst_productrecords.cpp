/*
 * Unit tests for the four records that read product catalogue, shelf holding, service package and
 * user usage JSON, and that write themselves back together into one stored entry. Server-shaped
 * fixtures and hand-built objects go through fromJson and are compared field by field. Entries are
 * round-tripped through toJson into one shared object and read again. For product, holding and
 * user records, a read replaces every field and wrong types give empty values. The service
 * record's tests cover how a refresh merges packages by aid, keeps the base package first,
 * remembers versions and dates, and how checkUpdates and checkUpdate decide on an update. Log
 * output from dump is captured through a message handler.
 */
#include "products/duaholdinginfo.h"
#include "products/duaproductinfo.h"
#include "products/duaserviceinfo.h"
#include "products/duauserinfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace VelmoApp;

class TestProductRecords : public QObject
{
    Q_OBJECT

private slots:
    void productFromServer();
    void productSourceObject_data();
    void productSourceObject();
    void holdingFromServer();
    void serviceFromServer();
    void storedEntryRoundTrip();
    void userRoundTrip();
    void malformedInputGivesEmptyValues_data();
    void malformedInputGivesEmptyValues();
    void malformedServiceInput_data();
    void malformedServiceInput();
    void numbersAsText_data();
    void numbersAsText();
    void nullOutputIsRefused();
    void refreshNeverShrinks();
    void refreshFollowsAidNotPosition();
    void packageOrder_data();
    void packageOrder();
    void rememberedValues_data();
    void rememberedValues();
    void checkUpdate_data();
    void checkUpdate();
    void oldStoreUpdateStaysReported();
    void checkUpdatesStopsAtFirst();
    void entryPointAndServiceId();
    void dumpNamesFields();
};

namespace {

// A broken fixture aborts the whole run through qFatal. Otherwise it would quietly become an empty
// object, and many empty-value checks below would then pass for the wrong reason.
QJsonObject parse(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("fixture: %s", qPrintable(error.errorString()));
    return doc.object();
}

// QDateTime equality compares instants, so a date parsed with an offset equals the same moment
// written in UTC.
QDateTime iso(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Catalogue answer as the server sends it: the fields under "additionalInfos".
const char *const serverProduct = R"({
  "additionalInfos": {
    "cover_url": "https://cdn.example/covers/4711.png",
    "titel": "Mathematik entdecken 5",
    "bestandteil": "Schülerbuch",
    "klassenstufe": "5",
    "dienstart": {"id": "12", "value": "Digitales Schulbuch"},
    "untertitel": "Gymnasium",
    "produktnummer": "978-3-12-345678-9",
    "alternate_produktnummer": "ECF-4711",
    "dienstList": ["4711", 4712],
    "dienstVonList": ["100"],
    "erscheinungs_datum_soll": "2023-05-01T00:00:00Z",
    "erscheinungs_datum_ist": "2023-06-15T08:30:00+02:00",
    "preis_euro_de": 24.5,
    "is_kostenlos": true
  },
  "produktnummer": "ignored at the top"
})";

// customer_id is sent as a JSON number and must come out as the text "55"; the product link is
// read from the nested "_links"/"produkt"/"href".
const char *const serverHolding = R"({
  "bookshelf_id": "b-1", "customer_id": 55, "dienst_id": "4711", "produktnummer": "978-3-12-345678-9",
  "status_id": "1", "user_id": "u-9", "from_date": "2024-02-03T10:11:12Z",
  "_links": {"produkt": {"href": "https://portal.example/api/produkt/4711"}}, "isDemo": false
})";

// The server lists the media package before the base package; the record must still put the base
// package first. The base package's size arrives as a string and the media package's size as a
// number. The base package's size_uncompressed does not fit into 32 bits. The numeric service id
// 4711 must reach each package as text.
const char *const serverService = R"({
  "serviceInfos": {
    "id": 4711,
    "application_list": [
      {"data": {"aid": "2", "description": "Videos", "entrypoint": "media/index.html", "last_change": "2024-01-02T00:00:00Z",
                "prerequest_aid": "1", "required_runtime": "3", "size_uncompressed": "5000", "title": "Medienpaket",
                "update_type": "full", "version": "1.0.2"},
       "kind": "media", "modified": "2024-01-03T00:00:00Z", "size": 4000, "type": "archive",
       "url": "https://cdn.example/p/4711-2.zip", "hash": "bb"},
      {"data": {"aid": "1", "description": "Buch", "entrypoint": "index.html", "last_change": "2024-01-01T00:00:00Z",
                "prerequest_aid": "", "required_runtime": "3", "size_uncompressed": "123456789012", "title": "Grundpaket",
                "update_type": "full", "version": "1.0.1"},
       "kind": "base", "modified": "2024-01-01T12:00:00Z", "size": "98765", "type": "archive",
       "url": "https://cdn.example/p/4711-1.zip", "hash": "aa"}
    ]
  }
})";

// A minimal package element whose aid doubles as its title. The default date is fixed, so two
// elements built with it compare equal and count as unchanged.
QJsonObject element(const QString &aid, const QString &kind, const QString &modified = QStringLiteral("2024-01-01T00:00:00Z"))
{
    return QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("aid"), aid}, {QStringLiteral("title"), aid}}},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("modified"), modified}};
}

// Wraps a package list the way the server does, under "serviceInfos", with the id as a string.
QJsonObject service(const QJsonArray &list, const QString &id = QStringLiteral("4711"))
{
    return QJsonObject{{QStringLiteral("serviceInfos"),
                        QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("application_list"), list}}}};
}

// The aids in the record's own order, which the ordering tests compare against.
QStringList aids(const DuaServiceInfo &info)
{
    QStringList list;
    for (const auto &p : info.packages)
        list.append(p->aid);
    return list;
}

// Builds a package directly, without fromJson, so checkUpdates sees exactly the given dates and
// versions. The title and id set here appear in the "Invalid modified Date Paket (4711)" message
// that checkUpdatesStopsAtFirst expects.
void addPackage(DuaServiceInfo &info, const QDateTime &modified, const QDateTime &previouslyModified,
                const QString &version, const QString &diskVersion)
{
    auto package = std::make_unique<AdditionalInfo>();
    package->title = QStringLiteral("Paket");
    package->id = QStringLiteral("4711");
    package->modified = modified;
    package->previouslyModified = previouslyModified;
    package->version = version;
    package->diskVersion = diskVersion;
    info.packages.push_back(std::move(package));
}

// Captures log output so a test can look at what a dump writes.
QStringList *s_captured = nullptr;
// Keeps messages only while s_captured points at a list; the handler is installed only around the
// dump calls.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (s_captured)
        s_captured->append(message);
}

} // namespace


void TestProductRecords::productFromServer()
{
    DuaProductInfo product;
    product.fromJson(parse(serverProduct));
    QCOMPARE(product.coverUrl, QUrl(QStringLiteral("https://cdn.example/covers/4711.png")));
    QCOMPARE(product.titel, QStringLiteral("Mathematik entdecken 5"));
    QCOMPARE(product.bestandteil, QStringLiteral("Schülerbuch"));
    QCOMPARE(product.klassenstufe, QStringLiteral("5"));
    QCOMPARE(product.dienstArtId, QStringLiteral("12"));
    QCOMPARE(product.dienstArtValue, QStringLiteral("Digitales Schulbuch"));
    QCOMPARE(product.subtitle, QStringLiteral("Gymnasium"));
    QCOMPARE(product.productNumber, QStringLiteral("978-3-12-345678-9"));
    QCOMPARE(product.productNumberAlternative, QStringLiteral("ECF-4711"));
    // The service list mixes a string and the number 4712; both come out as text.
    QCOMPARE(product.dienstList, QStringList({QStringLiteral("4711"), QStringLiteral("4712")}));
    QCOMPARE(product.dienstVonList, QStringList{QStringLiteral("100")});
    QCOMPARE(product.publishTimeSoll, QDateTime(QDate(2023, 5, 1), QTime(0, 0), Qt::UTC));
    // 08:30 at +02:00 is 06:30 UTC.
    QCOMPARE(product.publishTimeIst, QDateTime(QDate(2023, 6, 15), QTime(6, 30), Qt::UTC));
    QCOMPARE(product.price, 24.5);
    QCOMPARE(product.gratis, true);
    QCOMPARE(product.loaded, false); // the owner decides
}

// Where titel is read from: if "additionalInfos" is an object, only that object is used, even when
// it is empty. Any other value, null included, falls back to the top level.
void TestProductRecords::productSourceObject_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("titel");

    QTest::newRow("nested") << QByteArray(R"({"additionalInfos": {"titel": "innen"}, "titel": "aussen"})")
                            << QStringLiteral("innen");
    QTest::newRow("top level") << QByteArray(R"({"titel": "aussen"})") << QStringLiteral("aussen");
    QTest::newRow("nested not an object") << QByteArray(R"({"additionalInfos": "x", "titel": "aussen"})")
                                          << QStringLiteral("aussen");
    QTest::newRow("nested null") << QByteArray(R"({"additionalInfos": null, "titel": "aussen"})")
                                 << QStringLiteral("aussen");
    // The empty nested object wins over the top-level "aussen", so titel comes out empty.
    QTest::newRow("nested empty object") << QByteArray(R"({"additionalInfos": {}, "titel": "aussen"})") << QString();
}

void TestProductRecords::productSourceObject()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, titel);
    DuaProductInfo product;
    product.fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(product.titel, titel);
}

void TestProductRecords::holdingFromServer()
{
    DuaHoldingInfo holding;
    holding.fromJson(parse(serverHolding));
    QCOMPARE(holding.bookshelfId, QStringLiteral("b-1"));
    QCOMPARE(holding.customerId, QStringLiteral("55"));
    QCOMPARE(holding.dienstId, QStringLiteral("4711"));
    QCOMPARE(holding.productNumber, QStringLiteral("978-3-12-345678-9"));
    QCOMPARE(holding.statusId, QStringLiteral("1"));
    QCOMPARE(holding.userId, QStringLiteral("u-9"));
    QCOMPARE(holding.productLink, QStringLiteral("https://portal.example/api/produkt/4711"));
    QCOMPARE(holding.fromDate, QDateTime(QDate(2024, 2, 3), QTime(10, 11, 12), Qt::UTC));
}

void TestProductRecords::serviceFromServer()
{
    DuaServiceInfo info;
    info.fromJson(parse(serverService));
    QCOMPARE(info.packages.size(), size_t(2));

    // Index 0 is the base package, although the server listed it second.
    const AdditionalInfo &base = *info.packages[0];
    QCOMPARE(base.kind, QStringLiteral("base"));
    QCOMPARE(base.aid, QStringLiteral("1"));
    QCOMPARE(base.id, QStringLiteral("4711"));
    QCOMPARE(base.url, QUrl(QStringLiteral("https://cdn.example/p/4711-1.zip")));
    QCOMPARE(base.entryPoint, QStringLiteral("index.html"));
    // The string "98765" is read as a number.
    QCOMPARE(base.size, qint64(98765));
    // 123456789012 does not fit into 32 bits, so the value must be kept as a full qint64.
    QCOMPARE(base.sizeUncompressed, qint64(123456789012));
    QCOMPARE(base.hash, QStringLiteral("aa"));
    QCOMPARE(base.type, QStringLiteral("archive"));
    QCOMPARE(base.title, QStringLiteral("Grundpaket"));
    QCOMPARE(base.updateType, QStringLiteral("full"));
    QCOMPARE(base.requiredRuntime, QStringLiteral("3"));
    QCOMPARE(base.version, QStringLiteral("1.0.1"));
    // The server never sends diskVersion, and previouslyModified is not set by a fresh server read
    // either.
    QCOMPARE(base.diskVersion, QString());
    QCOMPARE(base.modified, iso("2024-01-01T12:00:00Z"));
    QCOMPARE(base.lastChange, iso("2024-01-01T00:00:00Z"));
    QVERIFY(!base.previouslyModified.isValid());

    const AdditionalInfo &media = *info.packages[1];
    QCOMPARE(media.kind, QStringLiteral("media"));
    QCOMPARE(media.prerequestAid, QStringLiteral("1"));
    QCOMPARE(media.description, QStringLiteral("Videos"));
    QCOMPARE(media.size, qint64(4000)); // sent as a JSON number
    QCOMPARE(media.sizeUncompressed, qint64(5000));
    // The entry point comes from the base package, "index.html", not from the media package's
    // "media/index.html".
    QCOMPARE(info.entryPoint(), QStringLiteral("index.html"));
    // A read alone never sets updateAvailable; only checkUpdates decides it.
    QCOMPARE(info.updateAvailable, false);
}

void TestProductRecords::storedEntryRoundTrip()
{
    DuaHoldingInfo holding;
    DuaProductInfo product;
    DuaServiceInfo service;
    holding.fromJson(parse(serverHolding));
    product.fromJson(parse(serverProduct));
    service.fromJson(parse(serverService));
    // One package tracked by dates, one still carrying the versions of an old store.
    service.packages[0]->previouslyModified = iso("2023-12-24T18:00:00+01:00");
    service.packages[0]->version.clear();
    service.packages[1]->diskVersion = QStringLiteral("1.0.1");

    // All three records write into this one object, so their keys must not overwrite each other.
    QJsonObject entry;
    holding.toJson(&entry);
    product.toJson(&entry);
    service.toJson(&entry);
    // The stored entry goes through its file as text.
    entry = QJsonDocument::fromJson(QJsonDocument(entry).toJson(QJsonDocument::Compact)).object();

    DuaHoldingInfo holding2;
    DuaProductInfo product2;
    DuaServiceInfo service2;
    holding2.fromJson(entry);
    product2.fromJson(entry);
    service2.fromJson(entry);

    QCOMPARE(holding2.bookshelfId, holding.bookshelfId);
    QCOMPARE(holding2.customerId, holding.customerId);
    QCOMPARE(holding2.dienstId, holding.dienstId);
    QCOMPARE(holding2.productNumber, holding.productNumber);
    QCOMPARE(holding2.statusId, holding.statusId);
    QCOMPARE(holding2.userId, holding.userId);
    QCOMPARE(holding2.productLink, holding.productLink);
    QCOMPARE(holding2.fromDate, holding.fromDate);

    QCOMPARE(product2.coverUrl, product.coverUrl);
    QCOMPARE(product2.titel, product.titel);
    QCOMPARE(product2.bestandteil, product.bestandteil);
    QCOMPARE(product2.klassenstufe, product.klassenstufe);
    QCOMPARE(product2.dienstArtId, product.dienstArtId);
    QCOMPARE(product2.dienstArtValue, product.dienstArtValue);
    QCOMPARE(product2.subtitle, product.subtitle);
    QCOMPARE(product2.productNumber, product.productNumber);
    QCOMPARE(product2.productNumberAlternative, product.productNumberAlternative);
    QCOMPARE(product2.dienstList, product.dienstList);
    QCOMPARE(product2.dienstVonList, product.dienstVonList);
    QCOMPARE(product2.publishTimeSoll, product.publishTimeSoll);
    QCOMPARE(product2.publishTimeIst, product.publishTimeIst);
    QCOMPARE(product2.price, product.price);
    QCOMPARE(product2.gratis, false); // not stored

    QCOMPARE(service2.packages.size(), service.packages.size());
    for (size_t i = 0; i < service.packages.size(); ++i) {
        const AdditionalInfo &a = *service.packages[i];
        const AdditionalInfo &b = *service2.packages[i];
        QCOMPARE(b.url, QUrl()); // not stored
        QCOMPARE(b.aid, a.aid);
        QCOMPARE(b.prerequestAid, a.prerequestAid);
        QCOMPARE(b.description, a.description);
        QCOMPARE(b.entryPoint, a.entryPoint);
        QCOMPARE(b.title, a.title);
        QCOMPARE(b.updateType, a.updateType);
        QCOMPARE(b.version, a.version);
        QCOMPARE(b.diskVersion, a.diskVersion);
        QCOMPARE(b.hash, a.hash);
        QCOMPARE(b.type, a.type);
        QCOMPARE(b.kind, a.kind);
        QCOMPARE(b.requiredRuntime, a.requiredRuntime);
        QCOMPARE(b.id, a.id);
        QCOMPARE(b.modified, a.modified);
        QCOMPARE(b.previouslyModified, a.previouslyModified);
        QCOMPARE(b.lastChange, a.lastChange);
        QCOMPARE(b.size, a.size);
        QCOMPARE(b.sizeUncompressed, a.sizeUncompressed);
    }
    // The keys of the three records do not collide, except for the shared product number.
    QCOMPARE(entry.value(QStringLiteral("id")).toString(), QStringLiteral("4711"));
    QCOMPARE(entry.value(QStringLiteral("dienst_id")).toString(), QStringLiteral("4711"));
    // The product keeps "dienstart" as a nested object, so its id stays separate from the
    // service's top-level "id".
    QCOMPARE(entry.value(QStringLiteral("dienstart")).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("12"));
    QVERIFY(!entry.contains(QStringLiteral("is_kostenlos")));
}

void TestProductRecords::userRoundTrip()
{
    DuaUserInfo user;
    user.fromJson(parse(R"({"clicks": 17, "lastClicked": "2024-03-04T05:06:07Z", "favorite": true})"));
    QCOMPARE(user.clicks, 17);
    QCOMPARE(user.favorite, true);
    // The input has no "timestamp", so it stays invalid.
    QVERIFY(!user.timestamp.isValid());

    QJsonObject out{{QStringLiteral("keep"), 1}};
    user.toJson(&out);
    QCOMPARE(out.value(QStringLiteral("keep")).toInt(), 1); // not cleared
    QCOMPARE(out.value(QStringLiteral("timestamp")).toString(), QString()); // invalid date as ""

    DuaUserInfo back;
    back.fromJson(out);
    QCOMPARE(back.clicks, 17);
    // lastClicked is read from and written to the same key, so the date survives the round trip.
    QCOMPARE(back.lastClicked, user.lastClicked);
    QVERIFY(!back.timestamp.isValid());
    QCOMPARE(back.favorite, true);
}

void TestProductRecords::malformedInputGivesEmptyValues_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("empty object") << QByteArray("{}");
    // Null for each kind of field: strings, numbers, booleans, dates, URLs and lists.
    QTest::newRow("nulls") << QByteArray(R"({"titel": null, "dienst_id": null, "clicks": null, "favorite": null,
        "from_date": null, "cover_url": null, "dienstList": null, "preis_euro_de": null})");
    // Values that look right but have the wrong JSON type, such as "24.50" as a string for the
    // price, "true" as a string for is_kostenlos and "17" as a string for clicks, must not be
    // converted.
    QTest::newRow("wrong types") << QByteArray(R"({"titel": 5, "bestandteil": true, "klassenstufe": [], "untertitel": {},
        "produktnummer": ["x"], "alternate_produktnummer": false, "cover_url": 3, "dienstart": "12",
        "dienstList": "4711", "dienstVonList": {"a": "1"}, "preis_euro_de": "24.50", "is_kostenlos": "true",
        "bookshelf_id": true, "customer_id": [], "dienst_id": {}, "status_id": 1.5, "user_id": null,
        "_links": "https://x", "clicks": "17", "favorite": 1})");
    // The object shapes are right, but their contents are not; list elements that are not strings
    // are dropped, so the list ends up empty.
    QTest::newRow("nested wrong types") << QByteArray(R"({"dienstart": {"id": [1], "value": 2},
        "_links": {"produkt": "https://x"}, "dienstList": [true, null, {}, 1.5]})");
    // An href that is not a string gives an empty product link.
    QTest::newRow("links href not a string") << QByteArray(R"({"_links": {"produkt": {"href": 12}}})");
    // Each date is unreadable in a different way: a word, out-of-range parts, an empty string, a
    // number and a non-ISO format.
    QTest::newRow("unreadable dates") << QByteArray(R"({"erscheinungs_datum_soll": "morgen",
        "erscheinungs_datum_ist": "2023-13-45T25:61:00Z", "from_date": "", "lastClicked": 20240101,
        "timestamp": "01.02.2024"})");
    QTest::newRow("additionalInfos empty") << QByteArray(R"({"additionalInfos": {}, "titel": "aussen",
        "produktnummer": "outer"})");
}

void TestProductRecords::malformedInputGivesEmptyValues()
{
    QFETCH(QByteArray, json);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Guards the fixture row itself: JSON that fails to parse would also give an empty object and
    // pass every check trivially.
    QVERIFY(!QJsonDocument::fromJson(json).isNull());

    // Start from filled records: a read replaces every field, it never keeps old values.
    DuaProductInfo product;
    product.fromJson(parse(serverProduct));
    product.fromJson(object);
    QCOMPARE(product.coverUrl, QUrl());
    QCOMPARE(product.titel, QString());
    QCOMPARE(product.bestandteil, QString());
    QCOMPARE(product.klassenstufe, QString());
    QCOMPARE(product.dienstArtId, QString());
    QCOMPARE(product.dienstArtValue, QString());
    QCOMPARE(product.subtitle, QString());
    QCOMPARE(product.productNumber, QString());
    QCOMPARE(product.productNumberAlternative, QString());
    QCOMPARE(product.dienstList, QStringList());
    QCOMPARE(product.dienstVonList, QStringList());
    QVERIFY(!product.publishTimeSoll.isValid());
    QVERIFY(!product.publishTimeIst.isValid());
    // A missing or string price reads as 0.0; only a JSON number is taken.
    QCOMPARE(product.price, 0.0);
    QCOMPARE(product.gratis, false);

    DuaHoldingInfo holding;
    holding.fromJson(parse(serverHolding));
    holding.fromJson(object);
    QCOMPARE(holding.bookshelfId, QString());
    QCOMPARE(holding.customerId, QString());
    QCOMPARE(holding.dienstId, QString());
    QCOMPARE(holding.statusId, QString());
    QCOMPARE(holding.userId, QString());
    QCOMPARE(holding.productLink, QString());
    QVERIFY(!holding.fromDate.isValid());

    DuaUserInfo user;
    user.fromJson(parse(R"({"clicks": 3, "lastClicked": "2024-01-01T00:00:00Z", "timestamp": "2024-01-01T00:00:00Z", "favorite": true})"));
    user.fromJson(object);
    // Clicks sent as text give 0; unlike the ids in numbersAsText, this counter accepts only JSON
    // numbers.
    QCOMPARE(user.clicks, 0);
    QVERIFY(!user.lastClicked.isValid());
    QVERIFY(!user.timestamp.isValid());
    QCOMPARE(user.favorite, false);

    // Writing empty records gives the empty stored forms, which read back as empty.
    QJsonObject out;
    holding.toJson(&out);
    product.toJson(&out);
    // Invalid dates and an empty URL are written as empty strings, which read back as invalid and
    // empty again.
    QCOMPARE(out.value(QStringLiteral("from_date")).toString(), QString());
    QCOMPARE(out.value(QStringLiteral("erscheinungs_datum_soll")).toString(), QString());
    QCOMPARE(out.value(QStringLiteral("cover_url")).toString(), QString());
}

void TestProductRecords::malformedServiceInput_data()
{
    QTest::addColumn<QByteArray>("json");
    // -1 marks rows where no package list is found at all.
    QTest::addColumn<int>("packages"); // -1: the record stays as it was

    QTest::newRow("empty object") << QByteArray("{}") << -1;
    QTest::newRow("no list") << QByteArray(R"({"serviceInfos": {"id": "1"}})") << -1;
    // An empty list counts like no list: the record keeps what it had.
    QTest::newRow("empty list") << QByteArray(R"({"serviceInfos": {"id": "1", "application_list": []}})") << -1;
    QTest::newRow("list not an array") << QByteArray(R"({"serviceInfos": {"application_list": {"data": {}}}})") << -1;
    // "serviceInfos" is present but not an object; the top-level application_list is a string, so
    // no list is found there either.
    QTest::newRow("serviceInfos not an object") << QByteArray(R"({"serviceInfos": [1], "application_list": "x"})") << -1;
    // A top-level application_list, the stored-entry form, is read too. Each element that is not
    // an object still yields one package with every field empty.
    QTest::newRow("elements not objects") << QByteArray(R"({"application_list": [1, "x", null]})") << 3;
    QTest::newRow("fields of the wrong type") << QByteArray(R"({"id": [], "application_list": [{"data": "x",
        "kind": 1, "modified": "gestern", "size": "12kB", "type": [], "url": 5, "hash": {}}]})") << 1;
    // aid sent as a number comes out empty, so aids are taken only from strings, unlike the
    // service id in numbersAsText.
    QTest::newRow("data fields of the wrong type") << QByteArray(R"({"id": {}, "application_list": [{"data": {"aid": 1,
        "description": [], "entrypoint": {}, "last_change": "x", "prerequest_aid": false, "required_runtime": 3,
        "size_uncompressed": "-", "title": null, "update_type": 7, "version": 1.1, "diskVersion": 2}}]})") << 1;
}

void TestProductRecords::malformedServiceInput()
{
    QFETCH(QByteArray, json);
    QFETCH(int, packages);
    const QJsonObject object = QJsonDocument::fromJson(json).object();

    DuaServiceInfo fresh;
    fresh.fromJson(object);
    // qMax turns -1 into 0: a fresh record gets no packages when no list is found.
    QCOMPARE(int(fresh.packages.size()), qMax(packages, 0));
    for (const auto &p : fresh.packages) {
        QCOMPARE(p->url, QUrl());
        QCOMPARE(p->aid, QString());
        QCOMPARE(p->prerequestAid, QString());
        QCOMPARE(p->description, QString());
        QCOMPARE(p->entryPoint, QString());
        QCOMPARE(p->title, QString());
        QCOMPARE(p->updateType, QString());
        QCOMPARE(p->version, QString());
        QCOMPARE(p->diskVersion, QString());
        QCOMPARE(p->hash, QString());
        QCOMPARE(p->type, QString());
        QCOMPARE(p->kind, QString());
        QCOMPARE(p->requiredRuntime, QString());
        QCOMPARE(p->id, QString());
        QVERIFY(!p->modified.isValid());
        QVERIFY(!p->previouslyModified.isValid());
        QVERIFY(!p->lastChange.isValid());
        QCOMPARE(p->size, qint64(0));
        QCOMPARE(p->sizeUncompressed, qint64(0));
    }

    // A refresh without a usable list must keep an existing record unchanged, down to the very
    // package objects, so a bad answer never empties the shelf.
    if (packages < 0) {
        DuaServiceInfo filled;
        filled.fromJson(parse(serverService));
        AdditionalInfo *first = filled.packages[0].get();
        filled.fromJson(object);
        QCOMPARE(filled.packages.size(), size_t(2));
        QCOMPARE(filled.packages[0].get(), first);
        QCOMPARE(first->aid, QStringLiteral("1"));
        QCOMPARE(first->id, QStringLiteral("4711"));
    }
}

// Rules for ids and sizes read from the same value. Strings are kept as the id text; integral
// numbers are turned into decimal text. Fractions, booleans and numbers out of range give an empty
// id. A size needs a non-negative whole number, given as a number or as a string of digits;
// anything else gives 0.
void TestProductRecords::numbersAsText_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("id");
    QTest::addColumn<qint64>("size");

    QTest::newRow("string") << QJsonValue(QStringLiteral("2048")) << QStringLiteral("2048") << qint64(2048);
    QTest::newRow("number") << QJsonValue(2048) << QStringLiteral("2048") << qint64(2048);
    // 5000000000 does not fit into 32 bits but is a whole double, so it is still read.
    QTest::newRow("large number") << QJsonValue(5000000000.0) << QStringLiteral("5000000000") << qint64(5000000000);
    QTest::newRow("large string") << QJsonValue(QStringLiteral("123456789012345")) << QStringLiteral("123456789012345")
                                  << qint64(123456789012345);
    QTest::newRow("fraction") << QJsonValue(1.5) << QString() << qint64(0);
    // 1e20 is beyond the qint64 maximum of about 9.22e18, so both the id and the size come out
    // empty.
    QTest::newRow("too large for a double") << QJsonValue(1e20) << QString() << qint64(0);
    QTest::newRow("negative number") << QJsonValue(-5) << QStringLiteral("-5") << qint64(0);
    QTest::newRow("negative string") << QJsonValue(QStringLiteral("-5")) << QStringLiteral("-5") << qint64(0);
    QTest::newRow("unit in string") << QJsonValue(QStringLiteral("12kB")) << QStringLiteral("12kB") << qint64(0);
    QTest::newRow("empty string") << QJsonValue(QString()) << QString() << qint64(0);
    // "12.0" is kept verbatim as an id, but as a size it is not a string of digits, so it gives 0.
    QTest::newRow("decimal string") << QJsonValue(QStringLiteral("12.0")) << QStringLiteral("12.0") << qint64(0);
    QTest::newRow("bool") << QJsonValue(true) << QString() << qint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QString() << qint64(0);
}

void TestProductRecords::numbersAsText()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, id);
    QFETCH(qint64, size);

    QJsonObject holdingJson;
    QJsonObject data;
    QJsonObject package{{QStringLiteral("kind"), QStringLiteral("base")}};
    QJsonObject serviceJson;
    // For the "missing" row the keys are left out entirely, rather than being inserted as
    // undefined.
    if (!value.isUndefined()) {
        holdingJson.insert(QStringLiteral("dienst_id"), value);
        holdingJson.insert(QStringLiteral("bookshelf_id"), value);
        data.insert(QStringLiteral("size_uncompressed"), value);
        package.insert(QStringLiteral("size"), value);
        serviceJson.insert(QStringLiteral("id"), value);
    }
    package.insert(QStringLiteral("data"), data);
    serviceJson.insert(QStringLiteral("application_list"), QJsonArray{package});

    DuaHoldingInfo holding;
    holding.fromJson(holdingJson);
    QCOMPARE(holding.dienstId, id);
    QCOMPARE(holding.bookshelfId, id);

    DuaServiceInfo info;
    info.fromJson(serviceJson);
    // The package exists even when all its numeric fields were unreadable.
    QCOMPARE(info.packages.size(), size_t(1));
    QCOMPARE(info.packages[0]->id, id);
    QCOMPARE(info.packages[0]->size, size);
    QCOMPARE(info.packages[0]->sizeUncompressed, size);

    // Stored as decimal strings, whatever the server sent.
    QJsonObject out;
    info.toJson(&out);
    const QJsonObject stored = out.value(QStringLiteral("application_list")).toArray().at(0).toObject();
    // The stored size is the decimal text of the parsed value, so a size sent as "12kB" is stored
    // as "0".
    QCOMPARE(stored.value(QStringLiteral("size")), QJsonValue(QString::number(size)));
    QCOMPARE(stored.value(QStringLiteral("data")).toObject().value(QStringLiteral("size_uncompressed")),
             QJsonValue(QString::number(size)));
    QCOMPARE(out.value(QStringLiteral("id")), QJsonValue(id));
}

// Each toJson given a null output only logs a critical message. ignoreMessage makes the test fail
// if that exact message does not appear.
void TestProductRecords::nullOutputIsRefused()
{
    QTest::ignoreMessage(QtCriticalMsg, "Can't get ProductData Json!");
    DuaProductInfo().toJson(nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "Can't get ServiceData Json!");
    DuaServiceInfo().toJson(nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "Can't get UserData Json!");
    DuaUserInfo().toJson(nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "Can't get HoldingData Json!");
    DuaHoldingInfo().toJson(nullptr);
}

// The second answer drops aid 3, but the record keeps it. Packages are updated in place, so
// download and extraction state set by the program survives a catalogue refresh.
void TestProductRecords::refreshNeverShrinks()
{
    DuaServiceInfo info;
    info.fromJson(service({element(QStringLiteral("1"), QStringLiteral("base")),
                           element(QStringLiteral("2"), QStringLiteral("media")),
                           element(QStringLiteral("3"), QStringLiteral("extra"))}));
    QCOMPARE(aids(info), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    AdditionalInfo *base = info.packages[0].get();
    AdditionalInfo *third = info.packages[2].get();
    base->downloading = true;
    base->downloadProgress = 40;
    third->extracting = true;

    info.fromJson(service({element(QStringLiteral("1"), QStringLiteral("base"), QStringLiteral("2024-05-05T00:00:00Z")),
                           element(QStringLiteral("2"), QStringLiteral("media"))}));
    QCOMPARE(aids(info), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // Updated in place: the same objects, with their runtime flags.
    QCOMPARE(info.packages[0].get(), base);
    // The new date reached the existing object, while its progress of 40 stayed.
    QCOMPARE(base->modified, iso("2024-05-05T00:00:00Z"));
    QCOMPARE(base->downloading, true);
    QCOMPARE(base->downloadProgress, 40);
    QCOMPARE(info.packages[2].get(), third);
    QCOMPARE(third->extracting, true);
}

void TestProductRecords::refreshFollowsAidNotPosition()
{
    // The server lists the media package first; the record keeps the base package first.
    const QJsonObject answer = service({element(QStringLiteral("2"), QStringLiteral("media"), QStringLiteral("2024-02-01T00:00:00Z")),
                                        element(QStringLiteral("1"), QStringLiteral("base"), QStringLiteral("2024-01-01T00:00:00Z"))});
    DuaServiceInfo info;
    info.fromJson(answer);
    // The record's order is base first, although the answer listed media first.
    QCOMPARE(aids(info), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
    AdditionalInfo *base = info.packages[0].get();
    AdditionalInfo *media = info.packages[1].get();
    base->downloadProgress = 10;
    media->downloadProgress = 20;
    // With no versions and no remembered date, checkUpdates stores each package's current modified
    // date as previouslyModified.
    info.checkUpdates(); // remembers each package's date
    QCOMPARE(info.updateAvailable, false);

    info.fromJson(answer);
    QCOMPARE(info.packages[0].get(), base);
    QCOMPARE(base->kind, QStringLiteral("base"));
    QCOMPARE(base->downloadProgress, 10);
    // Dates follow the aid. Base got its own 2024-01-01, not media's 2024-02-01; matching by
    // position would have given base a later date and reported an update that does not exist.
    QCOMPARE(base->previouslyModified, iso("2024-01-01T00:00:00Z"));
    QCOMPARE(media->downloadProgress, 20);
    QCOMPARE(media->previouslyModified, iso("2024-02-01T00:00:00Z"));
    // The same answer again is no update.
    info.checkUpdates();
    QCOMPARE(info.updateAvailable, false);
}

// The order rule, traced through the rows: base packages come before all others, and within each
// group packages are ordered by aid compared as text. Two base packages "b" and "a" come out "a",
// "b", and then the media "a" follows. As text, "10" sorts before "9".
void TestProductRecords::packageOrder_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QStringList>("aids");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("base first, then aid") << QStringList{"media", "base", "extra"} << QStringList{"3", "1", "2"}
                                          << QStringList{"1", "2", "3"};
    QTest::newRow("base with the highest aid") << QStringList{"media", "media", "base"} << QStringList{"1", "2", "9"}
                                               << QStringList{"9", "1", "2"};
    QTest::newRow("aid as plain text") << QStringList{"media", "media", "base"} << QStringList{"9", "10", "5"}
                                       << QStringList{"5", "10", "9"};
    QTest::newRow("two base packages") << QStringList{"base", "media", "base"} << QStringList{"b", "a", "a"}
                                       << QStringList{"a", "b", "a"};
    QTest::newRow("no base package") << QStringList{"media", "extra"} << QStringList{"x2", "x1"}
                                     << QStringList{"x1", "x2"};
}

void TestProductRecords::packageOrder()
{
    QFETCH(QStringList, kinds);
    QFETCH(QStringList, aids);
    QFETCH(QStringList, expected);

    QJsonArray list;
    for (int i = 0; i < kinds.size(); ++i)
        list.append(element(aids.at(i), kinds.at(i)));
    DuaServiceInfo info;
    info.fromJson(service(list));
    // The global aids helper is named with :: because the fetched list of the same name hides it.
    QCOMPARE(::aids(info), expected);
    // The first package is a base package exactly when the input had one.
    QCOMPARE(info.packages[0]->kind == QLatin1String("base"), kinds.contains(QStringLiteral("base")));
}

// A server read keeps the version. When a later read brings a new version and no diskVersion is
// set, the old version becomes diskVersion, so the installed version is remembered. A stored valid
// previouslyModified makes both versions come out empty, and a later server read does not bring
// them back.
void TestProductRecords::rememberedValues_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("diskVersion");
    QTest::addColumn<QDateTime>("previouslyModified");

    // Each JSON is one package element.
    QTest::newRow("server, fresh package") << QByteArray() << QByteArray(R"({"data": {"version": "2"}})")
                                           << QStringLiteral("2") << QString() << QDateTime();
    QTest::newRow("server, new version keeps the installed one")
        << QByteArray(R"({"data": {"version": "2"}})") << QByteArray(R"({"data": {"version": "3"}})")
        << QStringLiteral("3") << QStringLiteral("2") << QDateTime();
    QTest::newRow("installed version stays")
        << QByteArray(R"({"data": {"version": "2", "diskVersion": "1"}})") << QByteArray(R"({"data": {"version": "3"}})")
        << QStringLiteral("3") << QStringLiteral("1") << QDateTime();
    QTest::newRow("stored diskVersion")
        << QByteArray() << QByteArray(R"({"data": {"version": "1.0.3.1", "diskVersion": "1.0.2.1"}, "previouslyModified": ""})")
        << QStringLiteral("1.0.3.1") << QStringLiteral("1.0.2.1") << QDateTime();
    QTest::newRow("stored date leaves the versions alone")
        << QByteArray() << QByteArray(R"({"data": {"version": "5", "diskVersion": "4"}, "previouslyModified": "2024-01-01T00:00:00Z"})")
        << QString() << QString() << iso("2024-01-01T00:00:00Z");
    QTest::newRow("remembered date survives a server refresh")
        << QByteArray(R"({"data": {"version": "1"}, "previouslyModified": "2024-01-01T00:00:00Z"})")
        << QByteArray(R"({"data": {"version": "2"}})") << QString() << QString() << iso("2024-01-01T00:00:00Z");
}

void TestProductRecords::rememberedValues()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, version);
    QFETCH(QString, diskVersion);
    QFETCH(QDateTime, previouslyModified);

    DuaServiceInfo info;
    for (const QByteArray &json : {first, second}) {
        if (json.isEmpty())
            continue;
        QJsonObject e = QJsonDocument::fromJson(json).object();
        QJsonObject data = e.value(QStringLiteral("data")).toObject();
        // Forcing aid "1" on both reads makes the second read update the package from the first
        // instead of adding another.
        data.insert(QStringLiteral("aid"), QStringLiteral("1"));
        e.insert(QStringLiteral("data"), data);
        info.fromJson(service({e}));
    }
    QCOMPARE(info.packages.size(), size_t(1));
    QCOMPARE(info.packages[0]->version, version);
    QCOMPARE(info.packages[0]->diskVersion, diskVersion);
    QCOMPARE(info.packages[0]->previouslyModified, previouslyModified);
}

// The update rules for one package. A modified date later than the remembered one is an update,
// even by one second. Without a remembered date but with two differing versions (the old store),
// there is also an update: the remembered date is set one day before modified and version is
// cleared, so later checks still see the update. With no versions, equal versions or nothing
// installed, the date is simply remembered.
void TestProductRecords::checkUpdate_data()
{
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<QDateTime>("previouslyModified");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("diskVersion");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QDateTime>("previouslyAfter");
    QTest::addColumn<QString>("versionAfter");

    const QDateTime modified = iso("2024-03-10T12:00:00Z");
    QTest::newRow("one second newer") << modified << modified.addSecs(-1) << QString("9") << QString("8") << true
                                      << modified.addSecs(-1) << QString("9");
    QTest::newRow("equal dates") << modified << modified << QString() << QString() << false << modified << QString();
    QTest::newRow("remembered date is later") << modified << modified.addDays(1) << QString() << QString() << false
                                              << modified.addDays(1) << QString();
    QTest::newRow("no versions: date is remembered") << modified << QDateTime() << QString() << QString() << false
                                                     << modified << QString();
    // For this row the remembered date becomes 2024-03-09T12:00Z, one day before the modified
    // 2024-03-10T12:00Z, and the version text is dropped.
    QTest::newRow("old store, versions differ") << modified << QDateTime() << QString("1.0.3.1") << QString("1.0.2.1")
                                                << true << modified.addDays(-1) << QString();
    QTest::newRow("old store, versions equal") << modified << QDateTime() << QString("1.0.3.1") << QString("1.0.3.1")
                                               << false << modified << QString();
    QTest::newRow("old store, nothing installed") << modified << QDateTime() << QString("1.0.3.1") << QString()
                                                  << false << modified << QString();
}

void TestProductRecords::checkUpdate()
{
    QFETCH(QDateTime, modified);
    QFETCH(QDateTime, previouslyModified);
    QFETCH(QString, version);
    QFETCH(QString, diskVersion);
    QFETCH(bool, update);
    QFETCH(QDateTime, previouslyAfter);
    QFETCH(QString, versionAfter);

    DuaServiceInfo info;
    addPackage(info, modified, previouslyModified, version, diskVersion);
    info.checkUpdates();
    QCOMPARE(info.updateAvailable, update);
    QCOMPARE(info.packages[0]->previouslyModified, previouslyAfter);
    QCOMPARE(info.packages[0]->version, versionAfter);
    // A second look gives the same answer.
    info.checkUpdates();
    QCOMPARE(info.updateAvailable, update);
}

void TestProductRecords::oldStoreUpdateStaysReported()
{
    // A shelf entry written before date tracking: versions, no previouslyModified.
    DuaServiceInfo info;
    // Stored form, with id and application_list at the top level. Only the base package has
    // differing versions; its empty previouslyModified counts as no date.
    info.fromJson(parse(R"({"id": "4711", "application_list": [
        {"data": {"aid": "1", "title": "Grundpaket", "version": "1.0.3.1", "diskVersion": "1.0.2.1"},
         "kind": "base", "modified": "2024-03-10T12:00:00Z", "previouslyModified": "", "size": "10", "type": "archive"},
        {"data": {"aid": "2", "title": "Medienpaket", "version": "2.0", "diskVersion": "2.0"},
         "kind": "media", "modified": "2024-03-09T12:00:00Z", "size": "10", "type": "archive"}]})"));
    info.checkUpdates();
    QVERIFY(info.updateAvailable);
    const AdditionalInfo &base = *info.packages[0];
    QCOMPARE(base.version, QString());
    QCOMPARE(base.diskVersion, QString());
    // One day before the base package's modified date.
    QCOMPARE(base.previouslyModified, iso("2024-03-09T12:00:00Z"));

    // Written into the store and read again at the next start: still an update.
    QJsonObject stored;
    info.toJson(&stored);
    DuaServiceInfo again;
    again.fromJson(stored);
    again.checkUpdates();
    // The stored entry now carries the remembered date instead of versions, and that date alone
    // still marks the update.
    QVERIFY(again.updateAvailable);
    QCOMPARE(again.packages[0]->previouslyModified, iso("2024-03-09T12:00:00Z"));

    // Installing resets the package (done by the product object): no update any more.
    for (const auto &p : again.packages) {
        p->previouslyModified = p->modified;
        p->diskVersion = p->version;
    }
    again.checkUpdates();
    QVERIFY(!again.updateAvailable);
}

void TestProductRecords::checkUpdatesStopsAtFirst()
{
    const QDateTime modified = iso("2024-03-10T12:00:00Z");
    DuaServiceInfo info;
    // Set to true beforehand, so the check proves that checkUpdates also clears the flag and does
    // not only ever set it.
    info.updateAvailable = true;
    addPackage(info, QDateTime(), QDateTime(), QString(), QString()); // invalid date: counts as up to date
    addPackage(info, modified, modified, QString(), QString());
    // The package with an invalid modified date logs this message and counts as up to date; the
    // regex is anchored at the start of the message.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Invalid modified Date Paket \\(4711\\)")));
    info.checkUpdates();
    QCOMPARE(info.updateAvailable, false);

    // Media package with a newer date; the old-store package after it is not looked at.
    addPackage(info, modified, modified.addSecs(-60), QString(), QString());
    addPackage(info, modified, QDateTime(), QStringLiteral("2"), QStringLiteral("1"));
    // Package 0 is still looked at, and logs again, before the newer package at index 2 is found.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Invalid modified Date")));
    info.checkUpdates();
    QCOMPARE(info.updateAvailable, true);
    // Package 3's old-store versions are untouched and it got no remembered date, so the check
    // stopped at package 2.
    QCOMPARE(info.packages[3]->version, QStringLiteral("2"));
    QVERIFY(!info.packages[3]->previouslyModified.isValid());

    // The version check looks at every package of the service, not only the one asked.
    DuaServiceInfo mixed;
    addPackage(mixed, modified, QDateTime(), QStringLiteral("1"), QStringLiteral("1"));
    addPackage(mixed, modified, QDateTime(), QStringLiteral("3"), QStringLiteral("2"));
    // Package 0's own versions are equal, but the second package's differ, so the answer is true.
    QVERIFY(mixed.checkUpdate(mixed.packages[0].get()));
    // A null package gives false, even though a package of this record has differing versions.
    QVERIFY(!mixed.checkUpdate(nullptr));
}

void TestProductRecords::entryPointAndServiceId()
{
    DuaServiceInfo empty;
    QCOMPARE(empty.entryPoint(), QString());
    QJsonObject out{{QStringLiteral("titel"), QStringLiteral("bleibt")}};
    // An empty record still writes an empty id and an empty list, and it leaves keys of other
    // records in the same object alone.
    empty.toJson(&out);
    QCOMPARE(out.value(QStringLiteral("id")), QJsonValue(QString()));
    QCOMPARE(out.value(QStringLiteral("application_list")).toArray().size(), 0);
    QCOMPARE(out.value(QStringLiteral("titel")).toString(), QStringLiteral("bleibt"));

    DuaServiceInfo info;
    info.fromJson(parse(serverService));
    // Written into the same object, the real id replaces the empty one.
    info.toJson(&out);
    QCOMPARE(out.value(QStringLiteral("id")), QJsonValue(QStringLiteral("4711")));
    const QJsonObject first = out.value(QStringLiteral("application_list")).toArray().at(0).toObject();
    // The download URL is never stored.
    QVERIFY(!first.contains(QStringLiteral("url")));
    QCOMPARE(first.value(QStringLiteral("data")).toObject().value(QStringLiteral("entrypoint")).toString(),
             QStringLiteral("index.html"));
}

void TestProductRecords::dumpNamesFields()
{
    DuaProductInfo product;
    product.fromJson(parse(serverProduct));
    DuaServiceInfo service;
    service.fromJson(parse(serverService));

    QStringList captured;
    s_captured = &captured;
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    product.dump();
    service.dump();
    DuaHoldingInfo().dump();
    DuaUserInfo().dump();
    // The old handler is restored and the pointer cleared before any check. A failing QVERIFY
    // returns early and would otherwise leave the handler pointing at a list that no longer
    // exists.
    qInstallMessageHandler(previous);
    s_captured = nullptr;

    const QString all = captured.join(QLatin1Char('\n'));
#ifdef VELMO_DISCARD_LOG
    // In a build that discards logging, the dumps must write nothing at all.
    QVERIFY2(captured.isEmpty(), qPrintable(all));
#else
    // The dump names each field with its member name, so one field from each record type is looked
    // for, together with a real value.
    for (const char *field : {"m_coverUrl", "m_titel", "m_dienstList", "m_aid", "m_previouslyModified",
                              "m_dienstId", "m_fromDate", "m_clicks", "m_favorite"})
        QVERIFY2(all.contains(QLatin1String(field)), field);
    QVERIFY(all.contains(QStringLiteral("Mathematik entdecken 5")));
#endif
}

// No services and no home folder are needed here, so the stock test main is enough.
QTEST_MAIN(TestProductRecords)
#include "tst_productrecords.moc"
