#include "downloadrequest.h"

#include "applicationsettings.h"
#include "installlogging.h"
#include "products/additionalinfo.h"

#include <QStandardPaths>
#include <QStorageInfo>

namespace VelmoApp {

DownloadRequest::DownloadRequest(QNetworkAccessManager *network, AdditionalInfo *package, const QString &zipPath,
                                 const QByteArray &tokenText, QObject *parent)
    : SimpleNet::FileDownload(network, parent)
    , m_package(package)
{
    setUrl(package->url);
    setName(QStringLiteral("DownloadRequest"));
    setRequired(true);
    setKeepResponse(true);
    setCookies(false);
    setUpdateProgress(true);
    setWriteOnReceive(true);
    setContentType(QStringLiteral("application/json"));
    setDestination(zipPath);
    if (auto *settings = ApplicationSettings::instance()) {
        setUseragent(settings->userAgent());
        const QString domain = settings->getApi(QStringLiteral("cookieDomain"));
        if (!domain.isEmpty())
            setHeader(QByteArray(".") + domain.toUtf8(), tokenText);
    }
    // The content server wants the user's access token like every other call.
    registerWithGlobalHandler();
}

QString DownloadRequest::zipPath(const AdditionalInfo *package)
{
    if (!package) {
        qCWarning(lcInstall) << "Invalid Package!";
        return QString();
    }
    return ApplicationSettings::cachePath(package->url.fileName(QUrl::FullyDecoded));
}

qint64 DownloadRequest::freeDataBytes()
{
    return QStorageInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).bytesAvailable();
}

bool DownloadRequest::request()
{
    qCInfo(lcInstall) << "Started:" << freeDataBytes();
    m_package->downloadProgress = 1;
    m_package->downloading = true;
    setProgress(1);
    return FileDownload::request();
}

void DownloadRequest::onDownloadProgress(qint64 received, qint64 total)
{
    FileDownload::onDownloadProgress(received, total);
    // Without a known total the bar stays at 0 until the end.
    m_package->downloadProgress = (total > 0 && received <= total) ? progress() : 0;
}

void DownloadRequest::endProgress(int value)
{
    m_package->downloadProgress = value;
    m_package->downloading = false;
    if (progress() == value)
        emit progressChanged(value);
    else
        setProgress(value);
}

void DownloadRequest::setFinished()
{
    qCInfo(lcInstall) << "Finished:" << freeDataBytes();
    endProgress(100);
    FileDownload::setFinished();
}

void DownloadRequest::setFailed()
{
    endProgress(0);
    FileDownload::setFailed();
}

void DownloadRequest::setAborted()
{
    endProgress(0);
    FileDownload::setAborted();
}

} // namespace VelmoApp
