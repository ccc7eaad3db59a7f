#include "crypto/cipher.h"
#include "crypto/crypter.h"
#include "crypto/keystore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>

// One generated pair shared by the tests (4096-bit generation takes a moment).
class TestKeyStore : public QObject
{
    Q_OBJECT

private slots:
    // First: it needs the process-wide store before anything else made it.
    void instanceMakesOnePairForEveryCaller();
    void initTestCase();
    void generatedKeyFiles();
    void roundTrip();
    void pieceCount_data();
    void pieceCount();
    void emptyInput();
    void brokenKeys_data();
    void brokenKeys();
    void foreignPairAndDamagedArrays_data();
    void foreignPairAndDamagedArrays();
    void eventsKeepRunningDuringWork();

private:
    static QString copyKeys(const QTemporaryDir &dir, const QString &from);
    QTemporaryDir m_keys;
    QTemporaryDir m_otherKeys;
    std::unique_ptr<VelmoApp::KeyStore> m_store;
};

void TestKeyStore::instanceMakesOnePairForEveryCaller()
{
    QStandardPaths::setTestModeEnabled(true);
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    QFile::remove(folder.filePath(QStringLiteral("PublicKey.txt")));
    QFile::remove(folder.filePath(QStringLiteral("PrivateKey.txt")));

    // A store that hangs would never return: end the run with a clear message instead.
    std::atomic_bool returned{false};
    std::unique_ptr<QThread> watchdog(QThread::create([&returned] {
        for (int i = 0; i < 1200 && !returned; ++i)
            QThread::msleep(50);
        if (!returned)
            qFatal("the key store hangs when called while it makes its key pair");
    }));
    watchdog->start();

    // A save that arrives while the pair is being made (here: from the events the
    // first call processes meanwhile) waits for the same pair.
    const QJsonObject first{{QStringLiteral("n"), 1}};
    const QJsonObject second{{QStringLiteral("n"), 2}};
    QJsonArray inner;
    QTimer::singleShot(0, [&inner, second] {
        inner = VelmoApp::KeyStore::instance()->encrypt(QJsonDocument(second).toJson(QJsonDocument::Compact));
    });
    const QJsonArray outer = VelmoApp::KeyStore::instance()->encrypt(QJsonDocument(first).toJson(QJsonDocument::Compact));
    returned = true;
    watchdog->wait();

    QVERIFY(!outer.isEmpty());
    QVERIFY(!inner.isEmpty());
    QCOMPARE(VelmoApp::KeyStore::instance()->decrypt(outer), first);
    QCOMPARE(VelmoApp::KeyStore::instance()->decrypt(inner), second);
    // One pair, on disk, read back by a new store.
    VelmoApp::KeyStore fromDisk(folder.path());
    QCOMPARE(fromDisk.decrypt(inner), second);
    QCOMPARE(fromDisk.publicKey(), VelmoApp::KeyStore::instance()->publicKey());
}

void TestKeyStore::initTestCase()
{
    QVERIFY(m_keys.isValid());
    m_store.reset(new VelmoApp::KeyStore(m_keys.path()));
    QVERIFY(!m_store->publicKey().isEmpty());
    QVERIFY(!m_store->privateKey().isEmpty());
}

void TestKeyStore::generatedKeyFiles()
{
    const QString privatePath = m_keys.filePath(QStringLiteral("PrivateKey.txt"));
    const QString publicPath = m_keys.filePath(QStringLiteral("PublicKey.txt"));
    QVERIFY(m_store->privateKey().startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    QVERIFY(m_store->publicKey().startsWith("-----BEGIN PUBLIC KEY-----"));
    QCOMPARE(QFile(privatePath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                                 | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(QFile(privatePath).permissions() & QFileDevice::ReadOwner);

    // A second store on the same folder uses the same pair instead of making a new one.
    VelmoApp::KeyStore again(m_keys.path());
    QCOMPARE(again.publicKey(), m_store->publicKey());
    QCOMPARE(again.privateKey(), m_store->privateKey());
}

void TestKeyStore::roundTrip()
{
    QJsonObject object{{QStringLiteral("token"), QStringLiteral("header.payload.signature")},
                       {QStringLiteral("name"), QStringLiteral("Frau Müller")},
                       {QStringLiteral("nested"), QJsonObject{{QStringLiteral("list"), QJsonArray{1, 2.5, true}}}}};
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QJsonArray array = m_store->encrypt(text);
    QVERIFY(!array.isEmpty());
    for (const QJsonValue &piece : array)
        QCOMPARE(QByteArray::fromBase64(piece.toString().toLatin1()).size(), 512);
    QCOMPARE(m_store->decrypt(array), object);

    // The same pieces decrypted one by one with a freshly parsed key give the Base64 text back.
    VelmoApp::Crypter crypter;
    crypter.setPrivateKey(m_store->privateKey());
    QByteArray joined;
    for (const QJsonValue &piece : array)
        joined += crypter.decrypt(QByteArray::fromBase64(piece.toString().toLatin1()));
    QCOMPARE(joined, text.toBase64());
}

void TestKeyStore::pieceCount_data()
{
    QTest::addColumn<int>("base64Length");
    QTest::addColumn<int>("pieces");
    QTest::newRow("200") << 200 << 1;
    QTest::newRow("400") << 400 << 2;
    QTest::newRow("404") << 404 << 3;
}

void TestKeyStore::pieceCount()
{
    QFETCH(int, base64Length);
    QFETCH(int, pieces);
    // {"a":"xxx..."} with as many x as give the wanted Base64 length (3 bytes -> 4 chars).
    const int textLength = base64Length / 4 * 3;
    QByteArray text = "{\"a\":\"" + QByteArray(textLength - 8, 'x') + "\"}";
    QCOMPARE(text.toBase64().size(), base64Length);
    const QJsonArray array = m_store->encrypt(text);
    QCOMPARE(array.size(), pieces);
    QCOMPARE(m_store->decrypt(array), QJsonDocument::fromJson(text).object());
}

void TestKeyStore::emptyInput()
{
    QTest::ignoreMessage(QtWarningMsg, "CS/ED empty data");
    QCOMPARE(m_store->encrypt(QByteArray()), QJsonArray());
    QCOMPARE(m_store->decrypt(QJsonArray()), QJsonObject());
}

QString TestKeyStore::copyKeys(const QTemporaryDir &dir, const QString &from)
{
    for (const QString &name : {QStringLiteral("PublicKey.txt"), QStringLiteral("PrivateKey.txt")})
        QFile::copy(QDir(from).filePath(name), dir.filePath(name));
    return dir.path();
}

void TestKeyStore::brokenKeys_data()
{
    QTest::addColumn<QString>("breakWhat");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("newPair"); // else the public key is derived from the private one

    // A readable private key keeps the pair: what it encrypted stays readable.
    QTest::newRow("public missing") << "PublicKey.txt" << "remove" << false;
    QTest::newRow("public empty") << "PublicKey.txt" << "empty" << false;
    QTest::newRow("public not pem") << "PublicKey.txt" << "garbage" << false;
    QTest::newRow("public of another pair") << "PublicKey.txt" << "foreign" << false;
    QTest::newRow("public unreadable") << "PublicKey.txt" << "folder" << false;
    // Without one nothing old can be read: a new pair, so that saving works again.
    QTest::newRow("private missing") << "PrivateKey.txt" << "remove" << true;
    QTest::newRow("private not pem") << "PrivateKey.txt" << "garbage" << true;
}

void TestKeyStore::brokenKeys()
{
    QFETCH(QString, breakWhat);
    QFETCH(QString, how);
    QFETCH(bool, newPair);

    QTemporaryDir dir;
    copyKeys(dir, m_keys.path());
    const QString path = dir.filePath(breakWhat);
    QVERIFY(QFile::remove(path));
    if (how == QLatin1String("empty")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (how == QLatin1String("garbage")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN PUBLIC KEY-----\nbm90IGEga2V5\n-----END PUBLIC KEY-----\n");
    } else if (how == QLatin1String("foreign")) {
        QVERIFY(!VelmoApp::KeyStore(m_otherKeys.path()).publicKey().isEmpty());
        QVERIFY(QFile::copy(QDir(m_otherKeys.path()).filePath(QStringLiteral("PublicKey.txt")), path));
    } else if (how == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }

    const QJsonObject object{{QStringLiteral("k"), QStringLiteral("v")}};
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QJsonArray old = m_store->encrypt(text);
    if (newPair)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^KeyStore the private key is missing or unreadable")));
    else
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^KeyStore repairing the public key")));
    VelmoApp::KeyStore store(dir.path());

    // Saving works again either way, and what is saved now can be read back.
    const QJsonArray array = store.encrypt(text);
    QVERIFY(!array.isEmpty());
    QCOMPARE(store.decrypt(array), object);
    const QString publicPath = dir.filePath(QStringLiteral("PublicKey.txt"));
    if (newPair) {
        QVERIFY(store.publicKey() != m_store->publicKey());
        QCOMPARE(m_store->decrypt(array), QJsonObject());
        QCOMPARE(store.decrypt(old), QJsonObject());
        // Both files of the new pair are on disk, the private key for the owner only.
        VelmoApp::KeyStore again(dir.path());
        QCOMPARE(again.decrypt(array), object);
        QCOMPARE(QFile(dir.filePath(QStringLiteral("PrivateKey.txt"))).permissions()
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    } else {
        QCOMPARE(store.publicKey(), m_store->publicKey());
        QCOMPARE(m_store->decrypt(array), object);
        QCOMPARE(store.decrypt(old), object);
        if (how != QLatin1String("folder")) {
            QFile repaired(publicPath);
            QVERIFY(repaired.open(QIODevice::ReadOnly));
            QCOMPARE(repaired.readAll(), m_store->publicKey());
        }
    }
}

void TestKeyStore::foreignPairAndDamagedArrays_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("other key pair") << "foreign";
    QTest::newRow("element not base64") << "notbase64";
    QTest::newRow("element not a string") << "number";
}

void TestKeyStore::foreignPairAndDamagedArrays()
{
    QFETCH(QString, damage);
    const QJsonObject object{{QStringLiteral("access"), QString(600, QLatin1Char('t'))}};
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QJsonArray array = m_store->encrypt(text);
    QVERIFY(array.size() > 2);

    if (damage == QLatin1String("foreign")) {
        static VelmoApp::KeyStore other(m_otherKeys.path());
        array = other.encrypt(text);
        QCOMPARE(other.decrypt(array), object);
    } else if (damage == QLatin1String("notbase64")) {
        array.replace(1, QStringLiteral("*** not base64 ***"));
    } else {
        array.replace(0, 17);
    }
    QCOMPARE(m_store->decrypt(array), QJsonObject());
}

void TestKeyStore::eventsKeepRunningDuringWork()
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start();
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("x"), QString(4000, QLatin1Char('y'))}})
                                .toJson(QJsonDocument::Compact);
    const QJsonArray array = m_store->encrypt(text);
    QVERIFY(!m_store->decrypt(array).isEmpty());
    timer.stop();
    QVERIFY2(ticks > 0, "the calling thread did not process events while the pool worked");
}

QTEST_GUILESS_MAIN(TestKeyStore)
#include "tst_keystore.moc"
