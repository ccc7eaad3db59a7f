#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace VelmoApp {

// Product documents are served by the program on a scheme of its own,
// "velmo-produkt://<host>/<path>", one host (and so one web origin) per product. A page
// of the product never addresses the file system: every request is resolved inside the
// one product folder that its host names.
namespace ProductScheme {

extern const QByteArray name; // "velmo-produkt"

// Makes the scheme known to the web engine. Before the application object exists.
void registerScheme();

// The host of the product duaId: "dua-<id>" for ids of lower-case letters and digits,
// "duax-<hex of the id's UTF-8>" for any other. Empty for an id no host can carry or
// that names no folder inside the products' folder ("..", a slash).
QString host(const QString &duaId);
// The product a host names; empty when it names none.
QString duaIdOfHost(const QString &host);

// The address of a file of the product (path relative to its folder).
QUrl address(const QString &duaId, const QString &path = QString());
// Whether url is an address of the product duaId (of any file in it).
bool isProductAddress(const QString &duaId, const QUrl &url);

// The file a product address stands for: its path (without query and fragment),
// percent-decoded once, inside the product's folder after ".." and symbolic links, an
// existing regular file. Empty when the address is not one of the product's or leaves its
// folder. A local file address inside the folder is accepted as well.
QString localFile(const QString &duaId, const QUrl &url);

// path with "." and ".." resolved and every symbolic link of the part that exists
// followed; the part that does not exist yet is kept as written.
QString resolvedPath(const QString &path);

} // namespace ProductScheme

// Serves the product scheme to the product pages' profiles: a file of the product that
// the address's host names, with a type from its name. A request that another origin
// started (another product, a web page) gets nothing; the program's own loads have none.
class ProductSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit ProductSchemeHandler(QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The type a file is served with, from its name.
    static QByteArray mimeType(const QString &fileName);
    // Whether a text file of that type is served with a UTF-8 byte order mark: it is
    // UTF-8 beyond ASCII and says nothing of its character set.
    static bool needsUtf8Mark(const QByteArray &type, const QByteArray &content);

private:
    // Fails the request and logs it once per address (without query and fragment).
    void refuse(QWebEngineUrlRequestJob *job, QWebEngineUrlRequestJob::Error error, const QString &why);

    QSet<QString> m_logged;
};

} // namespace VelmoApp
