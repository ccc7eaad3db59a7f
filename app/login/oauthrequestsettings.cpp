/*
 * Adds the OAuth client's current access token as a bearer Authorization header to a request, then
 * hands the request on to the next settings in the chain.
 */
#include "oauthrequestsettings.h"

#include "request.h"

#include <QAbstractOAuth2>
#include <QNetworkRequest>

namespace VelmoApp {

OAuthRequestSettings::OAuthRequestSettings(QAbstractOAuth2* auth, QObject* parent)
    : SimpleNet::RequestSettings(parent)
{
    setAuth(auth);
}

void OAuthRequestSettings::setAuth(QAbstractOAuth2* auth)
{
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit authChanged();
    setReady(auth != nullptr);
}

bool OAuthRequestSettings::apply(SimpleNet::Request* request, QNetworkRequest* networkRequest,
                                 SimpleNet::RequestSettings* caller)
{
    if (!ready() || !m_auth || !request || !networkRequest)
        return false;
    // Only the first settings in a chain, the one with no caller, runs the request's own settings,
    // so they run once per send.
    if (!caller && !request->applySettings(networkRequest))
        return false;
    const QString token = m_auth->token();
    // With an empty token no header is added and the request still goes on.
    if (!token.isEmpty())
        networkRequest->setRawHeader("Authorization", QStringLiteral("Bearer %1").arg(token).toUtf8());
    // Written into the network request by the request's own settings from the next run on.
    request->setUseragent(m_auth->userAgent());
    if (RequestSettings* following = next())
        return following->apply(request, networkRequest, this);
    return true;
}

} // namespace VelmoApp
