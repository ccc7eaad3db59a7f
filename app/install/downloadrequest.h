#pragma once

#include "filedownload.h"

namespace VelmoApp {

struct AdditionalInfo;

// One package download: streams the archive into the cache folder and mirrors its
// progress into the package record.
//
// The package address comes from a server reply, so the user's credentials (the access
// token and the cookie-domain header) go only to the host of that address, and only
// over https (plain http on loopback only). Redirects are followed here, one hop at a
// time, so that a hop to another host goes without them.
class DownloadRequest : public SimpleNet::FileDownload
{
    Q_OBJECT
public:
    DownloadRequest(QNetworkAccessManager *network, AdditionalInfo *package, const QString &zipPath,
                    const QByteArray &tokenText, QObject *parent);

    AdditionalInfo *package() const { return m_package; }

    // Failure code (customError) of an archive that would not fit on the disk beside
    // the reserve.
    static constexpr int NoSpaceError = SimpleNet::FileDownload::CustomFileDownloadError;
    // Whether the run failed for want of disk space: refused before writing, or a write
    // that failed while the disk was into its reserve.
    bool failedForSpace() const;

    // Free bytes on the volume of the data folder (for the log).
    static qint64 freeDataBytes();
    // An address for the log: without its query, which holds the signature.
    static QUrl loggable(const QUrl &url);

    // The user gave up on this download: it is never sent again, not even when a
    // token refresh would replay it.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

    static constexpr int maxRedirects = 5;

public slots:
    bool request() override;
    bool prepareRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest) override;

protected slots:
    void onReplyChanged() override;
    void onReplyFinished() override;
    void onDownloadProgress(qint64 received, qint64 total) override;
    void setFinished() override;
    void setFailed() override;
    void setAborted() override;

private:
    void endProgress(int progress);
    // An announced archive that would not fit is refused before its first byte is written.
    void checkAnnouncedSize();
    bool followRedirect();
    bool mayCarryCredentials(const QUrl &url) const;

    AdditionalInfo *m_package;
    QByteArray m_cookieHeader;
    QUrl m_origin;
    int m_hops = 0;
    bool m_cancelled = false;
};

} // namespace VelmoApp
