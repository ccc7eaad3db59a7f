#include "productrequestinterceptor.h"

#include "applicationsettings.h"
#include "runtimelogging.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace VelmoApp {

namespace {

// Enough for every file of a large product; past it the log starts over.
constexpr int maxLoggedAddresses = 4096;

bool isPlainLocalFile(const QUrl &url)
{
    // A host would make it a network share.
    return url.isLocalFile() && url.host().isEmpty();
}

} // namespace

ProductRequestInterceptor::ProductRequestInterceptor(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

void ProductRequestInterceptor::addProduct(const QString &duaId)
{
    if (duaId.isEmpty())
        return;
    // Every file request asks for the folders: resolve each once, not per request.
    OpenProduct &product = m_products[duaId];
    if (product.pages++ == 0)
        product.folder = resolvedPath(ApplicationSettings::duaPath(duaId));
}

void ProductRequestInterceptor::removeProduct(const QString &duaId)
{
    auto it = m_products.find(duaId);
    if (it != m_products.end() && --it->pages <= 0)
        m_products.erase(it);
}

QString ProductRequestInterceptor::resolvedPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString existing = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QStringList rest;
    while (true) {
        const QFileInfo info(existing);
        if (info.exists() || info.isSymLink()) {
            // A dangling link resolves to nothing, so nothing can be loaded through it.
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty())
                return QString();
            if (rest.isEmpty())
                return canonical;
            return (canonical == QLatin1String("/") ? QString() : canonical) + QLatin1Char('/')
                + rest.join(QLatin1Char('/'));
        }
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || existing == QLatin1String("/"))
            return QString();
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

QString ProductRequestInterceptor::productFolderOf(const QString &resolved) const
{
    if (resolved.isEmpty())
        return QString();
    for (const OpenProduct &product : m_products) {
        const QString &folder = product.folder;
        if (folder.isEmpty())
            continue;
        if (resolved == folder || resolved.startsWith(folder + QLatin1Char('/')))
            return folder;
    }
    return QString();
}

bool ProductRequestInterceptor::allows(const QUrl &url, const QUrl &firstParty, bool mainFrame) const
{
    if (!isPlainLocalFile(url))
        return false;
    const QString folder = productFolderOf(resolvedPath(url.toLocalFile()));
    if (folder.isEmpty())
        return false;
    // The document that asks decides which product's files it may have.
    if (isPlainLocalFile(firstParty))
        return productFolderOf(resolvedPath(firstParty.toLocalFile())) == folder;
    // Only the page itself opens a product's document without a product document behind
    // it (its first load, or the way back to the product); web content cannot load files.
    return mainFrame;
}

void ProductRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    if (url.scheme() != QLatin1String("file"))
        return;
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    if (allows(url, info.firstPartyUrl(), mainFrame))
        return;
    info.block(true);
    logBlocked(url);
}

void ProductRequestInterceptor::logBlocked(const QUrl &url)
{
    const QString address = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (m_logged.contains(address))
        return;
    if (m_logged.size() >= maxLoggedAddresses)
        m_logged.clear();
    m_logged.insert(address);
    qCWarning(lcRuntime) << "ProductRequestInterceptor blocked" << address;
}

} // namespace VelmoApp
