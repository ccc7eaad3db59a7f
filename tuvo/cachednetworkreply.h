#pragma once

#include <QNetworkReply>

namespace Tuvo {
namespace MobileComponents {

// Serves one disk cache entry as a finished reply: the cached body, no headers.
class CachedNetworkReply : public QNetworkReply
{
    Q_OBJECT
public:
    CachedNetworkReply(QObject *parent, const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                       QIODevice *device);
    ~CachedNetworkReply() override;

    void abort() override;
    bool isSequential() const override;
    qint64 pos() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    QIODevice *m_device = nullptr;
};

} // namespace MobileComponents
} // namespace Tuvo
