#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace VelmoApp {

// The second wall of the product pages' profiles (the first is that product documents
// come from the program's own scheme, one origin per product): no file address at all,
// and nothing on this machine or the local network (loopback, link-local and private
// addresses, "localhost", ".local" names) but the configured publisher hosts. Everything
// else passes to the engine's own rules.
class ProductRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit ProductRequestInterceptor(QObject *parent = nullptr);

    // The publisher's servers (scheme, host and port count) that a product page may reach
    // even where they are on a local address.
    void setPublisherHosts(const QList<QUrl> &hosts);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // Whether a product page may load url.
    bool allows(const QUrl &url) const;

    // Whether host (a name or an address, as a URL carries it) is this machine or the
    // local network.
    static bool isLocalNetworkHost(const QString &host);

private:
    bool isPublisherHost(const QUrl &url) const;
    void logBlocked(const QUrl &url);

    QList<QUrl> m_publisherHosts;
    QSet<QString> m_logged;
};

} // namespace VelmoApp
