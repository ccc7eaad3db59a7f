/*
 * Wraps libcrypto for RSA work. PEM texts are parsed into EVP_PKEY objects through memory BIOs,
 * used for encryption or decryption with PKCS#1 v1.5 padding, and released with freeKey; keys
 * returned by the parsing methods belong to the caller. The static helpers generate PEM key pairs
 * and re-export public keys. Failures return an empty or null value, and lastError then gives
 * libcrypto's text.
 */
#include "cipher.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace VelmoApp {

namespace {

struct BioDeleter { void operator()(BIO *b) const { BIO_free(b); } };
struct CtxDeleter { void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); } };
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxDeleter>;

BioPtr memoryBio(const QByteArray &data)
{
    // The BIO reads the QByteArray's memory without copying it, so the data must outlive the BIO;
    // each caller here keeps it alive for the whole call.
    return BioPtr(BIO_new_mem_buf(data.constData(), data.size()));
}

QByteArray bioContents(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // Copies the BIO's bytes into a new QByteArray, so the result stays valid after the BIO is
    // freed.
    return QByteArray(data, int(size));
}

} // namespace

Cipher::Cipher(QObject *parent)
    : QObject(parent)
{
    // Error texts, all ciphers and digests, default configuration; safe to repeat.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS
                            | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG,
                        nullptr);
}

Cipher::Key *Cipher::publicKeyFromPem(const QByteArray &pem) const
{
    if (pem.isEmpty())
        return nullptr;
    BioPtr bio = memoryBio(pem);
    // The returned key belongs to the caller, who releases it with freeKey; null means empty input
    // or unreadable PEM.
    return bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

Cipher::Key *Cipher::privateKeyFromPem(const QByteArray &pem) const
{
    if (pem.isEmpty())
        return nullptr;
    BioPtr bio = memoryBio(pem);
    return bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

QByteArray Cipher::encryptRsa(Key *key, const QByteArray &data) const
{
    if (!key)
        return QByteArray();
    CtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t outLen = 0;
    // The first encrypt call passes a null buffer and only asks for the output length, which for
    // RSA is the modulus size: 256 bytes for a 2048-bit key.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen,
                            reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) <= 0)
        return QByteArray();
    QByteArray out(int(outLen), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen,
                         reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) <= 0)
        return QByteArray();
    // Trims to the length the second call actually produced.
    out.resize(int(outLen));
    return out;
}

QByteArray Cipher::decryptRsa(Key *key, const QByteArray &data) const
{
    // Empty input is rejected up front, unlike in encryptRsa.
    if (!key || data.isEmpty())
        return QByteArray();
    CtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t outLen = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen,
                            reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) <= 0)
        return QByteArray();
    // The size query gives an upper bound; the real plaintext is shorter once the padding is
    // stripped, hence the resize below.
    QByteArray out(int(outLen), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen,
                         reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) <= 0)
        return QByteArray();
    out.resize(int(outLen));
    return out;
}

void Cipher::freeKey(Key *key) const
{
    EVP_PKEY_free(key);
}

QString Cipher::lastError()
{
    const unsigned long code = ERR_get_error();
    // Only the oldest queued error is reported; clearing discards the rest, so the next call
    // starts with an empty queue.
    ERR_clear_error();
    if (code == 0)
        return QString();
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

bool Cipher::generateKeyPair(int bits, QByteArray *publicPem, QByteArray *privatePem)
{
    // The caller chooses the modulus size in bits; null means generation failed.
    EVP_PKEY *key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    if (!key)
        return false;
    BioPtr pub(BIO_new(BIO_s_mem()));
    BioPtr priv(BIO_new(BIO_s_mem()));
    // The private key is written without a cipher or passphrase.
    const bool ok = pub && priv && PEM_write_bio_PUBKEY(pub.get(), key) == 1
        && PEM_write_bio_PrivateKey_traditional(priv.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // The output buffers are filled only on success; on failure they keep their previous contents.
    if (ok) {
        *publicPem = bioContents(pub.get());
        *privatePem = bioContents(priv.get());
    }
    EVP_PKEY_free(key);
    return ok;
}

namespace {

QByteArray publicPemOf(EVP_PKEY *key)
{
    if (!key)
        return QByteArray();
    BioPtr out(BIO_new(BIO_s_mem()));
    const QByteArray pem = out && PEM_write_bio_PUBKEY(out.get(), key) == 1 ? bioContents(out.get()) : QByteArray();
    // Takes ownership of key and frees it, so callers pass a freshly parsed key and must not free
    // it themselves.
    EVP_PKEY_free(key);
    return pem;
}

} // namespace

QByteArray Cipher::publicPemOfPrivate(const QByteArray &privatePem)
{
    // A temporary Cipher is constructed only to reach the parsing method; its constructor also
    // initialises libcrypto.
    return publicPemOf(Cipher().privateKeyFromPem(privatePem));
}

QByteArray Cipher::normalizedPublicPem(const QByteArray &publicPem)
{
    return publicPemOf(Cipher().publicKeyFromPem(publicPem));
}

} // namespace VelmoApp
