// How product addresses map to files, decided on real folders with real symbolic links;
// what the product pages' profile lets through to the network; which of the old shared
// storage's notes belong to a user.

#include "applicationsettings.h"
#include "runtime/productpagehost.h"
#include "runtime/productrequestinterceptor.h"
#include "runtime/productscheme.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QtTest>

using VelmoApp::ProductPageHost;
using VelmoApp::ProductRequestInterceptor;
namespace ProductScheme = VelmoApp::ProductScheme;

// Each pair of a _data slot and its namesake forms a QtTest table: the _data slot adds columns and
// rows, and the test slot runs once per row, fetching the columns by name.
class TestProductScheme : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once before any other slot, so every table below can rely on the folders,
    // files and links it builds.
    void initTestCase();
    void hosts_data();
    void hosts();
    void foreignHostsNameNoProduct_data();
    void foreignHostsNameNoProduct();
    void localFile_data();
    void localFile();
    void mimeTypes_data();
    void mimeTypes();
    void resolvedPath_data();
    void resolvedPath();
    void network_data();
    void network();
    void notesOfAUser();
    void emptiedOldStorageGoes();
    void textsSayTheyAreUtf8_data();
    void textsSayTheyAreUtf8();

private:
    // Adds the separator only when a file is given, so product("100") names the product folder
    // itself and product("100", "app.html") a file inside it.
    QString product(const QString &id, const QString &file = QString()) const
    {
        return ApplicationSettings::duaPath(id) + (file.isEmpty() ? QString() : QLatin1Char('/') + file);
    }
    // Only the product folder passes through canonicalFilePath, and file is appended as written,
    // so callers pass the link-free spelling they expect back. The folder must exist, or
    // canonicalFilePath yields an empty string and the result is a bare slash plus file.
    QString canonical(const QString &id, const QString &file) const
    {
        return QFileInfo(product(id)).canonicalFilePath() + QLatin1Char('/') + file;
    }
};

namespace {

// Creates the parent folders first, so one call can lay down a nested path such as
// bilder/karte.svg. Opening WriteOnly truncates an existing file, and the result is true only when
// every byte was written. The default content keeps the files non-empty.
bool writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

void TestProductScheme::initTestCase()
{
    // Test mode points QStandardPaths at a separate test location, so it is switched on before
    // dataPath is first asked for; the organization and application names then choose the folder
    // inside it.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmo"));
    QCoreApplication::setApplicationName(QStringLiteral("velmo_lernen_scheme"));
    // Clears what an earlier run left behind: QFile::link fails when the link name already exists,
    // so stale links would make the checks below fail.
    QDir(ApplicationSettings::dataPath(QString())).removeRecursively();
    // Both products get the same two files, so a request for product 101's app.html can only be
    // refused for crossing products, not for being missing.
    for (const QString &id : {QStringLiteral("100"), QStringLiteral("101")}) {
        QVERIFY(writeFile(product(id, QStringLiteral("app.html"))));
        QVERIFY(writeFile(product(id, QStringLiteral("bilder/karte.svg"))));
    }
    QVERIFY(writeFile(product(QStringLiteral("100"), QStringLiteral("x.pdf"))));
    // Makes a real folder named "x.pdf?" holding platz.txt, so the localFile rows can tell an
    // encoded question mark, which belongs to a name, from a literal one, which starts the query.
    QVERIFY(writeFile(product(QStringLiteral("100"), QStringLiteral("x.pdf?/platz.txt"))));
    // The percent sign and 2F are literal characters of this name; the file exists only under this
    // spelling, which a single decoding of %252F produces.
    QVERIFY(writeFile(product(QStringLiteral("100"), QStringLiteral("ordner%2Fname.txt"))));
    QVERIFY(writeFile(product(QStringLiteral("100"), QStringLiteral("mit leerzeichen.html"))));
    // Lies in the data folder, outside every product folder; the climbing and link rows below try
    // to reach it.
    QVERIFY(writeFile(ApplicationSettings::dataPath(QStringLiteral("PrivateKey.txt"))));
    // QFile::link takes the target first and the link name second: nachbar.svg points into product
    // 101, abbildungen at product 100's own bilder folder, ins-leere.txt at nothing, and
    // schluessel.txt at the key outside.
    QVERIFY(QFile::link(product(QStringLiteral("101"), QStringLiteral("bilder/karte.svg")),
                        product(QStringLiteral("100"), QStringLiteral("nachbar.svg"))));
    QVERIFY(QFile::link(product(QStringLiteral("100"), QStringLiteral("bilder")), product(QStringLiteral("100"), QStringLiteral("abbildungen"))));
    QVERIFY(QFile::link(product(QStringLiteral("100"), QStringLiteral("gibtsnicht.txt")),
                        product(QStringLiteral("100"), QStringLiteral("ins-leere.txt"))));
    QVERIFY(QFile::link(ApplicationSettings::dataPath(QStringLiteral("PrivateKey.txt")),
                        product(QStringLiteral("100"), QStringLiteral("schluessel.txt"))));
}

void TestProductScheme::hosts_data()
{
    QTest::addColumn<QString>("duaId");
    QTest::addColumn<QString>("host");
    QTest::newRow("digits") << "100" << "dua-100";
    QTest::newRow("lower-case letters") << "abc9" << "dua-abc9";
    // Upper case would be folded by the engine: "D1" and "d1" must stay two origins.
    QTest::newRow("upper case") << "D1" << "duax-4431";
    // Ids with other characters take the duax- form, with each byte as two lower-case hex digits,
    // e.g. "a.b-c" gives 61 2e 62 2d 63.
    QTest::newRow("dot and dash") << "a.b-c" << "duax-612e622d63";
    QTest::newRow("umlaut") << "ä" << "duax-c3a4";
    // A single label would be 5 + 80 = 85 characters, so the hex is split with a dot after 29
    // letters: "duax-" plus 58 digits is 63 characters, the longest a DNS label may be, and the
    // other 11 letters give 22 digits.
    QTest::newRow("long id in labels") << QString(40, QLatin1Char('Z'))
                                       << QStringLiteral("duax-") + QString(29, QLatin1Char('Z')).toLatin1().toHex() + "."
                                              + QString(11, QLatin1Char('Z')).toLatin1().toHex();
    // An empty host means refused: the two climbing ids and the empty id get no host.
    QTest::newRow("climbing id") << ".." << "";
    QTest::newRow("id with a slash") << "a/../.." << "";
    QTest::newRow("empty") << "" << "";
}

void TestProductScheme::hosts()
{
    QFETCH(QString, duaId);
    QFETCH(QString, host);
    QCOMPARE(ProductScheme::host(duaId), host);
    // A refused id has nothing to round-trip, so the row ends after the first comparison.
    if (host.isEmpty())
        return;
    // duaIdOfHost must invert host exactly, giving back the original characters and case.
    QCOMPARE(ProductScheme::duaIdOfHost(host), duaId);
    // The engine's spelling of the address is the one the program makes.
    const QUrl address = ProductScheme::address(duaId, QStringLiteral("a b/c.html"));
    // The file part holds a space and a slash, so its encoding cannot leak into the host; the host
    // must survive both the QUrl as built and a reparse of its fully encoded string.
    QCOMPARE(address.host(), host);
    QCOMPARE(QUrl(address.toString(QUrl::FullyEncoded)).host(), host);
    QVERIFY(ProductScheme::isProductAddress(duaId, address));
}

void TestProductScheme::foreignHostsNameNoProduct_data()
{
    // Each host here must decode to no id, which duaIdOfHost signals with an empty string.
    QTest::addColumn<QString>("host");
    QTest::newRow("no prefix") << "100";
    // Only duax-4431 stands for "D1", so the readable prefix with a capital is refused; likewise
    // duax-313030, the hex spelling of "100", is refused because 100 has only the dua-100
    // spelling, which keeps one host per id.
    QTest::newRow("readable form of a folded id") << "dua-D1";
    QTest::newRow("second spelling of a readable id") << "duax-313030";
    // Three digits cannot make whole bytes.
    QTest::newRow("odd hex") << "duax-123";
    QTest::newRow("not hex") << "duax-zz";
    // Hex that would decode to an id host() refuses must be refused here as well.
    QTest::newRow("climbing id") << "duax-2e2e";
    QTest::newRow("id with a slash") << "duax-612f2e2e";
    QTest::newRow("empty id") << "dua-";
}

void TestProductScheme::foreignHostsNameNoProduct()
{
    QFETCH(QString, host);
    QCOMPARE(ProductScheme::duaIdOfHost(host), QString());
}

void TestProductScheme::localFile_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("file");  // relative to product 100's resolved folder; empty: refused

    // The base address of product 100 with no file; the rows append raw text, so their
    // percent-encoding reaches QUrl as written.
    const QString base = ProductScheme::address(QStringLiteral("100")).toString();
    QTest::newRow("own file") << base + "app.html" << "app.html";
    QTest::newRow("own picture") << base + "bilder/karte.svg" << "bilder/karte.svg";
    QTest::newRow("space, percent-encoded") << base + "mit%20leerzeichen.html" << "mit leerzeichen.html";
    // QUrl puts everything after ? into the query and after # into the fragment, so the climbs in
    // them never reach the file name and only x.pdf is looked up.
    QTest::newRow("query and fragment are no part of the name") << base + "x.pdf?/../../../PrivateKey.txt#a" << "x.pdf";
    QTest::newRow("fragment") << base + "x.pdf#/../../PrivateKey.txt" << "x.pdf";
    // Here %3F decodes to a question mark inside the path, naming the folder made in initTestCase.
    QTest::newRow("encoded question mark is a name") << base + "x.pdf%3F/platz.txt" << "x.pdf?/platz.txt";
    // A link that stays inside the product folder is followed, and the result is the file's
    // resolved path under bilder, not under abbildungen.
    QTest::newRow("through a link inside") << base + "abbildungen/karte.svg" << "bilder/karte.svg";
    // The path is decoded exactly once: %252F becomes %2F, the literal name on disk; a second
    // decoding would turn it into a slash and miss the file.
    QTest::newRow("decoded once: encoded slash") << base + "ordner%252Fname.txt" << "ordner%2Fname.txt";
    // %2F decodes to a slash and %2e to a dot, so this row and the next climb two levels to the
    // key and must be refused.
    QTest::newRow("encoded climb") << base + "..%2F..%2FPrivateKey.txt" << "";
    QTest::newRow("encoded dots") << base + "%2e%2e/%2e%2e/PrivateKey.txt" << "";
    // One decoding leaves %2e%2e%2fPrivateKey.txt, a plain name that does not exist, so it is
    // refused as missing rather than as a climb.
    QTest::newRow("double-encoded climb stays a name") << base + "%252e%252e%252fPrivateKey.txt" << "";
    // Links whose target resolves outside product 100's folder are refused even when the target
    // exists, including one into another product; a dangling link has no target at all.
    QTest::newRow("link to another product") << base + "nachbar.svg" << "";
    QTest::newRow("link to the key") << base + "schluessel.txt" << "";
    QTest::newRow("dangling link") << base + "ins-leere.txt" << "";
    // Only existing files qualify; a folder, the root and a missing name all give an empty result.
    QTest::newRow("folder") << base + "bilder/" << "";
    QTest::newRow("root") << base << "";
    QTest::newRow("missing") << base + "fehlt.json" << "";
    // A NUL byte in the decoded name is refused rather than cutting the name short before .png.
    QTest::newRow("nul") << base + "app.html%00.png" << "";
    QTest::newRow("another product") << ProductScheme::address(QStringLiteral("101"), QStringLiteral("app.html")).toString() << "";
    // Plain file: addresses are accepted when they resolve into product 100's folder and are
    // judged by the same rules; one with a host part is refused.
    QTest::newRow("own file address") << QUrl::fromLocalFile(product(QStringLiteral("100"), QStringLiteral("app.html"))).toString()
                                      << "app.html";
    QTest::newRow("file address climbing out")
        << QUrl::fromLocalFile(product(QStringLiteral("100"), QStringLiteral("../../PrivateKey.txt"))).toString() << "";
    QTest::newRow("file address of another product")
        << QUrl::fromLocalFile(product(QStringLiteral("101"), QStringLiteral("app.html"))).toString() << "";
    QTest::newRow("file address with a host")
        << "file://server" + product(QStringLiteral("100"), QStringLiteral("app.html")) << "";
    QTest::newRow("web address") << "https://example.org/app.html" << "";
}

void TestProductScheme::localFile()
{
    QFETCH(QString, address);
    QFETCH(QString, file);
    // An empty expected file means refused, which localFile signals with an empty string.
    QCOMPARE(ProductScheme::localFile(QStringLiteral("100"), QUrl(address)),
             file.isEmpty() ? QString() : canonical(QStringLiteral("100"), file));
}

void TestProductScheme::mimeTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");
    // Extensions match without regard to case, as the JS/APP.JS row shows; csv comes from the
    // system's list, and an unknown extension falls back to application/octet-stream.
    QTest::newRow("page") << "app.html" << QByteArray("text/html");
    QTest::newRow("module") << "lib/viewer.mjs" << QByteArray("text/javascript");
    QTest::newRow("script, any case") << "JS/APP.JS" << QByteArray("text/javascript");
    QTest::newRow("style") << "css/app.css" << QByteArray("text/css");
    QTest::newRow("data") << "daten/werte.json" << QByteArray("application/json");
    QTest::newRow("picture") << "bilder/karte.svg" << QByteArray("image/svg+xml");
    QTest::newRow("video") << "film.webm" << QByteArray("video/webm");
    QTest::newRow("sound") << "ton.wav" << QByteArray("audio/wav");
    QTest::newRow("from the system's list") << "tabelle.csv" << QByteArray("text/csv");
    QTest::newRow("unknown") << "daten.velmo" << QByteArray("application/octet-stream");
}

void TestProductScheme::mimeTypes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QCOMPARE(VelmoApp::ProductSchemeHandler::mimeType(name), type);
}

void TestProductScheme::resolvedPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resolved");  // relative to the resolved folder of product 100

    // Unlike localFile, resolvedPath refuses neither missing files nor links leading out: it
    // resolves dots and links, keeps a tail that does not exist yet, and gives up only on a
    // dangling link.
    QTest::newRow("existing file") << product(QStringLiteral("100"), QStringLiteral("app.html")) << "app.html";
    QTest::newRow("dots") << product(QStringLiteral("100"), QStringLiteral("bilder/./../app.html")) << "app.html";
    // abbildungen resolves to bilder, while neu/bild.png does not exist and is appended unchanged.
    QTest::newRow("link to a folder, missing file")
        << product(QStringLiteral("100"), QStringLiteral("abbildungen/neu/bild.png")) << "bilder/neu/bild.png";
    // The link resolves into the sibling product's folder, and that outside place is the expected
    // answer.
    QTest::newRow("link to another product") << product(QStringLiteral("100"), QStringLiteral("nachbar.svg"))
                                             << "../101/bilder/karte.svg";
    QTest::newRow("dangling link") << product(QStringLiteral("100"), QStringLiteral("ins-leere.txt")) << "";
}

void TestProductScheme::resolvedPath()
{
    QFETCH(QString, path);
    QFETCH(QString, resolved);
    const QString folder = QFileInfo(product(QStringLiteral("100"))).canonicalFilePath();
    QVERIFY(!folder.isEmpty());
    // cleanPath turns folder/../101/... into the sibling folder's path, so the expected value is
    // spelled as a resolved path would be.
    QCOMPARE(ProductScheme::resolvedPath(path),
             resolved.isEmpty() ? QString() : QDir::cleanPath(folder + QLatin1Char('/') + resolved));
}

void TestProductScheme::network_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("allowed");

    // Public web addresses, product addresses and data: URLs pass; file: URLs, loopback, localhost
    // names, .local names and private, link-local and unspecified addresses are blocked, as plain
    // IPv4, as IPv6 and as IPv4 mapped into IPv6.
    QTest::newRow("web page") << QUrl(QStringLiteral("https://example.org/seite")) << true;
    QTest::newRow("web page over http") << QUrl(QStringLiteral("http://example.org/seite")) << true;
    QTest::newRow("public address") << QUrl(QStringLiteral("http://93.184.216.34/")) << true;
    QTest::newRow("product document") << ProductScheme::address(QStringLiteral("100"), QStringLiteral("app.html")) << true;
    QTest::newRow("data") << QUrl(QStringLiteral("data:text/plain,x")) << true;
    QTest::newRow("file") << QUrl::fromLocalFile(product(QStringLiteral("100"), QStringLiteral("app.html"))) << false;
    QTest::newRow("system file") << QUrl(QStringLiteral("file:///etc/passwd")) << false;
    QTest::newRow("loopback") << QUrl(QStringLiteral("http://127.0.0.1:8080/admin")) << false;
    QTest::newRow("loopback, other address") << QUrl(QStringLiteral("http://127.8.9.10/")) << false;
    QTest::newRow("localhost") << QUrl(QStringLiteral("http://localhost:631/")) << false;
    QTest::newRow("name under localhost") << QUrl(QStringLiteral("http://drucker.localhost/")) << false;
    QTest::newRow("local name") << QUrl(QStringLiteral("https://drucker.local/")) << false;
    QTest::newRow("IPv6 loopback") << QUrl(QStringLiteral("http://[::1]:8080/")) << false;
    QTest::newRow("IPv4 in IPv6") << QUrl(QStringLiteral("http://[::ffff:127.0.0.1]/")) << false;
    QTest::newRow("private 10") << QUrl(QStringLiteral("http://10.1.2.3/")) << false;
    QTest::newRow("private 172.16") << QUrl(QStringLiteral("https://172.20.0.5/")) << false;
    QTest::newRow("172.32 is public") << QUrl(QStringLiteral("https://172.32.0.5/")) << true;
    QTest::newRow("private 192.168") << QUrl(QStringLiteral("http://192.168.178.1/")) << false;
    QTest::newRow("link-local") << QUrl(QStringLiteral("http://169.254.169.254/latest/")) << false;
    QTest::newRow("unique local IPv6") << QUrl(QStringLiteral("http://[fd12::1]/")) << false;
    QTest::newRow("link-local IPv6") << QUrl(QStringLiteral("http://[fe80::1]/")) << false;
    QTest::newRow("all addresses") << QUrl(QStringLiteral("http://0.0.0.0:8080/")) << false;
    QTest::newRow("web socket to loopback") << QUrl(QStringLiteral("ws://127.0.0.1:9000/")) << false;
    QTest::newRow("publisher host on loopback") << QUrl(QStringLiteral("http://127.0.0.1:4711/session")) << true;
    QTest::newRow("publisher host, other port") << QUrl(QStringLiteral("http://127.0.0.1:4712/")) << false;
    QTest::newRow("publisher host, other scheme") << QUrl(QStringLiteral("https://127.0.0.1:4711/")) << false;
    // A listed host on a private network passes with any path below it.
    QTest::newRow("publisher on the school's network") << QUrl(QStringLiteral("https://10.0.0.7/annotation/")) << true;
}

void TestProductScheme::network()
{
    QFETCH(QUrl, url);
    QFETCH(bool, allowed);
    // A fresh interceptor per row, so the publisher list set here is the only configuration the
    // answer depends on.
    ProductRequestInterceptor interceptor;
    interceptor.setPublisherHosts({QUrl(QStringLiteral("http://127.0.0.1:4711")), QUrl(QStringLiteral("https://10.0.0.7")),
                                   QUrl(QStringLiteral("https://portal.example"))});
    QCOMPARE(interceptor.allows(url), allowed);
}

void TestProductScheme::notesOfAUser()
{
    // The old shared storage: two users of one computer account, products here and not here.
    QVERIFY(QDir().mkpath(product(QStringLiteral("D1"))));
    // Builds [key, value] pairs; each key has an owner number after Velmo_, then the product id,
    // joined by @@@. Folders exist for 100 and 101 from initTestCase and for D1 from the line
    // above, but not for 999.
    const auto entry = [](const QString &key, const QString &value) { return QJsonArray{key, value}; };
    const QJsonArray entries{
        entry(QStringLiteral("Velmo_U1@@@100@@@notizen@@@a"), QStringLiteral("{\"text\":\"eins\"}")),
        entry(QStringLiteral("Velmo_U1@@@100@@@notizen@@@"), QStringLiteral("1")),
        entry(QStringLiteral("Velmo_K1@@@100@@@notizen@@@alt"), QStringLiteral("\"aelter\"")),
        entry(QStringLiteral("Velmo_U1@@@101@@@marken@@@s1"), QStringLiteral("true")),
        entry(QStringLiteral("Velmo_U1@@@D1@@@n@@@k"), QStringLiteral("2")),
        entry(QStringLiteral("Velmo_U2@@@100@@@notizen@@@a"), QStringLiteral("\"fremd\"")),
        entry(QStringLiteral("Velmo_U1@@@999@@@notizen@@@a"), QStringLiteral("\"kein Produkt hier\"")),
        entry(QStringLiteral("Velmo_U1@@@..@@@notizen@@@a"), QStringLiteral("\"kletternd\"")),
        entry(QStringLiteral("Velmo_@@@100@@@notizen@@@a"), QStringLiteral("\"niemand\"")),
        entry(QStringLiteral("Velmo_U1@@@100"), QStringLiteral("\"unvollständig\"")),
        entry(QStringLiteral("fremdeSeite"), QStringLiteral("x")),
    };
    // U1 is the user number and K1 the customer number. This leaves three keys of 100, one of 101
    // and one of D1; U2's note, product 999, the climbing id, the empty owner, the short key and
    // the foreign key drop out.
    const QVariantList plan = ProductPageHost::notesToMoveFor(entries, QStringLiteral("U1"), QStringLiteral("K1"));
    QMap<QString, QStringList> keys;
    for (const QVariant &product : plan) {
        const QVariantMap map = product.toMap();
        // Each planned product carries its id, its product address and its entries as [key, value]
        // lists.
        QCOMPARE(map.value(QStringLiteral("address")).toString(),
                 ProductScheme::address(map.value(QStringLiteral("duaId")).toString()).toString());
        for (const QVariant &pair : map.value(QStringLiteral("entries")).toList())
            keys[map.value(QStringLiteral("duaId")).toString()] << pair.toList().value(0).toString();
    }
    // QMap sorts its keys, so this checks which products appear, not the order of the plan.
    QCOMPARE(keys.keys(), (QStringList{QStringLiteral("100"), QStringLiteral("101"), QStringLiteral("D1")}));
    // The user's own keys and the older ones with the customer number, values unchanged.
    QCOMPARE(keys.value(QStringLiteral("100")),
             (QStringList{QStringLiteral("Velmo_U1@@@100@@@notizen@@@a"), QStringLiteral("Velmo_U1@@@100@@@notizen@@@"),
                          QStringLiteral("Velmo_K1@@@100@@@notizen@@@alt")}));
    // The plan starts with product 100, and the first pair's value comes through as the same JSON
    // text.
    QCOMPARE(plan.first().toMap().value(QStringLiteral("entries")).toList().first().toList().value(1).toString(),
             QStringLiteral("{\"text\":\"eins\"}"));
    // Without a customer number only the user number counts.
    const QVariantList own = ProductPageHost::notesToMoveFor(entries, QStringLiteral("U1"), QString());
    // Without K1, only U1's two keys of product 100 remain.
    QCOMPARE(own.first().toMap().value(QStringLiteral("entries")).toList().size(), 2);
    // The other user's notes are theirs.
    const QVariantList other = ProductPageHost::notesToMoveFor(entries, QStringLiteral("U2"), QStringLiteral("K2"));
    // U2 owns one note, in product 100, so the plan has one product with one entry.
    QCOMPARE(other.size(), 1);
    QCOMPARE(other.first().toMap().value(QStringLiteral("entries")).toList().size(), 1);
}

void TestProductScheme::emptiedOldStorageGoes()
{
    const QString folder = ProductPageHost::legacyStoragePath();
    const QString mark = folder + QStringLiteral("/.velmo-verschoben");
    // A Local Storage log stands for entries not yet moved, so the first call must leave the
    // folder.
    QVERIFY(writeFile(folder + QStringLiteral("/Local Storage/leveldb/000003.log")));
    // Entries left: it stays.
    ProductPageHost::tidyLegacyStorage();
    QVERIFY(QFileInfo(folder + QStringLiteral("/Local Storage")).isDir());
    // A product's own database of the file origin names no product to move it to: it stays too.
    QVERIFY(writeFile(folder + QStringLiteral("/IndexedDB/file__0.indexeddb.leveldb/000003.log")));
    // The mark is written before the second call and stays for the third, where the Local Storage
    // log still lies but no longer keeps the folder; at the second call only the file-origin
    // database kept it.
    QVERIFY(writeFile(mark));
    ProductPageHost::tidyLegacyStorage();
    QVERIFY(QFileInfo(folder + QStringLiteral("/Local Storage")).isDir());
    // Everything moved: it goes.
    QVERIFY(QDir(folder + QStringLiteral("/IndexedDB")).removeRecursively());
    ProductPageHost::tidyLegacyStorage();
    // With the mark present and the file-origin database gone, the whole folder, mark included, is
    // removed.
    QVERIFY(!QFileInfo::exists(folder));
}

void TestProductScheme::textsSayTheyAreUtf8_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("marked");
    // needsUtf8Mark is expected true only for text whose content holds non-ASCII bytes that form
    // valid UTF-8, that names no character set and that does not start with the UTF-8 byte order
    // mark EF BB BF.
    QTest::newRow("page in UTF-8") << QByteArray("text/html") << QByteArray("<title>L\xC3\xB6sungen</title>") << true;
    QTest::newRow("script in UTF-8") << QByteArray("text/javascript") << QByteArray("var s = '\xC3\xA4';") << true;
    QTest::newRow("only ASCII") << QByteArray("text/html") << QByteArray("<title>Seite</title>") << false;
    QTest::newRow("page that names its set") << QByteArray("text/html")
                                             << QByteArray("<meta charset=\"iso-8859-1\"><title>\xC3\xB6</title>") << false;
    QTest::newRow("style that names its set") << QByteArray("text/css") << QByteArray("@charset \"x\"; a{content:'\xC3\xB6'}") << false;
    // A lone byte F6 is not valid UTF-8, and neither is a two-byte sequence cut after its first
    // byte.
    QTest::newRow("Latin-1") << QByteArray("text/html") << QByteArray("<title>L\xF6sungen</title>") << false;
    QTest::newRow("has a mark") << QByteArray("text/html") << QByteArray("\xEF\xBB\xBF<p>\xC3\xB6</p>") << false;
    QTest::newRow("cut in a character") << QByteArray("text/plain") << QByteArray("ab\xC3") << false;
    // An SVG picture is not marked even though its content would otherwise qualify.
    QTest::newRow("not text") << QByteArray("image/svg+xml") << QByteArray("<svg>\xC3\xB6</svg>") << false;
}

void TestProductScheme::textsSayTheyAreUtf8()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, content);
    QFETCH(bool, marked);
    QCOMPARE(VelmoApp::ProductSchemeHandler::needsUtf8Mark(type, content), marked);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, since nothing here shows a window;
// the moc include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestProductScheme)
#include "tst_productscheme.moc"
