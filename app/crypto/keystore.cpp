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

    const QString privatePath = QDir(m_keyFolder).filePath(privateKeyFileName());
    const QString publicPath = QDir(m_keyFolder).filePath(publicKeyFileName());
    if (generateWhenMissing && !QFile::exists(privatePath) && !QFile::exists(publicPath))
        generateKeyPair();

    m_privateKey = readKeyFile(privatePath, false);
    m_publicKey = readKeyFile(publicPath, true);
}

KeyStore *KeyStore::instance()
{
    static KeyStore store(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    return &store;
}

void KeyStore::generateKeyPair() const
{
    qCInfo(lcCrypto) << "KeyStore creating a new key pair in" << m_keyFolder;
    struct Pair { bool ok = false; QByteArray publicPem; QByteArray privatePem; };
    const Pair pair = resultProcessingEvents(QtConcurrent::run([] {
        Pair p;
        p.ok = Cipher::generateKeyPair(GeneratedKeyBits, &p.publicPem, &p.privatePem);
        return p;
    }));
    if (!pair.ok) {
        qCCritical(lcCrypto) << "KeyStore could not create a key pair" << Cipher::lastError();
        return;
    }
    QDir().mkpath(m_keyFolder);
    const QDir dir(m_keyFolder);
    if (!writeKeyFile(dir.filePath(privateKeyFileName()), pair.privatePem,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !writeKeyFile(dir.filePath(publicKeyFileName()), pair.publicPem,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                             | QFileDevice::ReadOther)) {
        qCCritical(lcCrypto) << "KeyStore could not write the key pair to" << m_keyFolder;
    }
}

QJsonArray KeyStore::encrypt(const QByteArray &jsonText) const
{
    if (jsonText.isEmpty()) {
        qCWarning(lcCrypto) << "CS/ED empty data";
        return QJsonArray();
    }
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
    crypter.loadPublicKey();

    QByteArrayList pieces;
    const QByteArray base64 = jsonText.toBase64();
    for (int pos = 0; pos < base64.size(); pos += PieceLength)
        pieces.append(base64.mid(pos, PieceLength));

    // Public-key operations are cheap; one thread does them all.
    QJsonArray result;
    for (const QByteArray &piece : qAsConst(pieces))
        result.append(QString::fromLatin1(crypter.encrypt(piece).toBase64()));
    return result;
}

} // namespace VelmoApp
