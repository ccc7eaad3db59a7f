#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace VelmoApp {

// The key pair of the user file and the work of encrypting and decrypting it.
//
// The pair lives in two PEM files ("PublicKey.txt", "PrivateKey.txt") in the key folder.
// The program ships no key: when neither file exists, a new 4096-bit pair is made for
// this user on first use, the private key readable by the owner only.
//
// encrypt()/decrypt() run the RSA work on the global thread pool while the calling
// thread keeps processing events.
class KeyStore
{
public:
    static constexpr int PieceLength = 200;
    static constexpr int GeneratedKeyBits = 4096;

    explicit KeyStore(const QString &keyFolder, bool generateWhenMissing = true);

    // The process-wide store; its key folder is the application's data location.
    static KeyStore *instance();

    QJsonArray encrypt(const QByteArray &jsonText) const;
    QJsonObject decrypt(const QJsonArray &array) const;

    QByteArray publicKey() const { return m_publicKey; }
    QByteArray privateKey() const { return m_privateKey; }
    QString keyFolder() const { return m_keyFolder; }

    static QString publicKeyFileName() { return QStringLiteral("PublicKey.txt"); }
    static QString privateKeyFileName() { return QStringLiteral("PrivateKey.txt"); }

    // The encryption itself, without threads or event processing.
    static QJsonArray encryptText(const QByteArray &jsonText, const QByteArray &publicKey);
    // The object from the decrypted pieces, in order; empty when any piece is missing.
    static QJsonObject joinPieces(const QList<QByteArray> &pieces);

private:
    void generateKeyPair() const;

    QString m_keyFolder;
    QByteArray m_publicKey;
    QByteArray m_privateKey;
};

} // namespace VelmoApp
