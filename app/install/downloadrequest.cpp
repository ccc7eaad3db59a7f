#include "downloadrequest.h"

#include "applicationsettings.h"
#include "installlogging.h"
#include "products/additionalinfo.h"

#include <QStandardPaths>
#include <QStorageInfo>

namespace VelmoApp {

namespace {

// A server value in a file name: only harmless characters survive.
QString fileNamePart(const QString &text)
{
    QString part;
    part.reserve(text.size());
    for (const QChar c : text) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-');
        part.append(plain ? c : QLatin1Char('_'));
    }
    return part;
}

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

QString DownloadRequest::zipPath(const QString &dienstId, const AdditionalInfo *package)
{
    if (!package) {
        qCWarning(lcInstall) << "Invalid Package!";
        return QString();
    }
    const QString name = QStringLiteral("%1_%2_%3").arg(fileNamePart(dienstId), fileNamePart(package->aid),
                                                        fileNamePart(package->url.fileName(QUrl::FullyDecoded)));
    return ApplicationSettings::cachePath(name);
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
