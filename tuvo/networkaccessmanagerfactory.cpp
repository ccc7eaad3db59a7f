/*
 * Builds, for the QML engine, network managers of type PipeliningNetworkAccessManager that carry a
 * cache made by createCache(). When that cache is a QNetworkDiskCache, create() points it at
 * cacheFolder() and applies the size limit the factory holds. Each manager gets its own cache
 * object, but every disk cache set up here uses the same folder.
 */
#include "networkaccessmanagerfactory.h"

#include "pipeliningnetworkaccessmanager.h"

#include <QNetworkDiskCache>
#include <QStandardPaths>

namespace Tuvo {
namespace MobileComponents {

NetworkAccessManagerFactory::NetworkAccessManagerFactory(qint64 maximumCacheSize)
    : m_maximumCacheSize(maximumCacheSize)
{
}

NetworkAccessManagerFactory::~NetworkAccessManagerFactory() = default;

QString NetworkAccessManagerFactory::cacheFolder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    // With no app data location the result is "/cache", because arg() substitutes an empty string
    // for %1.
    return QStringLiteral("%1/cache").arg(locations.isEmpty() ? QString() : locations.first());
}

// Called by the engine, possibly from its loader threads; touches no shared state.
QNetworkAccessManager *NetworkAccessManagerFactory::create(QObject *parent)
{
    auto *manager = new PipeliningNetworkAccessManager(parent);
    // setCache() makes the manager own the cache, so the cache is deleted with it.
    QAbstractNetworkCache *cache = createCache(manager);
    // Only a disk cache gets the folder and the limit. A createCache() override that returns
    // another cache type is installed as it is, and a null one leaves the manager without a cache.
    if (auto *diskCache = qobject_cast<QNetworkDiskCache *>(cache)) {
        diskCache->setCacheDirectory(cacheFolder());
        diskCache->setMaximumCacheSize(m_maximumCacheSize);
    }
    if (cache)
        manager->setCache(cache);
    return manager;
}

QAbstractNetworkCache *NetworkAccessManagerFactory::createCache(QObject *parent)
{
    return new QNetworkDiskCache(parent);
}

} // namespace MobileComponents
} // namespace Tuvo
