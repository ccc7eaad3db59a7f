/*
 * Supplies a NetworkDiskCache, parented to the given object, as the cache.
 */
#include "networkfactory.h"

#include "networkdiskcache.h"

namespace VelmoApp {

QAbstractNetworkCache *NetworkAccessManagerFactory::createCache(QObject *parent)
{
    return new NetworkDiskCache(parent);
}

} // namespace VelmoApp
