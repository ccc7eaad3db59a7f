/*
 * Gives every cache entry that lacks an expiry date one 15 years ahead, both when the entry is
 * stored and when its metadata is read.
 */
#include "networkdiskcache.h"

namespace VelmoApp {

QDateTime NetworkDiskCache::farExpiry()
{
    return QDateTime::currentDateTimeUtc().addYears(15);
}

QNetworkCacheMetaData NetworkDiskCache::metaData(const QUrl &url)
{
    QNetworkCacheMetaData data = QNetworkDiskCache::metaData(url);
    if (data.isValid() && !data.expirationDate().isValid()) {
        data.setExpirationDate(farExpiry());
        // Stores the new date so that later reads find it already set.
        updateMetaData(data);
    }
    return data;
}

QIODevice *NetworkDiskCache::prepare(const QNetworkCacheMetaData &metaData)
{
    if (metaData.isValid() && !metaData.expirationDate().isValid()) {
        QNetworkCacheMetaData copy(metaData);
        copy.setExpirationDate(farExpiry());
        return QNetworkDiskCache::prepare(copy);
    }
    return QNetworkDiskCache::prepare(metaData);
}

} // namespace VelmoApp
