#pragma once

#include <QDateTime>
#include <QNetworkDiskCache>

namespace VelmoApp {

// The QML engine's disk cache. Entries never expire on their own: content fetched once
// must stay available offline, so an entry without expiry date gets one 15 years ahead.
class NetworkDiskCache : public QNetworkDiskCache
{
    Q_OBJECT
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QNetworkCacheMetaData metaData(const QUrl &url) override;
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;

    static QDateTime farExpiry();
};

} // namespace VelmoApp
