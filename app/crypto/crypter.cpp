/*
 * Wraps a Cipher with one public and one private PEM text and parses each into a Cipher::Key on
 * demand. The setters store new text and drop the parsed key of the side that changed.
 * loadPublicKey and loadPrivateKey parse the key once and keep it. encrypt and decrypt use the
 * kept key, or else parse a temporary key for that one call and free it afterwards. The destructor
 * frees both kept keys.
 */
#include "crypter.h"

#include "logging.h"

namespace VelmoApp {

Crypter::Crypter(QObject *parent)
    : QObject(parent)
{
}

Crypter::~Crypter()
{
    m_cipher.freeKey(m_parsedPublic);
    m_cipher.freeKey(m_parsedPrivate);
}

void Crypter::setPublicKey(const QByteArray &publicKey)
{
    // An equal text keeps the parsed key, so setting the same key again does not force a new
    // parse.
    if (m_publicKey == publicKey)
        return;
    m_publicKey = publicKey;
    m_cipher.freeKey(m_parsedPublic);
    // Cleared so that the next load or encrypt parses the new text instead of using the key of the
    // old one.
    m_parsedPublic = nullptr;
}

void Crypter::setPrivateKey(const QByteArray &privateKey)
{
    if (m_privateKey == privateKey)
        return;
    m_privateKey = privateKey;
    m_cipher.freeKey(m_parsedPrivate);
    m_parsedPrivate = nullptr;
}

bool Crypter::loadPublicKey()
{
    // A failed parse leaves the pointer null, so the next call tries again; a successful one is
    // reused without touching the PEM text.
    if (!m_parsedPublic) {
        m_parsedPublic = m_cipher.publicKeyFromPem(m_publicKey);
        if (!m_parsedPublic)
            qCWarning(lcCrypto) << "Cipher Could not load public key" << Cipher::lastError();
    }
    return m_parsedPublic != nullptr;
}

bool Crypter::loadPrivateKey()
{
    if (!m_parsedPrivate) {
        m_parsedPrivate = m_cipher.privateKeyFromPem(m_privateKey);
        if (!m_parsedPrivate)
            qCWarning(lcCrypto) << "Cipher Could not load public key" << Cipher::lastError();
    }
    return m_parsedPrivate != nullptr;
}

QByteArray Crypter::encrypt(const QByteArray &piece) const
{
    // A key parsed here belongs to this call only, and the comparison before freeKey tells it
    // apart from the kept key, which must outlive the call.
    Cipher::Key *key = m_parsedPublic;
    if (!key) {
        key = m_cipher.publicKeyFromPem(m_publicKey);
        if (!key) {
            qCWarning(lcCrypto) << "Cipher Could not load public key" << Cipher::lastError();
            return QByteArray();
        }
    }
    const QByteArray result = m_cipher.encryptRsa(key, piece);
    // An empty result is the only sign of failure; it is logged and returned unchanged.
    if (result.isEmpty())
        qCWarning(lcCrypto) << "Error on encrypt rsa key" << Cipher::lastError();
    if (key != m_parsedPublic)
        m_cipher.freeKey(key);
    return result;
}

QByteArray Crypter::decrypt(const QByteArray &block) const
{
    Cipher::Key *key = m_parsedPrivate;
    if (!key) {
        key = m_cipher.privateKeyFromPem(m_privateKey);
        if (!key) {
            qCWarning(lcCrypto) << "Cipher Could not load public key" << Cipher::lastError();
            return QByteArray();
        }
    }
    const QByteArray result = m_cipher.decryptRsa(key, block);
    if (result.isEmpty())
        qCWarning(lcCrypto) << "Error on decrypt rsa pkey" << Cipher::lastError();
    if (key != m_parsedPrivate)
        m_cipher.freeKey(key);
    return result;
}

} // namespace VelmoApp
