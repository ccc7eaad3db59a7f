#include "keystore.h"

#include "cipher.h"
#include "crypter.h"
#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include <cstdlib>
#include <memory>

namespace VelmoApp {

namespace {

// Waits for pool work while the calling thread goes on processing its events.
template<typename T>
void waitProcessingEvents(const QFuture<T> &future)
{
    if (future.isFinished())
        return;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
}

template<typename T>
T resultProcessingEvents(const QFuture<T> &future)
{
    waitProcessingEvents(future);
    return future.result();
}

// Reads one key file; the texts differ only in the log level (see callers).
QByteArray readKeyFile(const QString &path, bool critical)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly)) {
        if (critical)
            qCCritical(lcCrypto) << "Opening File" << path << "failed with" << file.errorString();
        else
            qCWarning(lcCrypto) << "Opening File" << path << "failed with" << file.errorString();
    }
    const QByteArray data = file.isOpen() ? file.readAll() : QByteArray();
    if (data.isEmpty()) {
        if (critical)
            qCCritical(lcCrypto) << "Key is Empty" << path << "failed with" << file.errorString();
        else
            qCWarning(lcCrypto) << "Key is Empty" << path << "failed with" << file.errorString();
    }
    return data;
}

bool writeKeyFile(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(permissions);
    return file.write(data) == data.size() && file.commit();
}

// Map functor for the pool (QtConcurrent needs result_type to deduce the result).
struct DecryptBlock
{
    using result_type = QByteArray;
    std::shared_ptr<const Crypter> crypter;
    QByteArray operator()(const QByteArray &block) const { return crypter->decrypt(block); }
};

} // namespace

KeyStore::KeyStore(const QString &keyFolder, bool generateWhenMissing)
    : m_keyFolder(keyFolder)
{
    std::srand(static_cast<unsigned>(QDateTime::currentSecsSinceEpoch()));
    m_pairPending = generateWhenMissing;
    if (!m_pairPending)
        readKeys();
}

namespace {
KeyStore *s_instance = nullptr;
}

KeyStore *KeyStore::instance()
{
    if (s_instance)
        return s_instance;
    // Cheap to construct (it reads nothing), so nothing can re-enter it.
    static KeyStore store(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    return &store;
}

void KeyStore::setInstance(KeyStore *store)
{
    s_instance = store;
}

void KeyStore::readKeys() const
{
    const QDir dir(m_keyFolder);
    m_privateKey = readKeyFile(dir.filePath(privateKeyFileName()), false);
    m_publicKey = readKeyFile(dir.filePath(publicKeyFileName()), true);
}

QByteArray KeyStore::publicKey() const
{
    ensureKeyPair();
    return m_publicKey;
}

QByteArray KeyStore::privateKey() const
{
    ensureKeyPair();
    return m_privateKey;
}

void KeyStore::ensureKeyPair() const
{
    if (!m_pairPending)
        return;
    if (!m_pairStarted) {
        m_pairStarted = true;
        const QString folder = m_keyFolder;
        m_pairWork = QtConcurrent::run([folder] { return preparePair(folder); });
    }
    // A call from the events processed here waits in a nested loop for the same work.
    waitProcessingEvents(m_pairWork);
    if (!m_pairPending)
        return; // a nested caller took the result already
    m_pairPending = false;
    const KeyPair pair = m_pairWork.result();
    m_publicKey = pair.first;
    m_privateKey = pair.second;
}

namespace {
constexpr QFileDevice::Permissions privatePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions publicPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
} // namespace

KeyStore::KeyPair KeyStore::preparePair(const QString &keyFolder)
{
    const QDir dir(keyFolder);
    const QString privatePath = dir.filePath(privateKeyFileName());
    const QString publicPath = dir.filePath(publicKeyFileName());
    const bool privateThere = QFileInfo::exists(privatePath);
    const bool publicThere = QFileInfo::exists(publicPath);
    if (!privateThere && !publicThere) {
        qCInfo(lcCrypto) << "KeyStore creating a new key pair in" << keyFolder;
        return makeKeyPair(keyFolder);
    }
    const QByteArray privatePem = readKeyFile(privatePath, false);
    const QByteArray derived = Cipher::publicPemOfPrivate(privatePem);
    if (derived.isEmpty()) {
        // Without its private key nothing written with this pair can be read again.
        qCWarning(lcCrypto) << "KeyStore the private key is missing or unreadable, creating a new key pair in"
                            << keyFolder << Cipher::lastError();
        return makeKeyPair(keyFolder);
    }
    const QByteArray publicPem = publicThere ? readKeyFile(publicPath, true) : QByteArray();
    if (Cipher::normalizedPublicPem(publicPem) != derived) {
        // Missing, damaged or of another pair: the one that belongs to the private key.
        Cipher::lastError();
        qCWarning(lcCrypto) << "KeyStore repairing the public key in" << keyFolder;
        if (!writeKeyFile(publicPath, derived, publicPermissions))
            qCWarning(lcCrypto) << "KeyStore could not write the public key" << publicPath;
        return KeyPair(derived, privatePem);
    }
    return KeyPair(publicPem, privatePem);
}

KeyStore::KeyPair KeyStore::makeKeyPair(const QString &keyFolder)
{
    QByteArray publicPem;
    QByteArray privatePem;
    if (!Cipher::generateKeyPair(GeneratedKeyBits, &publicPem, &privatePem)) {
        qCCritical(lcCrypto) << "KeyStore could not create a key pair" << Cipher::lastError();
        return KeyPair();
    }
    QDir().mkpath(keyFolder);
    const QDir dir(keyFolder);
    // The private key first: a crash between the two leaves a pair that can be repaired.
    if (!writeKeyFile(dir.filePath(privateKeyFileName()), privatePem, privatePermissions)
        || !writeKeyFile(dir.filePath(publicKeyFileName()), publicPem, publicPermissions)) {
        qCCritical(lcCrypto) << "KeyStore could not write the key pair to" << keyFolder;
        return KeyPair();
    }
    return KeyPair(publicPem, privatePem);
}

QJsonArray KeyStore::encrypt(const QByteArray &jsonText) const
{
    if (jsonText.isEmpty()) {
        qCWarning(lcCrypto) << "CS/ED empty data";
        return QJsonArray();
    }
    ensureKeyPair();
    if (m_publicKey.isEmpty()) {
        qCWarning(lcCrypto) << "CS/ED empty pk";
        return QJsonArray();
    }
    const QByteArray key = m_publicKey;
    return resultProcessingEvents(QtConcurrent::run([jsonText, key] { return encryptText(jsonText, key); }));
}

QJsonObject KeyStore::decrypt(const QJsonArray &array) const
{
    QByteArrayList blocks;
    blocks.reserve(array.size());
    for (const QJsonValue &value : array)
        blocks.append(QByteArray::fromBase64(value.toString().toLatin1()));

    // The key is parsed once, on the pool; then every block is decrypted on the pool,
    // spread over its threads (each private-key operation is expensive).
    ensureKeyPair();
    auto crypter = std::make_shared<Crypter>();
    crypter->setPrivateKey(m_privateKey);
    if (!resultProcessingEvents(QtConcurrent::run([crypter] { return crypter->loadPrivateKey(); })))
        return QJsonObject();
    const QFuture<QByteArray> pieces = QtConcurrent::mapped(blocks, DecryptBlock{crypter});
    waitProcessingEvents(pieces);
    return joinPieces(pieces.results());
}

QJsonObject KeyStore::joinPieces(const QList<QByteArray> &pieces)
{
    // A piece that does not decrypt would leave a hole in the text; a hole can still
    // parse (and silently shorten a token), so a damaged array gives nothing at all.
    QString text;
    for (const QByteArray &piece : pieces) {
        if (piece.isEmpty())
            return QJsonObject();
        text.append(QString::fromLatin1(piece));
    }
    return QJsonDocument::fromJson(QByteArray::fromBase64(text.toLatin1())).object();
}

QJsonArray KeyStore::encryptText(const QByteArray &jsonText, const QByteArray &publicKey)
{
    Crypter crypter;
    crypter.setPublicKey(publicKey);
    // A file of empty pieces could never be read again: a failure gives nothing at all.
    if (!crypter.loadPublicKey())
        return QJsonArray();

    QByteArrayList pieces;
    const QByteArray base64 = jsonText.toBase64();
    for (int pos = 0; pos < base64.size(); pos += PieceLength)
        pieces.append(base64.mid(pos, PieceLength));

    // Public-key operations are cheap; one thread does them all.
    QJsonArray result;
    for (const QByteArray &piece : qAsConst(pieces)) {
        const QByteArray block = crypter.encrypt(piece);
        if (block.isEmpty())
            return QJsonArray();
        result.append(QString::fromLatin1(block.toBase64()));
    }
    return result;
}

} // namespace VelmoApp
