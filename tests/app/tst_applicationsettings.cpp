/*
 * Checks ApplicationSettings: the server table read from a deployment JSON file and how it checks
 * each value, the fixed entries and colours, the user agent, the per-user folders, reading and
 * writing JSON data files (hex, plain, binary and encrypted), copying external files into an
 * owner-only folder, and prepareStorage. initTestCase fixes the organization and application name
 * that every expected path contains, and prepares storage once. Most tests build their own
 * settings from a path that does not exist, which gives the built-in defaults. cleanup leaves the
 * external folder empty but present after each test, so copies from one test cannot satisfy checks
 * in the next. Files the tests write go into one temporary folder shared by all tests.
 */
#include "applicationsettings.h"
#include "crypto/keystore.h"
#include "platformmanager.h"
#include "velmoversion.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
// Every group and other permission bit. A file's permissions masked with this must come out empty
// for it to be closed to all but its owner.
const QFileDevice::Permissions otherAccess = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
}

// Constructing a settings object also makes it the object that instance() returns, as
// fixedEntriesAndProperties checks.
class TestApplicationSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void serverTableFromDeploymentFile_data();
    void serverTableFromDeploymentFile();
    void fixedEntriesAndProperties();
    void userAgent();
    void paths();

    void readObjectFile_data();
    void readObjectFile();
    void readArrayFile_data();
    void readArrayFile();
    void writeDataFile();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void failedEncryptionWritesNothing_data();
    void failedEncryptionWritesNothing();

    void externalFileName_data();
    void externalFileName();
    void externalPath();
    void copyFromAssets();
    void webengineUrlRequest();
    void prepareStorageEmptiesExternalDirectory();
    void dataFolderIsTheOwnersOnly();
    void clearCookiesRefusesOtherObjects();

private:
    // Truncates any earlier file of the same name in the shared temporary folder. Returns the
    // path, or an empty string when the file cannot be opened.
    QString writeFile(const QString &name, const QByteArray &content);
    QTemporaryDir m_dir;
};

void TestApplicationSettings::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmo"));
    QCoreApplication::setApplicationName(QStringLiteral("velmo_lernen"));
    QVERIFY(m_dir.isValid());
    // Run once before all tests, so paths() can find the product and cache folders already made.
    ApplicationSettings::prepareStorage();
}

void TestApplicationSettings::cleanup()
{
    QDir(ApplicationSettings::externalDirectory()).removeRecursively();
    QDir().mkpath(ApplicationSettings::externalDirectory());
}

QString TestApplicationSettings::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

void TestApplicationSettings::serverTableFromDeploymentFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("ssoHost");
    QTest::addColumn<QString>("holdings");
    QTest::addColumn<QString>("user");

    // A deployment path that does not exist gives the built-in values that every refused entry
    // falls back to.
    const QString defaultSso = ApplicationSettings(QStringLiteral("/nonexistent/deployment.json")).ssoUrl().toString();
    const QString defaultHoldings = ApplicationSettings(QStringLiteral("/nonexistent/deployment.json")).holdingsUrl().toString();

    // In a valid file each accepted key replaces its default, and keys without a typed accessor,
    // such as annotationBasicAuthUser, are still returned by getApi.
    QTest::newRow("valid") << QByteArray(R"({"ssoHost":"http://127.0.0.1:4711","holdingsUrl":"/h/1","annotationBasicAuthUser":"anno"})")
                           << "http://127.0.0.1:4711" << "/h/1" << "anno";
    // Content that is not a JSON object, whether not JSON at all or an array, leaves every default
    // in place and no user.
    QTest::newRow("not json") << QByteArray("ssoHost=http://x") << defaultSso << defaultHoldings << "";
    QTest::newRow("array") << QByteArray(R"(["http://x"])") << defaultSso << defaultHoldings << "";
    // A host without a scheme, or with the ftp scheme, is refused and the default kept.
    QTest::newRow("url without scheme") << QByteArray(R"({"ssoHost":"127.0.0.1:80/x"})") << defaultSso << defaultHoldings << "";
    QTest::newRow("ftp url") << QByteArray(R"({"ssoHost":"ftp://example.org"})") << defaultSso << defaultHoldings << "";
    // Values are judged one key at a time: the numeric ssoHost falls back, while the string user
    // next to it is kept.
    QTest::newRow("number value") << QByteArray(R"({"ssoHost":42,"annotationBasicAuthUser":"u"})") << defaultSso << defaultHoldings << "u";
    // holdingsUrl must be a path; a full address is refused.
    QTest::newRow("holdings not a path") << QByteArray(R"({"holdingsUrl":"http://evil/x"})") << defaultSso << defaultHoldings << "";
    QTest::newRow("unknown key ignored") << QByteArray(R"({"foo":"bar","ssoHost":"https://portal.test"})")
                                         << "https://portal.test" << defaultHoldings << "";
    // Tokens must not travel in clear text: plain http only to this machine.
    QTest::newRow("http elsewhere") << QByteArray(R"({"ssoHost":"http://portal.test"})") << defaultSso << defaultHoldings << "";
    // Plain http is accepted for localhost and for the IPv6 loopback, with a port.
    QTest::newRow("http localhost") << QByteArray(R"({"ssoHost":"http://localhost:8080"})") << "http://localhost:8080"
                                    << defaultHoldings << "";
    QTest::newRow("http ipv6 loopback") << QByteArray(R"({"ssoHost":"http://[::1]:8080"})") << "http://[::1]:8080"
                                        << defaultHoldings << "";
    // A host name that only starts with the loopback digits is a different host, so plain http to
    // it is refused.
    QTest::newRow("http loopback look-alike") << QByteArray(R"({"ssoHost":"http://127.0.0.1.portal.test"})")
                                              << defaultSso << defaultHoldings << "";
}

void TestApplicationSettings::serverTableFromDeploymentFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, ssoHost);
    QFETCH(QString, holdings);
    QFETCH(QString, user);

    const ApplicationSettings settings(writeFile(QStringLiteral("deployment.json"), file));
    QCOMPARE(settings.ssoUrl().toString(), ssoHost);
    // getApi returns the same value as the typed accessor, so a refused entry reads as the default
    // there too.
    QCOMPARE(settings.getApi(QStringLiteral("ssoHost")), ssoHost);
    QCOMPARE(settings.holdingsUrl().toString(), holdings);
    QCOMPARE(settings.getApi(QStringLiteral("annotationBasicAuthUser")), user);
    // The remaining URL is valid in every row, whatever the file contains.
    QVERIFY(settings.keycloakUrl().isValid());
}

void TestApplicationSettings::fixedEntriesAndProperties()
{
    const ApplicationSettings settings(QStringLiteral("/nonexistent/deployment.json"));
    // The object constructed last is the one returned by instance().
    QCOMPARE(ApplicationSettings::instance(), &settings);
    QCOMPARE(settings.getApi(QStringLiteral("noSuchKey")), QString());
    QCOMPARE(settings.productUrl(), QStringLiteral("/catalog/api/1.0/public/produkt"));
    QCOMPARE(settings.serviceUrl(), QStringLiteral("/drm/api/1.0/public/service"));
    QCOMPARE(settings.property("bodyColor").value<QColor>(), QColor(QStringLiteral("#096088")));
    QCOMPARE(settings.property("orange").value<QColor>(), QColor(QStringLiteral("#ff6600")));
    QCOMPARE(settings.property("textColor").value<QColor>(), QColor(QStringLiteral("#333333")));
    // These four properties share one colour value.
    for (const char *name : {"blue", "accentColor", "buttonColor", "toolbarColor"})
        QCOMPARE(settings.property(name).value<QColor>(), QColor(QStringLiteral("#066089")));
    QCOMPARE(settings.property("isDesktop").toBool(), true);
    QCOMPARE(settings.property("useWebengine").toBool(), true);
    QCOMPARE(settings.property("useWebview").toBool(), false);
    // Assets are looked up beside the executable.
    QCOMPARE(settings.assetsPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/assets"));
    // Images resolve by name into the img folder of the Qt resources.
    QCOMPARE(settings.getImagePath(QStringLiteral("logo.svg")), QUrl(QStringLiteral("qrc:/img/logo.svg")));
    // getDuaPath is duaPath turned into a local-file URL.
    QCOMPARE(settings.getDuaPath(QStringLiteral("42")), QUrl::fromLocalFile(ApplicationSettings::duaPath(QStringLiteral("42"))));
}

void TestApplicationSettings::userAgent()
{
    Tuvo::WinPlatformManager platform;
    const ApplicationSettings settings(QStringLiteral("/nonexistent/deployment.json"));
#if defined(Q_OS_WIN)
    const QString osWord = QStringLiteral("Win32");
#elif defined(Q_OS_MACOS)
    const QString osWord = QStringLiteral("MacOS");
#else
    const QString osWord = QStringLiteral("Linux");
#endif
    // The pattern is name/version (Build number; system word and system version). For example,
    // version 1.2 with build 34 on a Linux 22.04 host gives ".../1.2 (Build 34; Linux 22.04)".
    const QString expected = QStringLiteral("velmo-app/%1 (Build %2; %3 %4)")
                                 .arg(QStringLiteral(VELMO_VERSION), QString::number(VELMO_BUILD_NUMBER), osWord,
                                      QSysInfo::productVersion());
    QCOMPARE(settings.userAgent(), expected);
}

void TestApplicationSettings::paths()
{
    // A leading slash on the file name makes no difference to dataPath or cachePath.
    QCOMPARE(ApplicationSettings::dataPath(QStringLiteral("/a.dat")), ApplicationSettings::dataPath(QStringLiteral("a.dat")));
    QCOMPARE(ApplicationSettings::cachePath(QStringLiteral("/z.zip")), ApplicationSettings::cachePath(QStringLiteral("z.zip")));
    // In Qt's test mode the per-user folders live below the home's ".qttest".
    const QString data = QDir::homePath() + QStringLiteral("/.qttest/share/Velmo/velmo_lernen");
    QCOMPARE(ApplicationSettings::dataPath(QStringLiteral("a.dat")), data + QStringLiteral("/a.dat"));
    // Each product has its own folder, named by its id, inside the duas folder under the data
    // path.
    QCOMPARE(ApplicationSettings::duaPath(QStringLiteral("7")), data + QStringLiteral("/duas/7"));
    QCOMPARE(ApplicationSettings::cachePath(QStringLiteral("z.zip")),
             QDir::homePath() + QStringLiteral("/.qttest/cache/Velmo/velmo_lernen/z.zip"));
    // Only the end of the external folder's path is checked here.
    QVERIFY(ApplicationSettings::externalDirectory().endsWith(QStringLiteral("/Velmo/velmo_lernen/external")));
    // Storage preparation made these.
    QVERIFY(QFileInfo(ApplicationSettings::duaPath(QString())).isDir());
    QVERIFY(QFileInfo(QDir::homePath() + QStringLiteral("/.qttest/cache/Velmo/velmo_lernen")).isDir());
}

// Produces Qt's deprecated binary JSON form, with the deprecation warning silenced, so the readers
// can be tested on files in that form.
static QByteArray binaryJson(const QJsonDocument &doc)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return doc.toBinaryData();
    QT_WARNING_POP
}

void TestApplicationSettings::readObjectFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject object{{QStringLiteral("token"), QStringLiteral("abc")}, {QStringLiteral("n"), 3}};
    const QByteArray compact = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Three encodings of the same object must read back equal: hex of the compact JSON, plain
    // indented JSON and binary JSON.
    QTest::newRow("hexadecimal") << compact.toHex() << object;
    QTest::newRow("plain json") << QJsonDocument(object).toJson() << object;
    QTest::newRow("binary json") << binaryJson(QJsonDocument(object)) << object;
    // Empty or unreadable content gives an empty object rather than an error.
    QTest::newRow("empty file") << QByteArray() << QJsonObject();
    QTest::newRow("garbage") << QByteArray("\x01\x02zz\xff garbage {") << QJsonObject();
    // Valid hex that holds an array is not an object, so the object reader returns an empty one.
    QTest::newRow("hex of an array") << QByteArray("[1,2]").toHex() << QJsonObject();
}

void TestApplicationSettings::readObjectFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QJsonObject, expected);
    QCOMPARE(ApplicationSettings::readJsonObjectFile(writeFile(QStringLiteral("object.dat"), content)), expected);
}

void TestApplicationSettings::readArrayFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QJsonArray>("expected");

    const QJsonArray array{QStringLiteral("a"), 2, QJsonObject{{QStringLiteral("k"), true}}};
    const QByteArray compact = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // The array reader accepts the same three encodings as the object reader.
    QTest::newRow("hexadecimal") << compact.toHex() << array;
    QTest::newRow("plain json") << QJsonDocument(array).toJson() << array;
    QTest::newRow("binary json") << binaryJson(QJsonDocument(array)) << array;
    QTest::newRow("empty file") << QByteArray() << QJsonArray();
    QTest::newRow("garbage") << QByteArray("not json at all") << QJsonArray();
}

void TestApplicationSettings::readArrayFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QJsonArray, expected);
    QCOMPARE(ApplicationSettings::readJsonArrayFile(writeFile(QStringLiteral("array.dat"), content)), expected);
}

void TestApplicationSettings::writeDataFile()
{
    const QString path = m_dir.filePath(QStringLiteral("data.dat"));
    // The file holds the bytes as lowercase hex, two digits per byte: the 7 bytes of {"a":1}
    // become the 14 characters checked below.
    QVERIFY(ApplicationSettings::writeDataFile(path, QByteArrayLiteral("{\"a\":1}")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArrayLiteral("7b2261223a317d"));
    file.close();

    // Empty data: the file exists afterwards, but the result says nothing was stored.
    QVERIFY(!ApplicationSettings::writeDataFile(path, QByteArray()));
    QVERIFY(QFileInfo::exists(path));
    // The empty write truncated the earlier 14-character file to zero bytes.
    QCOMPARE(QFileInfo(path).size(), 0);

    const QString unreachable = m_dir.filePath(QStringLiteral("no/such/folder/x.dat"));
    // A path whose folders do not exist logs this warning, and the write returns false.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to open file .* with ")));
    QVERIFY(!ApplicationSettings::writeDataFile(unreachable, QByteArrayLiteral("x")));

    // Missing files read as empty, silently.
    QCOMPARE(ApplicationSettings::readJsonObjectFile(m_dir.filePath(QStringLiteral("missing.dat"))), QJsonObject());
    QCOMPARE(ApplicationSettings::readJsonArrayFile(m_dir.filePath(QStringLiteral("missing.dat"))), QJsonArray());
}

void TestApplicationSettings::jsonRoundTrip_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void TestApplicationSettings::jsonRoundTrip()
{
    QFETCH(bool, encrypted);
    QJsonObject object{{QStringLiteral("token"), QStringLiteral("eyJ.x.y")},
                       {QStringLiteral("umlaut"), QStringLiteral("Grüße")},
                       {QStringLiteral("list"), QJsonArray{1, 2, 3}}};
    // A 900-character value makes the content long; both modes must still read back the same
    // object.
    object.insert(QStringLiteral("long"), QString(900, QLatin1Char('x')));
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.dat"));
    // In both modes the result is written as hex text.
    QVERIFY(ApplicationSettings::writeJsonFile(path, object, encrypted));
    QCOMPARE(ApplicationSettings::readJsonObjectFile(path, encrypted), object);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // In both modes the raw file holds only lowercase hex digits.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(QString::fromLatin1(raw)).hasMatch());
    // Decoded from hex, the plain file is the object's own JSON, while the encrypted file is a
    // JSON array.
    const QJsonDocument stored = QJsonDocument::fromJson(QByteArray::fromHex(raw));
    if (encrypted) {
        // The user file: for its owner only.
        QCOMPARE(QFileInfo(path).permissions() & otherAccess, QFileDevice::Permissions());
        QVERIFY(stored.isArray());
        // The token's hex form does not appear anywhere in the encrypted file.
        QVERIFY(!raw.contains(QByteArray("eyJ.x.y").toHex()));
        // An encrypted file read as plain gives nothing, and the other way round.
        QCOMPARE(ApplicationSettings::readJsonObjectFile(path, false), QJsonObject());
    } else {
        QCOMPARE(stored.object(), object);
    }
}

void TestApplicationSettings::failedEncryptionWritesNothing_data()
{
    QTest::addColumn<QByteArray>("publicKey"); // empty: no key file
    QTest::newRow("key does not parse") << QByteArray("-----BEGIN PUBLIC KEY-----\nbm90IGEga2V5\n-----END PUBLIC KEY-----\n");
    QTest::newRow("no key") << QByteArray();
}

void TestApplicationSettings::failedEncryptionWritesNothing()
{
    QFETCH(QByteArray, publicKey);
    const QString path = m_dir.filePath(QStringLiteral("sealed.dat"));
    const QJsonObject old{{QStringLiteral("token"), QStringLiteral("old")}};
    // Written first with the default key store, so an older encrypted file that can be read
    // already exists.
    QVERIFY(ApplicationSettings::writeJsonFile(path, old, true));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QTemporaryDir keys;
    if (!publicKey.isEmpty()) {
        // The key file goes into a folder of its own, under the file name the key store expects.
        QFile key(keys.filePath(VelmoApp::KeyStore::publicKeyFileName()));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(publicKey);
    }
    VelmoApp::KeyStore broken(keys.path(), false);
    // The broken store is swapped in for the single write below and reset to null right after,
    // before any check can return from the test early.
    VelmoApp::KeyStore::setInstance(&broken);
    // The warning tells the two cases apart: no key at all, or a key that cannot be loaded.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(publicKey.isEmpty() ? QStringLiteral("^CS/ED empty pk")
                                                                              : QStringLiteral("^Cipher Could not load public key")));
    const bool written = ApplicationSettings::writeJsonFile(path, QJsonObject{{QStringLiteral("token"), QStringLiteral("new")}}, true);
    VelmoApp::KeyStore::setInstance(nullptr);

    // The failed write returned false, and the older file is unchanged byte for byte and still
    // reads back with the default store.
    QVERIFY(!written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(ApplicationSettings::readJsonObjectFile(path, true), old);
}

void TestApplicationSettings::externalFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    const auto md5 = [](const QString &s) {
        return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
    };
    // An empty address stays empty, and addresses that are not files pass through unchanged.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("https") << "https://example.org/a.pdf" << "https://example.org/a.pdf";
    // A local file gets the MD5 hex of its whole URL plus its last suffix only: a.tar.gz keeps
    // just ".gz", and a name without a suffix ends in a bare dot.
    QTest::newRow("local pdf") << "file:///tmp/docs/a.pdf" << md5(QStringLiteral("file:///tmp/docs/a.pdf")) + ".pdf";
    QTest::newRow("two dots") << "file:///tmp/a.tar.gz" << md5(QStringLiteral("file:///tmp/a.tar.gz")) + ".gz";
    QTest::newRow("no suffix") << "file:///tmp/README" << md5(QStringLiteral("file:///tmp/README")) + ".";
}

void TestApplicationSettings::externalFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(ApplicationSettings::externalFileName(url), expected);
}

void TestApplicationSettings::externalPath()
{
    ApplicationSettings settings(QStringLiteral("/nonexistent/deployment.json"));
    QCOMPARE(settings.externalPath(QString()), QString());
    QCOMPARE(settings.externalPath(QStringLiteral("https://example.org/x.pdf")), QStringLiteral("https://example.org/x.pdf"));

    const QString source = writeFile(QStringLiteral("Arbeitsblatt.pdf"), "%PDF-1.4 one");
    const QString url = QUrl::fromLocalFile(source).toString();
    const QString result = settings.externalPath(url);
    const QString target = ApplicationSettings::externalDirectory() + QLatin1Char('/') + ApplicationSettings::externalFileName(url);
    // The result is a file URL to the copy in the external folder, named by externalFileName.
    QCOMPARE(result, QUrl::fromLocalFile(target).toString());
    QVERIFY(result.startsWith(QStringLiteral("file:///")));
    // The folder of the copies is closed to other users.
    QCOMPARE(QFileInfo(ApplicationSettings::externalDirectory()).permissions() & otherAccess, QFileDevice::Permissions());

    // Opening the same document again replaces the previous copy.
    writeFile(QStringLiteral("Arbeitsblatt.pdf"), "%PDF-1.4 two");
    // The same URL maps to the same name, so the second copy overwrites the first.
    QCOMPARE(settings.externalPath(url), result);
    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArrayLiteral("%PDF-1.4 two"));

    // A source that cannot be copied gives the input back and leaves no target.
    const QString missing = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.pdf"))).toString();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ApplicationSettings copy to externalpath failed with")));
    // When the source cannot be copied, the input is returned and a critical message is logged.
    QCOMPARE(settings.externalPath(missing), missing);
    QVERIFY(!QFileInfo::exists(ApplicationSettings::externalDirectory() + QLatin1Char('/') + ApplicationSettings::externalFileName(missing)));
}

void TestApplicationSettings::copyFromAssets()
{
    ApplicationSettings settings(QStringLiteral("/nonexistent/deployment.json"));
    // An empty path gives an empty result.
    QCOMPARE(settings.copyFromAssets(QString()), QString());

    const QString missing = m_dir.filePath(QStringLiteral("none.png"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ApplicationSettings externalpath source doesn't exist")));
    // A missing source is logged as a warning and gives an empty string, unlike externalPath,
    // which returns its input.
    QCOMPARE(settings.copyFromAssets(missing), QString());

    const QString source = writeFile(QStringLiteral("bild.png"), "PNGDATA");
    const QString target = settings.copyFromAssets(source);
    // Here the name is the MD5 of the plain file path, not of a URL, followed by the source's
    // suffix.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Md5).toHex());
    QCOMPARE(target, ApplicationSettings::externalDirectory() + QLatin1Char('/') + hash + QStringLiteral(".png"));
    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArrayLiteral("PNGDATA"));

    // A target that cannot be opened (here: a folder of that name) gives the input back.
    QVERIFY(QFile::remove(target));
    // A folder at the target path makes the copy fail, and the source path is returned instead.
    QVERIFY(QDir().mkpath(target));
    QCOMPARE(settings.copyFromAssets(source), source);
}

void TestApplicationSettings::webengineUrlRequest()
{
    ApplicationSettings settings(QStringLiteral("/nonexistent/deployment.json"));
    const QString source = writeFile(QStringLiteral("Lösungen.docx"), "DOCX");
    const QString url = QUrl::fromLocalFile(source).toString();
    // Returns a plain local path into the external folder, not a URL as externalPath does.
    const QString result = settings.windowsWebengineUrlRequest(url);
    // In the user's own folder, never in the shared temporary one.
    QCOMPARE(result, ApplicationSettings::externalDirectory() + QLatin1Char('/') + ApplicationSettings::externalFileName(url));
    QVERIFY(!result.startsWith(QStandardPaths::writableLocation(QStandardPaths::TempLocation)));
    QCOMPARE(QFileInfo(ApplicationSettings::externalDirectory()).permissions() & otherAccess, QFileDevice::Permissions());
    QFile copy(result);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArrayLiteral("DOCX"));

    const QString missing = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("weg.docx"))).toString();
    // A source that does not exist is returned unchanged.
    QCOMPARE(settings.windowsWebengineUrlRequest(missing), missing);

    // The file is the one the address names: what follows "?" or "#" is no part of it,
    // even where folders of such names lie beside it.
    writeFile(QStringLiteral("geheim.txt"), "GEHEIM");
    // If the address were read as a plain path, these folders would let "?/../" or "#/../" lead to
    // geheim.txt next to them; the copy must still be the docx.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("Lösungen.docx?"))));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("Lösungen.docx#"))));
    for (const QString &tail : {QStringLiteral("?/../geheim.txt"), QStringLiteral("#/../geheim.txt")}) {
        // Each tail is appended to the document's own file URL.
        const QString copied = settings.windowsWebengineUrlRequest(url + tail);
        QFile file(copied);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(copied));
        QCOMPARE(file.readAll(), QByteArrayLiteral("DOCX"));
    }
    // Only file addresses are copied.
    QCOMPARE(settings.windowsWebengineUrlRequest(QStringLiteral("https://example.org/a.pdf")),
             QStringLiteral("https://example.org/a.pdf"));
}

void TestApplicationSettings::prepareStorageEmptiesExternalDirectory()
{
    // A file inside a subfolder, so the check covers removal of nested content.
    const QString stale = ApplicationSettings::externalDirectory() + QStringLiteral("/sub/old.pdf");
    QVERIFY(QDir().mkpath(QFileInfo(stale).path()));
    QFile file(stale);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    ApplicationSettings::prepareStorage();
    QVERIFY(QFileInfo(ApplicationSettings::externalDirectory()).isDir());
    // Hidden entries count too: the folder must be completely empty.
    QVERIFY(QDir(ApplicationSettings::externalDirectory()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestApplicationSettings::dataFolderIsTheOwnersOnly()
{
#ifdef Q_OS_UNIX
    // A home of its own, so that the data folder is made here for the first time.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray realHome = qgetenv("HOME");
    // HOME points at a fresh temporary folder; the guard puts the real value back when the test
    // leaves, even after a failed check.
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", realHome); });
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QVERIFY(data.startsWith(home.path()));
    QVERIFY(!QFileInfo::exists(data));
    const QFileDevice::Permissions ownerAccess = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

    // Made closed under the usual umask that leaves new folders readable for all.
    const mode_t umaskBefore = ::umask(022);
    const auto restoreUmask = qScopeGuard([&] { ::umask(umaskBefore); });
    ApplicationSettings::prepareStorage();
    QVERIFY(QFileInfo(data).isDir());
    // Of all owner, group and other bits, only the owner's remain.
    QCOMPARE(QFileInfo(data).permissions() & (ownerAccess | otherAccess), ownerAccess);
    // Its products, the cache and the copies for the system are still made.
    QVERIFY(QFileInfo(ApplicationSettings::duaPath(QString())).isDir());
    QVERIFY(QFileInfo(ApplicationSettings::externalDirectory()).isDir());

    // A folder an older version left open is closed at the next start, its content kept.
    QVERIFY(QFile::setPermissions(data, ownerAccess | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QFile kept(data + QStringLiteral("/autologin.dat"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("616263");
    kept.close();
    ApplicationSettings::prepareStorage();
    // The second preparation closes the folder again.
    QCOMPARE(QFileInfo(data).permissions() & (ownerAccess | otherAccess), ownerAccess);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("616263"));
#else
    QSKIP("the user's application data folder is closed to others by the system here");
#endif
}

void TestApplicationSettings::clearCookiesRefusesOtherObjects()
{
    ApplicationSettings settings(QStringLiteral("/nonexistent/deployment.json"));
    QObject notAProfile;
    // An object that is not a web engine profile is refused with this warning.
    QTest::ignoreMessage(QtWarningMsg, "ApplicationSettings webengine profile is invalid");
    settings.clearCookies(&notAProfile);
    QTest::ignoreMessage(QtWarningMsg, "ApplicationSettings webengine profile is invalid");
    // Null gets the same warning.
    settings.clearCookies(nullptr);
}

QTEST_GUILESS_MAIN(TestApplicationSettings)
#include "tst_applicationsettings.moc"
