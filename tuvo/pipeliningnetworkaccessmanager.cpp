#include "pipeliningnetworkaccessmanager.h"

#include "cachednetworkreply.h"
#include "tuvologging.h"

#include <QAbstractNetworkCache>
#include <QNetworkReply>

namespace Tuvo {
namespace MobileComponents {

QNetworkReply *PipeliningNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                             QIODevice *outgoingData)
{
    QNetworkRequest copy(request);
    if (!copy.attribute(QNetworkRequest::HttpPipeliningAllowedAttribute).isValid())
        copy.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    // The older switch on purpose: a caller's own choice in either attribute is kept,
    // and Qt gives FollowRedirectsAttribute precedence over the policy default.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (!copy.attribute(QNetworkRequest::FollowRedirectsAttribute).isValid()
        && !copy.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid())
        copy.setAttribute(QNetworkRequest::FollowRedirectsAttribute, true);
    QT_WARNING_POP

    // Qt before 5.15 answered with a QDisabledNetworkReply when the network was not
    // accessible; 5.15 no longer does, so ask the same question before sending.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const bool notAccessible = networkAccessible() == QNetworkAccessManager::NotAccessible;
    QT_WARNING_POP
    if (notAccessible && canServeFromCache(op, copy)) {
        if (QIODevice *device = cache()->data(copy.url()))
            return new CachedNetworkReply(this, copy, op, device);
    }

    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, copy, outgoingData);

    if (qstrcmp(reply->metaObject()->className(), "QDisabledNetworkReply") == 0 && canServeFromCache(op, copy)) {
        if (QIODevice *device = cache()->data(copy.url())) {
            reply->deleteLater();
            return new CachedNetworkReply(this, copy, op, device);
        }
    }
    if (copy.url().scheme() == QLatin1String("http"))
        qCWarning(lcNetwork) << "Serving HTTP request" << copy.url().adjusted(QUrl::RemoveQuery);
    return reply;
}

bool PipeliningNetworkAccessManager::canServeFromCache(Operation op, const QNetworkRequest &request) const
{
    // Only reads: a POST (or PUT, DELETE) answered from the cache would look like a
    // success that never reached the server.
    if (op != GetOperation && op != HeadOperation)
        return false;
    QAbstractNetworkCache *networkCache = cache();
    if (!networkCache)
        return false;
    const auto control = static_cast<QNetworkRequest::CacheLoadControl>(
        request.attribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork).toInt());
    if (control == QNetworkRequest::AlwaysNetwork)
        return false;
    if (request.hasRawHeader("Range"))
        return false;
    const QNetworkCacheMetaData metaData = networkCache->metaData(request.url());
    return metaData.isValid() && metaData.saveToDisk();
}

} // namespace MobileComponents
} // namespace Tuvo
