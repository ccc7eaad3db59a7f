#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace VelmoApp {

// Guards the product pages' profile: a page may load local files only from the folder of
// the product it shows, never the user file, the key, another product or anything else
// on the machine. Other schemes pass untouched.
class ProductRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit ProductRequestInterceptor(QObject *parent = nullptr);

    // Products with an open page. Counted: a pop-up page registers its product again.
    void addProduct(const QString &duaId);
    void removeProduct(const QString &duaId);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // Whether the local file at url may load for a page whose top document is
    // firstParty; mainFrame: the load replaces the top document.
    bool allows(const QUrl &url, const QUrl &firstParty, bool mainFrame) const;

    // path with "." and ".." resolved and every symbolic link of the part that exists
    // followed; the part that does not exist yet is kept as written.
    static QString resolvedPath(const QString &path);

private:
    // The resolved folder of the open product that holds the resolved path; empty if none.
    QString productFolderOf(const QString &resolved) const;
    void logBlocked(const QUrl &url);

    struct OpenProduct
    {
        int pages = 0;
        QString folder; // resolved once, when its first page opens
    };
    QHash<QString, OpenProduct> m_products;
    QSet<QString> m_logged;
};

} // namespace VelmoApp
