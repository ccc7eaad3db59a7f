// Prepares a home folder for VelmoLernen as the program leaves it after a day's work: the
// user's key pair, the encrypted user file with a stored user, the offline shelf store
// with N products, the download status file that agrees with it, each product's user file
// and an (empty) folder for each installed product, all written with the program's own
// functions. (A store that disagrees with the status file or the folders is what a crash
// leaves; the program would repair and rewrite all of it at every start.) HOME (and no
// XDG_* folders) must point at the folder to prepare. Usage: bench_startup_prepare <products>
#include "applicationsettings.h"
#include "install/downloadstatusfile.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "startup.h"

#include "benchshelf.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace VelmoApp;

namespace {

QString base64url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An identity token as the identity server issues it (the signature is not checked offline).
QString identityToken(const QString &subject)
{
    const QJsonObject claims{{QStringLiteral("sub"), subject},
                             {QStringLiteral("email"), QStringLiteral("lehrerin@schule.example")},
                             {QStringLiteral("name"), QStringLiteral("Erika Muster")},
                             {QStringLiteral("realm_access"),
                              QJsonObject{{QStringLiteral("roles"), QJsonArray{QStringLiteral("lehrer")}}}}};
    return base64url(R"({"alg":"RS256","typ":"JWT"})") + QLatin1Char('.')
        + base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QStringLiteral(".c2lnbmF0dXJl");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    const int count = argc == 2 ? QString::fromLocal8Bit(argv[1]).toInt(&ok) : 0;
    if (!ok || count < 1) {
        std::fprintf(stderr, "usage: bench_startup_prepare <products>\n");
        return 2;
    }
    setApplicationIdentity();
    ApplicationSettings::prepareStorage();

    // The user of the benchmarks' shelf.
    const QString user = QStringLiteral("bench-user");
    const QJsonObject stored{{QStringLiteral("token"), QStringLiteral("bench-access")},
                             {QStringLiteral("refreshtoken"), QStringLiteral("bench-refresh")},
                             {QStringLiteral("usertoken"), identityToken(user)}};
    const QString userFile = ApplicationSettings::dataPath(QStringLiteral("autologin.dat"));
    if (!ApplicationSettings::writeJsonFile(userFile, stored, true)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(userFile));
        return 1;
    }

    const QString store = DuaManager::storePath(user);
    QDir().mkpath(QFileInfo(store).path());
    const QJsonArray products = BenchShelf::generateShelf(count);
    const QByteArray shelf = QJsonDocument(products).toJson(QJsonDocument::Compact);
    if (!ApplicationSettings::writeDataFile(store, shelf)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(store));
        return 1;
    }
    DownloadStatusFile::Table statuses;
    for (const QJsonValue &value : products) {
        const QJsonObject entry = value.toObject();
        const int status = entry.value(QStringLiteral("status")).toInt();
        const QString id = entry.value(QStringLiteral("dienst_id")).toString();
        // An installed product has its folder.
        if (status != 0 && !QDir().mkpath(ApplicationSettings::duaPath(id))) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(ApplicationSettings::duaPath(id)));
            return 1;
        }
        if (status != 0)
            statuses.insert(id, status);
        DuaData product;
        product.setUser(user, QString());
        product.setHoldingInfo(entry);
        if (!product.saveUserInfo()) {
            std::fprintf(stderr, "cannot write the user file of %s\n", qPrintable(product.dienstId()));
            return 1;
        }
    }
    if (!DownloadStatusFile::write(DuaData::statusFilePath(), statuses)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(DuaData::statusFilePath()));
        return 1;
    }
    return 0;
}
