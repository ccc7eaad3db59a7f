/*
 * Fetches one package archive over HTTP into a local file and keeps the package record's progress
 * and downloading flag in step. request() takes the origin from the current address, resets the
 * hop count and seeds progress from the bytes already held. prepareRequest() shapes every outgoing
 * request, each redirect hop included: it adds a byte range when continuing and blanks the
 * credentials for any host but the origin. When each reply's headers arrive, onAnswer() checks
 * disk space and range fit, opens the file and records the answer. onReplyFinished() follows
 * redirects by hand, and setFinished() ends at 100 only for a complete 2xx body; continueFrom()
 * comes before request().
 */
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
    // Without the settings instance, no user agent or cookie-domain header is set and
    // m_cookieHeader stays empty, so prepareRequest() has nothing of it to blank.
    if (auto *settings = ApplicationSettings::instance()) {
        setUseragent(settings->userAgent());
        const QString domain = settings->getApi(QStringLiteral("cookieDomain"));
        if (!domain.isEmpty()) {
            // The name is kept so that prepareRequest() can blank this header on hops to other
            // hosts.
            m_cookieHeader = QByteArray(".") + domain.toUtf8();
            setHeader(m_cookieHeader, tokenText);
        }
    }
    // The content server wants the user's access token like every other call.
    registerWithGlobalHandler();
}

qint64 DownloadRequest::freeDataBytes()
{
    // Measured on the app's local data folder, which need not be the destination's volume; it is
    // used in log lines only.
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

void DownloadRequest::continueFrom(qint64 offset, const ResumeRecord &record)
{
    // An offset is kept only with a record that can be continued, else the run starts at byte 0.
    // The record is kept either way for percentOf() and the 206 checks.
    m_offset = offset > 0 && record.canContinue() ? offset : 0;
    m_record = record;
}

bool DownloadRequest::request()
{
    if (m_cancelled)
        return false;
    // Read at each send, so credentials follow this run's address, and each run gets the full
    // number of hops.
    m_origin = url();
    m_hops = 0;
    qCInfo(lcInstall) << "Started:" << freeDataBytes();
    if (m_offset > 0)
        qCInfo(lcInstall) << "DownloadRequest continues the archive at" << m_offset << "of" << m_record.size << "bytes";
    // The bar goes on from where the archive stopped.
    const int start = qMax(1, m_record.percentOf(m_offset));
    // qMax keeps it at 1 or more, so a fresh start shows as under way.
    m_package->downloadProgress = start;
    m_package->downloading = true;
    setProgress(start);
    return FileDownload::request();
}

bool DownloadRequest::prepareRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest)
{
    if (!FileDownload::prepareRequest(url, contentType, networkRequest))
        return false;
    // Every hop is decided here, see followRedirect().
    networkRequest->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The archive as it lies on the server: ranges count its bytes, not those of an
    // encoding of it.
    networkRequest->setRawHeader("Accept-Encoding", "identity");
    // A request continued at offset 5000 asks for "bytes=5000-". If-Range makes a server whose
    // archive changed send all of it as a 200 instead of a range.
    if (m_offset > 0) {
        networkRequest->setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + '-');
        networkRequest->setRawHeader("If-Range", m_record.validator());
    }
    // Runs after the base class has prepared the request: for other hosts or untrusted transports,
    // the Authorization and cookie-domain headers are overwritten with empty values.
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
    // Each new reply, the first or a redirect hop, counts its bytes from 0 again. UniqueConnection
    // keeps one reply from being connected twice.
    m_replyBytes = 0;
    if (QNetworkReply *current = reply())
        connect(current, &QNetworkReply::metaDataChanged, this, &DownloadRequest::onAnswer, Qt::UniqueConnection);
}

void DownloadRequest::refuse(int code)
{
    // The manager reads the code back through customError(), as with NoSpaceError or
    // RangeMismatchError.
    setCustomError(code);
    setRequestError(CustomError);
    fail();
}

void DownloadRequest::onAnswer()
{
    QNetworkReply *current = reply();
    // Headers of a reply already replaced by a redirect hop are ignored.
    if (!current || sender() != current)
        return;
    const int status = current->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 416) {
        // "bytes */<size>": the range asked for starts at or beyond the end.
        const QByteArray range = current->rawHeader("Content-Range").trimmed();
        bool ok = false;
        const qint64 size = range.startsWith("bytes */") ? range.mid(8).toLongLong(&ok) : -1;
        m_unsatisfiedSize = ok ? size : -1;
    }
    // A redirect or an error: no body for the archive, decided when it ends.
    if (status < 200 || status >= 300)
        return;
    bool known = false;
    const qint64 length = current->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // Only a known length is checked; for a 206 it counts the bytes still to come, not the whole
    // archive.
    if (known && !DiskSpace::fits(QFileInfo(destination()).absolutePath(), length)) {
        qCWarning(lcInstall) << "DownloadRequest refuses an archive of" << length << "bytes: the disk is too full";
        refuse(NoSpaceError);
        return;
    }
    if (status == 206) {
        if (!continuesArchive(current)) {
            qCWarning(lcInstall) << "DownloadRequest cannot continue the archive at" << m_offset << "with"
                                 << current->rawHeader("Content-Range") << current->rawHeader("ETag");
            refuse(RangeMismatchError);
            return;
        }
        // The body is written after the bytes already in the file.
        setWriteOffset(m_offset);
    } else {
        if (m_offset > 0)
            qCInfo(lcInstall) << "DownloadRequest starts the archive again: the server sent all of it";
        // The body replaces the file from its start, and onDownloadProgress() stops adding the old
        // offset.
        m_offset = 0;
    }
    // The file says what this answer makes of it before the record does, and the record
    // is there before the first byte: a crash at any point leaves the two in agreement.
    if (!openDestination()) {
        qCWarning(lcInstall) << "DownloadRequest could not open" << destination();
        refuse(CouldNotOpenFile);
        return;
    }
    // A 206 continues the record already on disk, so only a starting answer is recorded; an
    // unknown length is stored as -1.
    if (status != 206)
        recordAnswer(current, known ? length : -1);
}

bool DownloadRequest::continuesArchive(QNetworkReply *answer) const
{
    if (m_offset <= 0)
        return false;
    // "bytes <first>-<last>/<size>"
    const QByteArray range = answer->rawHeader("Content-Range").trimmed();
    if (!range.startsWith("bytes "))
        return false;
    const QList<QByteArray> parts = range.mid(6).split('/');
    const QList<QByteArray> bounds = parts.value(0).split('-');
    bool firstOk = false;
    bool lastOk = false;
    const qint64 first = bounds.value(0).toLongLong(&firstOk);
    const qint64 last = bounds.value(1).toLongLong(&lastOk);
    // With offset 5000, "bytes 5000-9999/10000" fits, while "bytes 0-9999/10000" or a missing
    // "/size" does not.
    if (parts.size() != 2 || !firstOk || !lastOk || first != m_offset || last < first)
        return false;
    bool sizeOk = false;
    const qint64 size = parts.at(1).toLongLong(&sizeOk);
    // With a known size, the range must run to the last byte of that same size; with none (size <=
    // 0), any end is accepted.
    if (m_record.size > 0 && (!sizeOk || size != m_record.size || last != size - 1))
        return false;
    // A server that ignored If-Range must still be sending the same archive.
    const QByteArray etag = answer->rawHeader("ETag");
    if (!m_record.etag.isEmpty() && !etag.isEmpty() && etag != m_record.etag)
        return false;
    const QByteArray date = answer->rawHeader("Last-Modified");
    // A validator missing on either side does not count against the answer; only two present,
    // differing values do.
    return m_record.lastModified.isEmpty() || date.isEmpty() || date == m_record.lastModified;
}

void DownloadRequest::recordAnswer(QNetworkReply *answer, qint64 length)
{
    ResumeRecord record;
    record.address = loggable(m_origin).toString();
    record.etag = answer->rawHeader("ETag");
    // HTTP allows no weak tag in If-Range, so only a strong one is kept as the validator.
    if (record.etag.startsWith("W/"))
        record.etag.clear();
    record.lastModified = answer->rawHeader("Last-Modified");
    record.size = length;
    record.package = m_package->aid;
    record.modified = modifiedKey(*m_package);
    m_record = record;
    if (!record.canContinue()) {
        // Nothing to ask for a range with: a broken download starts again.
        ResumeRecord::remove(destination());
        return;
    }
    if (!record.write(destination()))
        qCWarning(lcInstall) << "DownloadRequest could not record the download of" << destination();
}

bool DownloadRequest::holdsAll() const
{
    return statusCode() == 416 && m_offset > 0 && m_unsatisfiedSize == m_offset
        && (m_record.size <= 0 || m_record.size == m_offset);
}

bool DownloadRequest::failedForSpace() const
{
    if (customError() == NoSpaceError)
        return true;
    // Errors from DataNotSaved to CouldNotCloseFile count as space failures only while the disk is
    // low when this is asked.
    const bool fileError = customError() >= DataNotSaved && customError() <= CouldNotCloseFile;
    return fileError && DiskSpace::isLow(QFileInfo(destination()).absolutePath());
}

void DownloadRequest::onReplyFinished()
{
    // A followed hop replaces the reply, so the base finish step is skipped for the old one.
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
    // An invalid location, a scheme other than http or https, a sixth hop or no manager ends the
    // redirect here; the run then ends on its 3xx status, which setFinished() fails.
    if (!location.isValid() || (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http"))
        || m_hops >= maxRedirects || !network()) {
        qCWarning(lcInstall) << "DownloadRequest does not follow the redirect to" << loggable(target);
        return false;
    }
    ++m_hops;
    qCInfo(lcInstall) << "DownloadRequest follows a redirect to" << loggable(target);
    QNetworkRequest next;
    // The hop passes through prepareRequest() again, so range, If-Range and the credential check
    // apply to the new host against the first address.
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
    // Only new bytes of a 2xx reply count, so redirect and error bodies do not restart the
    // manager's stall timer.
    if (received > m_replyBytes) {
        m_replyBytes = received;
        const int status = reply() ? reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        if (status >= 200 && status < 300)
            emit bytesArrived();
    }
    // A continued archive counts what it held already.
    if (m_offset > 0 && total > 0) {
        // Offset 5000 with 1000 of 5000 received reports 6000 of 10000.
        received += m_offset;
        total += m_offset;
    }
    FileDownload::onDownloadProgress(received, total);
    // Without a known total the bar stays at 0 until the end.
    m_package->downloadProgress = (total > 0 && received <= total) ? progress() : 0;
}

void DownloadRequest::endProgress(int value)
{
    m_package->downloadProgress = value;
    m_package->downloading = false;
    // Listeners hear the final value either way: emitted directly when progress already holds it,
    // otherwise through setProgress().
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
    if (!isBodyComplete()) {
        // Broken off: the file download's own step fails it, the progress stays.
        FileDownload::setFinished();
        return;
    }
    qCInfo(lcInstall) << "Finished:" << freeDataBytes();
    // Only a complete 2xx body reaches 100 and clears the package's downloading flag; a run that
    // fails leaves both to the manager.
    endProgress(100);
    FileDownload::setFinished();
}

} // namespace VelmoApp
