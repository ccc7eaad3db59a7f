#pragma once

#include "oautherrorhandler.h"

#include <QHash>
#include <QPointer>

#include <QAbstractOAuth2>
class QTimer;

namespace VelmoApp {

// Holds requests refused with 401, refreshes the access token once for all of them and
// sends them again. A refresh that brings no token in time ends the held requests.
class OAuthPermissionErrorHandler : public SimpleNet::OAuthErrorHandler
{
    Q_OBJECT

public:
    explicit OAuthPermissionErrorHandler(QAbstractOAuth2* client, QObject* parent = nullptr);

    static constexpr int refreshTimeoutMs = 10000;

    bool refreshing() const { return m_refreshing; }
    int pendingCount() const { return m_pending.size(); }
    // For tests: a shorter wait for the new token.
    void setRefreshTimeout(int milliseconds) { m_refreshTimeoutMs = milliseconds; }

signals:
    void doRefresh();

public slots:
    // The refresh brought no token (refused, failed, timed out): end the held requests now.
    void refreshFailed();
    SimpleNet::RequestErrorHandler::HandlerResult handle(SimpleNet::Request* request, bool failRequested,
                                                         bool abortRequested) override;
    bool queueRequest(SimpleNet::Request* request) override;

protected slots:
    virtual void startRefresh();
    virtual void replayRequests();
    virtual void onRefreshTimeout();
    virtual void onTokenChanged();

private:
    void forget(SimpleNet::Request* request);

    bool m_refreshing = false;
    QTimer* m_refreshTimer = nullptr;
    QPointer<QAbstractOAuth2> m_client;
    QHash<SimpleNet::Request*, bool> m_pending;
    int m_refreshTimeoutMs = refreshTimeoutMs;
};

} // namespace VelmoApp
