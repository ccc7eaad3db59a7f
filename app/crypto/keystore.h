#pragma once

#include <QByteArray>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QPair>
#include <QString>

namespace VelmoApp {

// The key pair of the user file and the work of encrypting and decrypting it.
//
// The pair lives in two PEM files ("PublicKey.txt", "PrivateKey.txt") in the key folder.
// The program ships no key: when neither file exists, a new 4096-bit pair is made for
// this user on first use, the private key readable by the owner only. A half pair (a
// crash between writing the two files, a damaged file) is repaired on first use: the
// public key is derived from a readable private key; without one a new pair is made
// (what the old pair encrypted cannot be read any more: the user signs in again).
//
// encrypt()/decrypt() run the RSA work on the global thread pool while the calling
// thread keeps processing events. Checking, repairing or making the pair runs once, on
// the pool, and every call that arrives meanwhile (from those events) waits for the same
// pair. Main thread only.
class KeyStore
{
public:
    static constexpr int PieceLength = 200;
    static constexpr int GeneratedKeyBits = 4096;

    // Reads nothing yet: the pair is checked (and made or repaired) on first use.
    // generateWhenMissing false: the files are read as they are, never written.
    explicit KeyStore(const QString &keyFolder, bool generateWhenMissing = true);

    // The process-wide store; its key folder is the application's data location.
    static KeyStore *instance();
    // Replaces the process-wide store (null: back to the default one). For tests.
    static void setInstance(KeyStore *store);

    // Empty when there is nothing to encrypt or the encryption failed.
    QJsonArray encrypt(const QByteArray &jsonText) const;
    QJsonObject decrypt(const QJsonArray &array) const;

    QByteArray publicKey() const;
    QByteArray privateKey() const;
    QString keyFolder() const { return m_keyFolder; }

    static QString publicKeyFileName() { return QStringLiteral("PublicKey.txt"); }
    static QString privateKeyFileName() { return QStringLiteral("PrivateKey.txt"); }

    // The encryption itself, without threads or event processing; empty when the key
    // cannot be used or any piece fails.
    static QJsonArray encryptText(const QByteArray &jsonText, const QByteArray &publicKey);
    // The object from the decrypted pieces, in order; empty when any piece is missing.
    static QJsonObject joinPieces(const QList<QByteArray> &pieces);

    // The public and the private key PEM texts.
    using KeyPair = QPair<QByteArray, QByteArray>;

private:
    void ensureKeyPair() const;
    void readKeys() const;
    // The pair of the folder, repaired or made anew where it is not whole.
    static KeyPair preparePair(const QString &keyFolder);
    static KeyPair makeKeyPair(const QString &keyFolder);

    QString m_keyFolder;
    mutable QByteArray m_publicKey;
    mutable QByteArray m_privateKey;
    // The pair is still to be checked, and the work checking it.
    mutable bool m_pairPending = false;
    mutable bool m_pairStarted = false;
    mutable QFuture<KeyPair> m_pairWork;
};

} // namespace VelmoApp
