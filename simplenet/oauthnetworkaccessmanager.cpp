/*
 * Re-emits every finished reply of this manager as requestFinished, through one connection made in
 * the constructor.
 */
#include "oauthnetworkaccessmanager.h"

namespace SimpleNet {

OAuthNetworkAccessManager::OAuthNetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
    connect(this, &QNetworkAccessManager::finished, this, &OAuthNetworkAccessManager::requestFinished);
}

} // namespace SimpleNet
