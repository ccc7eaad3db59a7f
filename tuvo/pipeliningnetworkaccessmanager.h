#pragma once

#include <QNetworkAccessManager>

namespace Tuvo {
namespace MobileComponents {

// Pipelines and follows redirects unless the caller decided otherwise, and answers from
// the disk cache when the network is not accessible, so content fetched once stays
// available offline.
class PipeliningNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    bool canServeFromCache(Operation op, const QNetworkRequest &request) const;
};

} // namespace MobileComponents
} // namespace Tuvo
