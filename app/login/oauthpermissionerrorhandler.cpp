#include "oauthpermissionerrorhandler.h"

#include "logging.h"
#include "request.h"

#include <QAbstractOAuth2>
#include <QOAuth2AuthorizationCodeFlow>
#include <QTimer>

namespace VelmoApp {

OAuthPermissionErrorHandler::OAuthPermissionErrorHandler(QAbstractOAuth2* client, QObject* parent)
    : SimpleNet::OAuthErrorHandler(parent)
    , m_client(client)
{
    // Queued: all 401 answers handled in one pass of the event loop share one refresh.
    connect(this, &OAuthPermissionErrorHandler::doRefresh, this, &OAuthPermissionErrorHandler::startRefresh,
            Qt::QueuedConnection);
    if (client)
        connect(client, &QAbstractOAuth::tokenChanged, this, [this](const QString& token) {
            // A cleared token (sign-out) is no answer to the refresh; the timer ends the wait.
            if (!token.isEmpty())
                onTokenChanged();
        });
    // A refused refresh brings no token: end the wait now instead of at the timeout.
    if (client)
        connect(client, &QAbstractOAuth2::error, this, &OAuthPermissionErrorHandler::refreshFailed);
    // A refresh may bring back the same token (no tokenChanged); its grant still ends the wait.
    if (auto* flow = qobject_cast<QOAuth2AuthorizationCodeFlow*>(client))
        connect(flow, &QAbstractOAuth::granted, this, &OAuthPermissionErrorHandler::onTokenChanged);
}

SimpleNet::RequestErrorHandler::HandlerResult OAuthPermissionErrorHandler::handle(SimpleNet::Request* request,
                                                                                 bool failRequested,
                                                                                 bool abortRequested)
{
    if (!request)
        return None;
    if (m_pending.value(request, false)) {
        // The repeated run counts as it is: a second 401 is not refreshed again.
        forget(request);
        return None;
    }
    return OAuthErrorHandler::handle(request, failRequested, abortRequested);
}

bool OAuthPermissionErrorHandler::queueRequest(SimpleNet::Request* request)
{
    if (!request)
        return false;
    if (!m_pending.contains(request)) {
        connect(request, &QObject::destroyed, this, [this, request] { m_pending.remove(request); });
    }
    m_pending.insert(request, false);
    if (!m_refreshing)
        emit doRefresh();
    return true;
}

void OAuthPermissionErrorHandler::forget(SimpleNet::Request* request)
{
    m_pending.remove(request);
    disconnect(request, &QObject::destroyed, this, nullptr);
}

void OAuthPermissionErrorHandler::startRefresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setSingleShot(true);
        connect(m_refreshTimer, &QTimer::timeout, this, &OAuthPermissionErrorHandler::onRefreshTimeout,
                Qt::QueuedConnection);
    }
    m_refreshTimer->setInterval(m_refreshTimeoutMs);
    if (auto* flow = qobject_cast<QOAuth2AuthorizationCodeFlow*>(m_client.data()))
        flow->refreshAccessToken();
    m_refreshTimer->start();
}

void OAuthPermissionErrorHandler::onTokenChanged()
{
    if (m_refreshTimer)
        m_refreshTimer->stop();
    if (!m_pending.isEmpty())
        replayRequests();
    m_refreshing = false;
}

void OAuthPermissionErrorHandler::refreshFailed()
{
    if (!m_refreshing)
        return;
    if (m_refreshTimer)
        m_refreshTimer->stop();
    onRefreshTimeout();
}

void OAuthPermissionErrorHandler::replayRequests()
{
    const QList<SimpleNet::Request*> requests = m_pending.keys();
    for (SimpleNet::Request* request : requests) {
        // An owner may delete other requests when one of them ends.
        if (!m_pending.contains(request))
            continue;
        if (!request) {
            qCWarning(lcLogin) << "OAuthPermissionErrorHandler request not found!";
            m_pending.remove(request);
            continue;
        }
        if (m_pending.value(request))
            continue;
        if (request->request()) {
            m_pending.insert(request, true);
        } else {
            // It will not be sent again: end it now, or its owner waits for ever.
            forget(request);
            failRequestNow(request);
        }
    }
}

void OAuthPermissionErrorHandler::onRefreshTimeout()
{
    if (!m_refreshing)
        return;
    const QList<SimpleNet::Request*> requests = m_pending.keys();
    for (SimpleNet::Request* request : requests) {
        // An owner may delete other requests when one of them ends.
        if (!m_pending.contains(request))
            continue;
        if (!request) {
            qCWarning(lcLogin) << "OAuthPermissionErrorHandler request not found!";
            m_pending.remove(request);
            continue;
        }
        if (m_pending.value(request))
            continue;
        forget(request);
        // Failed and then done(): owners and batches must not wait for ever.
        failRequestNow(request);
    }
    m_refreshing = false;
}

} // namespace VelmoApp
