/*
 * Presents a cache device as a QNetworkReply that is already complete. The constructor opens the
 * device. On success it opens the reply itself unbuffered and posts finished; on failure it sets
 * an error and posts the error signals, then finished. Reads, seeks and size queries go to the
 * device, which the reply owns and deletes.
 */
#include "cachednetworkreply.h"

#include "tuvologging.h"

namespace Tuvo {
namespace MobileComponents {

CachedNetworkReply::CachedNetworkReply(QObject *parent, const QNetworkRequest &request,
                                       QNetworkAccessManager::Operation operation, QIODevice *device)
    : QNetworkReply(parent)
    , m_device(device)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    qRegisterMetaType<QNetworkReply::NetworkError>();

    if (m_device && m_device->open(QIODevice::ReadOnly)) {
        // Unbuffered: every read and seek goes straight to the cache device.
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Posted rather than emitted, so a caller that connects after construction still sees
        // finished.
        QMetaObject::invokeMethod(this, [this] {
            setFinished(true);
            emit finished();
        }, Qt::QueuedConnection);
        return;
    }
    qCWarning(lcNetwork) << "Failed to open cache device for" << request.url();
    setError(QNetworkReply::UnknownNetworkError, QStringLiteral("Failed to open cache device"));
    // Queued calls run in posting order, so errorOccurred and the deprecated error signal both
    // arrive before finished.
    QMetaObject::invokeMethod(this, [this] {
        emit errorOccurred(QNetworkReply::UnknownNetworkError);
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        emit error(QNetworkReply::UnknownNetworkError);
        QT_WARNING_POP
    }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, [this] {
        setFinished(true);
        emit finished();
    }, Qt::QueuedConnection);
}

CachedNetworkReply::~CachedNetworkReply()
{
    delete m_device;
}

void CachedNetworkReply::abort()
{
    // Only warns; the reply still finishes as posted.
    qCWarning(lcNetwork) << "You cannot abort a cached network reply" << url();
}

bool CachedNetworkReply::isSequential() const
{
    return m_device ? m_device->isSequential() : true;
}

qint64 CachedNetworkReply::pos() const
{
    return m_device ? m_device->pos() : 0;
}

bool CachedNetworkReply::seek(qint64 pos)
{
    if (!m_device || !m_device->seek(pos))
        return false;
    // The base seek runs only after the device has moved, which keeps the reply's own position in
    // step.
    return QNetworkReply::seek(pos);
}

bool CachedNetworkReply::atEnd() const
{
    return !m_device || m_device->atEnd();
}

bool CachedNetworkReply::reset()
{
    return m_device && m_device->reset() && QNetworkReply::seek(0);
}

qint64 CachedNetworkReply::bytesAvailable() const
{
    return m_device ? m_device->bytesAvailable() : 0;
}

qint64 CachedNetworkReply::readData(char *data, qint64 maxSize)
{
    if (!m_device || !m_device->isOpen())
        return -1;
    return m_device->read(data, maxSize);
}

} // namespace MobileComponents
} // namespace Tuvo
