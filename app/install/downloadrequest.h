#pragma once

#include "filedownload.h"
#include "resumerecord.h"

namespace VelmoApp {

struct AdditionalInfo;

// One package download: streams the archive into the cache folder and mirrors its
// progress into the package record.
//
// The package address comes from a server reply, so the user's credentials (the access
// token and the cookie-domain header) go only to the host of that address, and only
// over https (plain http on loopback only). Redirects are followed here, one hop at a
// time, so that a hop to another host goes without them.
//
// A partial archive is continued with "Range" and "If-Range": a 206 whose range and
// validator fit is appended, a 200 (no range support, or the package changed) starts
// the file again. The first answer's validator and size go into a record beside the
// archive (ResumeRecord) before its first byte is written. A run that fails or is
// aborted leaves the package's progress and flags to the manager: the download may go
// on from there with another run.
class DownloadRequest : public SimpleNet::FileDownload
{
    Q_OBJECT
public:
    DownloadRequest(QNetworkAccessManager *network, AdditionalInfo *package, const QString &zipPath,
                    const QByteArray &tokenText, QObject *parent);

    AdditionalInfo *package() const { return m_package; }

    // Continues the archive at the destination, whose first `offset` bytes came from the
    // answer that `record` describes. Before request().
    void continueFrom(qint64 offset, const ResumeRecord &record);

    // Failure code (customError) of an archive that would not fit on the disk beside
    // the reserve.
    static constexpr int NoSpaceError = SimpleNet::FileDownload::CustomFileDownloadError;
    // Failure code of a 206 that does not continue the archive (another range, size or
    // validator): the archive must start again.
    static constexpr int RangeMismatchError = SimpleNet::FileDownload::CustomFileDownloadError + 1;
    // Whether the run failed for want of disk space: refused before writing, or a write
    // that failed while the disk was into its reserve.
    bool failedForSpace() const;
    // A 416 whose Content-Range names as the whole size just the bytes the archive held:
    // there is nothing more to send, the archive is whole.
    bool holdsAll() const;

    // Free bytes on the volume of the data folder (for the log).
    static qint64 freeDataBytes();
    // An address for the log: without its query, which holds the signature.
    static QUrl loggable(const QUrl &url);

    // The user gave up on this download: it is never sent again, not even when a
    // token refresh would replay it.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

    static constexpr int maxRedirects = 5;

signals:
    // Bytes of the archive came in.
    void bytesArrived();

public slots:
    bool request() override;
    bool prepareRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest) override;

protected slots:
    void onReplyChanged() override;
    void onReplyFinished() override;
    void onDownloadProgress(qint64 received, qint64 total) override;
    void setFinished() override;

private:
    void endProgress(int progress);
    // The answer's headers: refuses what would not fit on the disk, decides whether the
    // body continues the archive or starts it, and records the answer for a later run.
    void onAnswer();
    bool continuesArchive(QNetworkReply *answer) const;
    void recordAnswer(QNetworkReply *answer, qint64 length);
    void refuse(int customError);
    bool followRedirect();
    bool mayCarryCredentials(const QUrl &url) const;

    AdditionalInfo *m_package;
    QByteArray m_cookieHeader;
    QUrl m_origin;
    int m_hops = 0;
    bool m_cancelled = false;
    qint64 m_offset = 0;
    ResumeRecord m_record;
    // Body bytes of the current reply so far.
    qint64 m_replyBytes = 0;
    // The whole size a 416 named ("bytes */N"); -1: none.
    qint64 m_unsatisfiedSize = -1;
};

} // namespace VelmoApp
