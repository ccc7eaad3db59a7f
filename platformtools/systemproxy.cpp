/*
 * Looks up the system proxy for the configured address, records whether one is named, and switches
 * network access to the system's per-request proxy configuration. Setters emit only on change.
 * Turning autoreload on queues one reload, and m_reloadQueued stops repeated toggles from queuing
 * more before it runs.
 */
#include "systemproxy.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace PlatformTools {

SystemProxy::SystemProxy(QObject *parent)
    : QObject(parent)
{
}

void SystemProxy::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
}

void SystemProxy::setAutoreload(bool autoreload)
{
    if (m_autoreload == autoreload)
        return;
    m_autoreload = autoreload;
    emit autoreloadChanged();
    if (autoreload && !m_reloadQueued) {
        m_reloadQueued = true;
        QMetaObject::invokeMethod(this, &SystemProxy::reload, Qt::QueuedConnection);
    }
}

void SystemProxy::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SystemProxy::reload()
{
    m_reloadQueued = false;
    setBusy(true);
    const QNetworkProxyQuery query = m_url.isValid() ? QNetworkProxyQuery(m_url) : QNetworkProxyQuery();
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(query);
    // An empty result counts as no proxy, so installed becomes false.
    const QNetworkProxy proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
    // DefaultProxy counts as no proxy here, so only a concrete proxy type sets installed.
    const bool installed = proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
    // Per-request lookup keeps the system's exceptions (local addresses, no-proxy lists).
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    setBusy(false);
    if (installed != m_installed) {
        m_installed = installed;
        emit installedChanged();
    }
    emit reloaded();
}

} // namespace PlatformTools
