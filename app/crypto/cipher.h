#pragma once

#include <QByteArray>
#include <QObject>

typedef struct evp_pkey_st EVP_PKEY;

namespace VelmoApp {

// Thin wrapper around the libcrypto calls used for the user file: PEM key parsing,
// RSA with PKCS#1 v1.5 padding and libcrypto's error texts.
class Cipher : public QObject
{
    Q_OBJECT
public:
    using Key = EVP_PKEY;

    explicit Cipher(QObject *parent = nullptr);

    Key *publicKeyFromPem(const QByteArray &pem) const;
    Key *privateKeyFromPem(const QByteArray &pem) const;
    QByteArray encryptRsa(Key *key, const QByteArray &data) const;
    QByteArray decryptRsa(Key *key, const QByteArray &data) const;
    void freeKey(Key *key) const;

    // The text of libcrypto's most recent error on this thread (and clears the queue).
    static QString lastError();

    // A new RSA key pair as PEM texts: SubjectPublicKeyInfo and PKCS#1 private key.
    // Returns false when libcrypto fails.
    static bool generateKeyPair(int bits, QByteArray *publicPem, QByteArray *privatePem);
    // The public key (SubjectPublicKeyInfo PEM) that belongs to a private key; empty when
    // the private key cannot be read.
    static QByteArray publicPemOfPrivate(const QByteArray &privatePem);
    // A public key PEM as this program writes it; empty when it cannot be read.
    static QByteArray normalizedPublicPem(const QByteArray &publicPem);
};

} // namespace VelmoApp
