/*
 * Builds a request's reply on the request's own network access manager, by its type. get() is
 * createReply() with an empty body, so a subclass overriding createReply() also covers get().
 */
#include "replyfactory.h"

#include "request.h"

#include <QNetworkAccessManager>

namespace SimpleNet {

ReplyFactory::ReplyFactory(QObject* parent)
    : QObject(parent)
{
}

QNetworkReply* ReplyFactory::createReply(Request* request, const QNetworkRequest& networkRequest,
                                         const QByteArray& data)
{
    // No request or no manager gives no reply; there is no fallback.
    if (!request)
        return nullptr;
    QNetworkAccessManager* network = request->network();
    if (!network)
        return nullptr;
    switch (request->type()) {
    case Request::Get:
        return network->get(networkRequest);
    case Request::Post:
        return network->post(networkRequest, data);
    default:
        // The factory knows no HEAD: such a request gets no reply.
        return nullptr;
    }
}

QNetworkReply* ReplyFactory::get(Request* request, const QNetworkRequest& networkRequest)
{
    return createReply(request, networkRequest, QByteArray());
}

} // namespace SimpleNet
