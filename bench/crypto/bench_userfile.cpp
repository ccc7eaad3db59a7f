// Writes and reads back an encrypted user file of about 4 KB of JSON and compares the
// read against decrypting with the key parsed again for every piece on one thread.
#include "applicationsettings.h"
#include "crypto/crypter.h"
#include "crypto/keystore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

QJsonObject realisticUser()
{
    // Three JWT-sized tokens and the preferences: what the login keeps in its file.
    auto token = [](int length, char seed) {
        QByteArray t;
        for (int i = 0; i < length; ++i)
            t += char('A' + (seed + i * 7) % 26);
        return QString::fromLatin1(t.left(length / 3) + '.' + t.mid(length / 3, length / 3) + '.' + t.mid(2 * length / 3));
    };
    QJsonObject user{{QStringLiteral("token"), token(1400, 1)},
                     {QStringLiteral("refreshToken"), token(900, 2)},
                     {QStringLiteral("usertoken"), token(1500, 3)},
                     {QStringLiteral("expires"), QStringLiteral("2026-12-15T10:00:00Z")},
                     {QStringLiteral("previousSortRole"), 2},
                     {QStringLiteral("previousSortOrder"), 0},
                     {QStringLiteral("showDemos"), true}};
    return user;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QJsonObject decryptParsingPerPiece(const QJsonArray &array, const QByteArray &privateKey)
{
    VelmoApp::Crypter crypter; // no loadPrivateKey(): every piece parses the PEM key again
    crypter.setPrivateKey(privateKey);
    QString text;
    for (const QJsonValue &value : array)
        text += QString::fromLatin1(crypter.decrypt(QByteArray::fromBase64(value.toString().toLatin1())));
    return QJsonDocument::fromJson(QByteArray::fromBase64(text.toLatin1())).object();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("velmo_bench"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("autologin.dat"));

    VelmoApp::KeyStore::instance(); // key generation is not part of the measurement
    const QJsonObject user = realisticUser();
    const int jsonSize = QJsonDocument(user).toJson(QJsonDocument::Compact).size();
    const int runs = 15;

    QVector<double> write, read, baseline;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        if (!ApplicationSettings::writeJsonFile(path, user, true))
            return 1;
        write << t.nsecsElapsed() / 1e6;

        t.restart();
        const QJsonObject back = ApplicationSettings::readJsonObjectFile(path, true);
        read << t.nsecsElapsed() / 1e6;
        if (back != user)
            return 2;

        // Baseline: the same file read, decrypted on one thread with the key parsed per piece.
        t.restart();
        const QJsonArray array = QJsonDocument::fromJson(
            QByteArray::fromHex([&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }())).array();
        const QJsonObject again = decryptParsingPerPiece(array, VelmoApp::KeyStore::instance()->privateKey());
        baseline << t.nsecsElapsed() / 1e6;
        if (again != user)
            return 3;
    }

    const QJsonArray pieces = QJsonDocument::fromJson(
        QByteArray::fromHex([&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }())).array();
    std::printf("user file: %d bytes of JSON, %d pieces, %d runs (median)\n", jsonSize, int(pieces.size()), runs);
    std::printf("write (encrypt + atomic write):   %7.1f ms\n", median(write));
    std::printf("read  (read + decrypt, ours):     %7.1f ms\n", median(read));
    std::printf("read  baseline (key per piece):   %7.1f ms\n", median(baseline));
    std::printf("ratio baseline / ours (read):     %7.2fx\n", median(baseline) / median(read));
    return 0;
}
