#include "downloadrequest.h"

#include "applicationsettings.h"
#include "diskspace.h"
#include "installlogging.h"
#include "products/additionalinfo.h"

#include <QFileInfo>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QStorageInfo>

namespace VelmoApp {

namespace {

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

DownloadRequest::DownloadRequest(QNetworkAccessManager *network, AdditionalInfo *package, const QString &zipPath,
                                 const QByteArray &tokenText, QObject *parent)
    : SimpleNet::FileDownload(network, parent)
    , m_package(package)
    , m_origin(package->url)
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
        if (!domain.isEmpty()) {
            m_cookieHeader = QByteArray(".") + domain.toUtf8();
            setHeader(m_cookieHeader, tokenText);
        }
    }
    // The content server wants the user's access token like every other call.
    registerWithGlobalHandler();
}

qint64 DownloadRequest::freeDataBytes()
{
    return QStorageInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).bytesAvailable();
}

QUrl DownloadRequest::loggable(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

bool DownloadRequest::mayCarryCredentials(const QUrl &url) const
{
    if (!ApplicationSettings::isTrustedTransport(url) || !ApplicationSettings::isTrustedTransport(m_origin))
        return false;
    return url.host().compare(m_origin.host(), Qt::CaseInsensitive) == 0 && effectivePort(url) == effectivePort(m_origin);
}

bool DownloadRequest::request()
{
    if (m_cancelled)
        return false;
    m_origin = url();
    m_hops = 0;
    qCInfo(lcInstall) << "Started:" << freeDataBytes();
    m_package->downloadProgress = 1;
    m_package->downloading = true;
    setProgress(1);
    return FileDownload::request();
}

bool DownloadRequest::prepareRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest)
{
    if (!FileDownload::prepareRequest(url, contentType, networkRequest))
        return false;
    // Every hop is decided here, see followRedirect().
    networkRequest->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!mayCarryCredentials(url)) {
        networkRequest->setRawHeader("Authorization", QByteArray());
        if (!m_cookieHeader.isEmpty())
            networkRequest->setRawHeader(m_cookieHeader, QByteArray());
    }
    return true;
}

void DownloadRequest::onReplyChanged()
{
    FileDownload::onReplyChanged();
    if (QNetworkReply *current = reply())
        connect(current, &QNetworkReply::metaDataChanged, this, &DownloadRequest::checkAnnouncedSize,
                Qt::UniqueConnection);
}

void DownloadRequest::checkAnnouncedSize()
{
    QNetworkReply *current = reply();
    if (!current || sender() != current)
        return;
    const int status = current->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool known = false;
    const qint64 size = current->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (status < 200 || status >= 300 || !known || DiskSpace::fits(QFileInfo(destination()).absolutePath(), size))
        return;
    qCWarning(lcInstall) << "DownloadRequest refuses an archive of" << size << "bytes: the disk is too full";
    setCustomError(NoSpaceError);
    setRequestError(CustomError);
    fail();
}

bool DownloadRequest::failedForSpace() const
{
    if (customError() == NoSpaceError)
        return true;
    const bool fileError = customError() >= DataNotSaved && customError() <= CouldNotCloseFile;
    return fileError && DiskSpace::isLow(QFileInfo(destination()).absolutePath());
}

void DownloadRequest::onReplyFinished()
{
    if (reply() && sender() == reply() && followRedirect())
        return;
    FileDownload::onReplyFinished();
}

bool DownloadRequest::followRedirect()
{
    QNetworkReply *current = reply();
    const int status = current->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return false;
    const QUrl location = current->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const QUrl target = current->url().resolved(location);
    if (!location.isValid() || (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http"))
        || m_hops >= maxRedirects || !network()) {
        qCWarning(lcInstall) << "DownloadRequest does not follow the redirect to" << loggable(target);
        return false;
    }
    ++m_hops;
    qCInfo(lcInstall) << "DownloadRequest follows a redirect to" << loggable(target);
    QNetworkRequest next;
    if (!prepareRequest(target, QString(), &next))
        return false;
    // The manager itself, never a reply factory: the hop carries only what prepareRequest() left.
    QNetworkReply *followed = network()->get(next);
    if (!followed)
        return false;
    setReply(followed);
    return true;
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
    if (statusCode() < 200 || statusCode() >= 300) {
        // A redirect that was not followed, or another answer that is no archive.
        setRequestError(NetworkOrStatusCode);
        setFailed();
        return;
    }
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
