/*
 * Routes a request's reply through the OAuth client while active and through the plain factory
 * otherwise; the client is watched so its destruction clears it.
 */
#include "oauthreplyfactory.h"

#include "request.h"

#include <QAbstractOAuth2>

namespace SimpleNet {

OAuthReplyFactory::OAuthReplyFactory(QObject* parent)
    : ReplyFactory(parent)
{
}

void OAuthReplyFactory::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    onActiveChanged();
    emit activeChanged();
}

void OAuthReplyFactory::setAuth(QAbstractOAuth2* auth)
{
    if (m_auth == auth)
        return;
    // Drops the watch on the previous client so its later destruction cannot clear the new one.
    disconnect(m_authDestroyed);
    m_auth = auth;
    if (auth)
        m_authDestroyed = connect(auth, &QObject::destroyed, this, [this] { setAuth(nullptr); });
    onAuthChanged();
    emit authChanged();
}

QNetworkReply* OAuthReplyFactory::createReply(Request* request, const QNetworkRequest& networkRequest,
                                              const QByteArray& data)
{
    if (!m_active)
        return ReplyFactory::createReply(request, networkRequest, data);
    // While active, a missing client gives no reply, which Request::send() treats as a failed
    // start.
    if (!m_auth || !request)
        return nullptr;
    // Only the address and the body reach the client; it sets its own headers.
    switch (request->type()) {
    case Request::Get:
        return m_auth->get(networkRequest.url());
    case Request::Post:
        return m_auth->post(networkRequest.url(), data);
    // HEAD and any other type get no reply through the client.
    default:
        return nullptr;
    }
}

} // namespace SimpleNet
