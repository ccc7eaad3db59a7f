#pragma once

#include "jsonrequest.h"

#include <QUrl>

namespace VelmoApp {

// The calls to the catalogue and rights server. None of them reads its reply: the
// owner takes json() after done() and hands it on.

// Catalogue answers are small. Besides the stall limit every catalogue request has a
// limit on its whole run and on the size of its answer, so a server that trickles bytes
// or sends without end can neither hold a server pass open for ever nor fill the memory.
class CatalogueLimits
{
public:
    static constexpr int defaultTimeLimit = 2 * 60 * 1000;
    static constexpr qint64 defaultMaxResponseSize = 16 * 1024 * 1024;

    static int timeLimit();
    static qint64 maxResponseSize();
    // For requests made from now on; tests shorten them. Values <= 0 restore the defaults.
    static void set(int timeLimitMs, qint64 maxResponseBytes);
    static void apply(SimpleNet::Request *request);
};

// The products the user holds. Carries the user's token (global handler).
class HoldingsRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT

public:
    // url: the server's base URL; path: the holdings path that replaces its path.
    HoldingsRequest(QObject *parent, const QUrl &baseUrl, const QString &path, QNetworkAccessManager *network);
};

// Catalogue data of many products at once. Public: it never carries a token.
class ProductRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
    Q_PROPERTY(int size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)

public:
    explicit ProductRequest(QObject *parent = nullptr);

    int size() const { return m_size; }
    void setSize(int size);
    int page() const { return m_page; }
    void setPage(int page);

    // The URL actually sent: any "size" and "page" of the given one replaced by ours.
    QUrl pagedUrl(const QUrl &url) const;

signals:
    void sizeChanged();
    void pageChanged();

public slots:
    bool prepareRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest) override;

private:
    int m_size = 1000;
    int m_page = 1;
};

// Shared part of the two per-product requests: the query by product number on the
// holdings path.
class ProductNumberRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString productNumber READ productNumber WRITE setProductNumber NOTIFY productNumberChanged)

public:
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString productNumber() const { return m_productNumber; }
    void setProductNumber(const QString &productNumber);

    // The base URL and holdings path are taken from the application settings unless
    // set here (tests, tools).
    void setServer(const QUrl &baseUrl, const QString &path);

    using SimpleNet::JSONRequest::request;

signals:
    void labelChanged();
    void productNumberChanged();

public slots:
    bool request() override;

protected:
    ProductNumberRequest(const QString &name, QObject *parent);

private:
    QString m_requestName;
    QString m_label;
    QString m_productNumber;
    QUrl m_baseUrl;
    QString m_path;
    bool m_serverSet = false;
};

// The services and packages of one product.
class ServiceRequest : public ProductNumberRequest
{
    Q_OBJECT

public:
    explicit ServiceRequest(QObject *parent = nullptr);

protected slots:
    void setFailed() override;
};

// The current download addresses of one product's packages, fetched before a download.
class DownloadUrlRefreshRequest : public ProductNumberRequest
{
    Q_OBJECT

public:
    explicit DownloadUrlRefreshRequest(QObject *parent = nullptr);
};

} // namespace VelmoApp
