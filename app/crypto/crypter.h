#pragma once

#include <QByteArray>
#include <QObject>

#include "cipher.h"

namespace VelmoApp {

// Holds one key pair and encrypts or decrypts single pieces of the user file.
// After loadPublicKey()/loadPrivateKey() the parsed key is reused for every piece and
// encrypt()/decrypt() may run concurrently; without it each piece parses the key itself.
class Crypter : public QObject
{
    Q_OBJECT
public:
    explicit Crypter(QObject *parent = nullptr);
    ~Crypter() override;

    QByteArray publicKey() const { return m_publicKey; }
    QByteArray privateKey() const { return m_privateKey; }
    Q_INVOKABLE void setPublicKey(const QByteArray &publicKey);
    Q_INVOKABLE void setPrivateKey(const QByteArray &privateKey);

    bool loadPublicKey();
    bool loadPrivateKey();

    QByteArray encrypt(const QByteArray &piece) const;
    QByteArray decrypt(const QByteArray &block) const;

private:
    Cipher m_cipher;
    QByteArray m_publicKey;
    QByteArray m_privateKey;
    Cipher::Key *m_parsedPublic = nullptr;
    Cipher::Key *m_parsedPrivate = nullptr;
};

} // namespace VelmoApp
