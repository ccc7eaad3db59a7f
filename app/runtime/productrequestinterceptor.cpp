/*
 * Blocks product pages from reaching file addresses, and from reaching hosts on this machine or
 * the local network, unless the host matches a configured publisher by security, host and port.
 * interceptRequest asks allows, which combines the scheme check in hasNetworkHost, the name and
 * subnet checks in isLocalNetworkHost, and the list that setPublisherHosts fills. Each blocked
 * address is logged once through a set that starts over at its limit.
 */
#include "productrequestinterceptor.h"

#include "runtimelogging.h"

#include <QHostAddress>
#include <QPair>

namespace VelmoApp {

namespace {

// Enough for every address of a large product; past it the log starts over.
constexpr int maxLoggedAddresses = 4096;

bool hasNetworkHost(const QUrl &url)
{
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ws"),
                                     QStringLiteral("wss"), QStringLiteral("ftp")};
    // Schemes outside this list, such as data or blob, carry no network host here, so allows lets
    // them through.
    return schemes.contains(url.scheme());
}

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    if (scheme == QLatin1String("ftp"))
        return 21;
    // Plain http, ws and any other scheme fall back to 80.
    return 80;
}

} // namespace

ProductRequestInterceptor::ProductRequestInterceptor(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

void ProductRequestInterceptor::setPublisherHosts(const QList<QUrl> &hosts)
{
    m_publisherHosts.clear();
    for (const QUrl &host : hosts) {
        // Entries that are invalid or have no host are dropped, so they can never match a request.
        if (host.isValid() && !host.host().isEmpty())
            m_publisherHosts << host;
    }
}

bool ProductRequestInterceptor::isLocalNetworkHost(const QString &host)
{
    const QString name = host.toLower();
    if (name.isEmpty())
        return false;
    // Names are checked before any address parsing: "printer.local" counts as local without a
    // lookup.
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))
        || name.endsWith(QLatin1String(".local")) || name.endsWith(QLatin1String(".local.")))
        return true;
    QHostAddress address;
    // Only address literals are parsed here and no name is looked up, so an ordinary name such as
    // "example.org" is not local.
    if (!address.setAddress(name))
        return false;
    // An IPv6 form of an IPv4 address is that address.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        address = QHostAddress(v4);
    static const QList<QPair<QHostAddress, int>> local{
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("::1/128")),
        QHostAddress::parseSubnet(QStringLiteral("::/128")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
    };
    for (const auto &subnet : local) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}

bool ProductRequestInterceptor::isPublisherHost(const QUrl &url) const
{
    const bool secure = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss");
    for (const QUrl &publisher : m_publisherHosts) {
        const bool publisherSecure = publisher.scheme() == QLatin1String("https");
        if (secure == publisherSecure && publisher.host().compare(url.host(), Qt::CaseInsensitive) == 0
            && publisher.port(defaultPort(publisher.scheme())) == url.port(defaultPort(url.scheme())))
            return true;
    }
    return false;
}

bool ProductRequestInterceptor::allows(const QUrl &url) const
{
    if (url.scheme() == QLatin1String("file"))
        return false;
    // A host that is not local passes, whatever the publisher list holds.
    if (hasNetworkHost(url) && isLocalNetworkHost(url.host()))
        return isPublisherHost(url);
    return true;
}

void ProductRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    if (allows(url))
        return;
    info.block(true);
    logBlocked(url);
}

void ProductRequestInterceptor::logBlocked(const QUrl &url)
{
    const QString address = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
    if (m_logged.contains(address))
        return;
    // Once the set holds 4096 addresses, it is emptied and repeats are logged again.
    if (m_logged.size() >= maxLoggedAddresses)
        m_logged.clear();
    m_logged.insert(address);
    qCWarning(lcRuntime) << "ProductRequestInterceptor blocked" << address;
}

} // namespace VelmoApp
