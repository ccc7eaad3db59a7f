#pragma once

#include "networkaccessmanagerfactory.h"

namespace VelmoApp {

// The library's factory with the application's never-expiring disk cache.
class NetworkAccessManagerFactory : public Tuvo::MobileComponents::NetworkAccessManagerFactory
{
public:
    using Tuvo::MobileComponents::NetworkAccessManagerFactory::NetworkAccessManagerFactory;

    QAbstractNetworkCache *createCache(QObject *parent) override;
};

} // namespace VelmoApp
