/*
 * Sets up the requests to the catalogue and rights server and the process-wide limits they share.
 * Each constructor configures method, flags, cookies and reply handling, applies the current
 * limits, and registers with the global handler last, once every setting is in place. The two
 * per-product requests build their URL only when request() is called, from an explicit server or
 * else the application settings. ProductRequest rewrites its URL while the request is prepared, so
 * its size and page apply at send time.
 */
#include "cataloguerequests.h"

#include "applicationsettings.h"
#include "logging.h"

#include <QUrlQuery>

namespace VelmoApp {

namespace {

// Query keys shared by the holdings request and the paged product request.
const QString sizeKey = QStringLiteral("size");
const QString pageKey = QStringLiteral("page");

// Process-wide values read by apply(), so a change reaches only requests constructed afterwards.
int s_timeLimit = CatalogueLimits::defaultTimeLimit;
qint64 s_maxResponseSize = CatalogueLimits::defaultMaxResponseSize;

} // namespace

// --- CatalogueLimits --------------------------------------------------------------------

int CatalogueLimits::timeLimit()
{
    return s_timeLimit;
}

qint64 CatalogueLimits::maxResponseSize()
{
    return s_maxResponseSize;
}

void CatalogueLimits::set(int timeLimitMs, qint64 maxResponseBytes)
{
    // Example: set(0, 5000) keeps a 5000-byte limit on the answer but restores the time limit to 2
    // * 60 * 1000 = 120000 ms.
    s_timeLimit = timeLimitMs > 0 ? timeLimitMs : defaultTimeLimit;
    s_maxResponseSize = maxResponseBytes > 0 ? maxResponseBytes : defaultMaxResponseSize;
}

void CatalogueLimits::apply(SimpleNet::Request *request)
{
    request->setTimeLimit(s_timeLimit);
    request->setMaxResponseSize(s_maxResponseSize);
}

// --- HoldingsRequest ------------------------------------------------------------------

HoldingsRequest::HoldingsRequest(QObject *parent, const QUrl &baseUrl, const QString &path,
                                 QNetworkAccessManager *network)
    : SimpleNet::JSONRequest(network, parent)
{
    setName(QStringLiteral("HoldingsRequest"));
    setType(Get);
    setFlags(NoFlags);
    setCookies(false);
    setKeepResponse(true);
    setResponseRequired(false);
    // The given path replaces the base URL's path, and the new query replaces any query the base
    // URL had, leaving only size=1000.
    QUrl url = baseUrl;
    url.setPath(path);
    QUrlQuery query;
    query.addQueryItem(sizeKey, QStringLiteral("1000"));
    url.setQuery(query);
    setUrl(url);
    CatalogueLimits::apply(this);
    registerWithGlobalHandler();
}

// --- ProductRequest -------------------------------------------------------------------

ProductRequest::ProductRequest(QObject *parent)
    : SimpleNet::JSONRequest(nullptr, parent)
{
    setName(QStringLiteral("MultipleProductsRequest"));
    setType(Post);
    // Before registering: the catalogue is public and must not get the user's token.
    setFlags(DontGlobalHandle);
    setContentType(QStringLiteral("application/json"));
    setCookies(true);
    setKeepResponse(true);
    setResponseRequired(true);
    CatalogueLimits::apply(this);
    registerWithGlobalHandler();
}

void ProductRequest::setSize(int size)
{
    if (m_size == size)
        return;
    m_size = size;
    emit sizeChanged();
}

void ProductRequest::setPage(int page)
{
    if (m_page == page)
        return;
    m_page = page;
    emit pageChanged();
}

QUrl ProductRequest::pagedUrl(const QUrl &url) const
{
    // Example: with size 1000 and page 2, a URL ending in ?size=10&q=x&page=5 becomes
    // ?q=x&size=1000&page=2; every earlier size and page item is removed, duplicates included.
    QUrl paged = url;
    QUrlQuery query(url);
    query.removeAllQueryItems(sizeKey);
    query.removeAllQueryItems(pageKey);
    query.addQueryItem(sizeKey, QString::number(m_size));
    query.addQueryItem(pageKey, QString::number(m_page));
    paged.setQuery(query);
    return paged;
}

bool ProductRequest::prepareRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest)
{
    // Paging is applied here rather than in setUrl, so setSize or setPage calls made after the URL
    // was set still take effect on the next send.
    return SimpleNet::JSONRequest::prepareRequest(pagedUrl(url), contentType, networkRequest);
}

// --- per-product requests ---------------------------------------------------------------

ProductNumberRequest::ProductNumberRequest(const QString &name, QObject *parent)
    : SimpleNet::JSONRequest(nullptr, parent)
    , m_requestName(name)
{
    setName(name);
    setType(Get);
    setFlags(NoFlags);
    setContentType(QStringLiteral("application/json"));
    setCookies(false);
    setKeepResponse(true);
    setResponseRequired(false);
    CatalogueLimits::apply(this);
    registerWithGlobalHandler();
}

void ProductNumberRequest::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    emit labelChanged();
}

void ProductNumberRequest::setProductNumber(const QString &productNumber)
{
    if (m_productNumber == productNumber)
        return;
    m_productNumber = productNumber;
    emit productNumberChanged();
}

void ProductNumberRequest::setServer(const QUrl &baseUrl, const QString &path)
{
    m_baseUrl = baseUrl;
    m_path = path;
    m_serverSet = true;
}

bool ProductNumberRequest::request()
{
    setName(m_requestName);
    setFlags(NoFlags);

    QUrl url;
    QString path;
    // An explicit server wins; without one and without a settings instance, the URL stays empty
    // apart from its path and query.
    if (m_serverSet) {
        url = m_baseUrl;
        path = m_path;
    } else if (ApplicationSettings *settings = ApplicationSettings::instance()) {
        url = settings->ssoUrl();
        path = settings->holdingsUrl().path();
    }
    // Built by hand so that every value is percent-encoded, "+" and "&" included.
    const QString query = QStringLiteral("size=1000&produktnummer=%1")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_productNumber)));
    // Example: the product number A+B&C gives the query size=1000&produktnummer=A%2BB%26C.
    url.setPath(path);
    url.setQuery(query, QUrl::StrictMode);
    setUrl(url);
    return SimpleNet::JSONRequest::request();
}

ServiceRequest::ServiceRequest(QObject *parent)
    : ProductNumberRequest(QStringLiteral("ServiceRequest"), parent)
{
}

void ServiceRequest::setFailed()
{
    // Logs the name, label, status code with its message, and the error text before the base class
    // marks the request failed.
    qCCritical(lcProducts).noquote() << name() << label() << "failed with:" << statusCode()
                                     << statusCodeErrorMessage(statusCode()) << errorMessage();
    ProductNumberRequest::setFailed();
}

DownloadUrlRefreshRequest::DownloadUrlRefreshRequest(QObject *parent)
    : ProductNumberRequest(QStringLiteral("DownloadUrlRefreshRequest"), parent)
{
}

} // namespace VelmoApp
