#pragma once

#include <QQmlNetworkAccessManagerFactory>

class QAbstractNetworkCache;

namespace Tuvo {
namespace MobileComponents {

// Gives the QML engine pipelining managers that share one disk cache folder.
class NetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory
{
public:
    explicit NetworkAccessManagerFactory(qint64 maximumCacheSize = 0);
    ~NetworkAccessManagerFactory() override;

    QNetworkAccessManager *create(QObject *parent) override;
    virtual QAbstractNetworkCache *createCache(QObject *parent);

    qint64 maximumCacheSize() const { return m_maximumCacheSize; }
    void setMaximumCacheSize(qint64 bytes) { m_maximumCacheSize = bytes; }

    // "<first app data folder>/cache"; empty base when the system names none.
    static QString cacheFolder();

private:
    qint64 m_maximumCacheSize = 0;
};

} // namespace MobileComponents
} // namespace Tuvo
