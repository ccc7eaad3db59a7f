#pragma once

#include "filedownload.h"

namespace VelmoApp {

struct AdditionalInfo;

// One package download: streams the archive into the cache folder and mirrors its
// progress into the package record.
class DownloadRequest : public SimpleNet::FileDownload
{
    Q_OBJECT
public:
    DownloadRequest(QNetworkAccessManager *network, AdditionalInfo *package, const QString &zipPath,
                    const QByteArray &tokenText, QObject *parent);

    AdditionalInfo *package() const { return m_package; }

    // The archive path of a package: the cache folder and the file name of its URL.
    static QString zipPath(const AdditionalInfo *package);
    // Free bytes on the volume of the data folder (for the log).
    static qint64 freeDataBytes();

public slots:
    bool request() override;

protected slots:
    void onDownloadProgress(qint64 received, qint64 total) override;
    void setFinished() override;
    void setFailed() override;
    void setAborted() override;

private:
    void endProgress(int progress);

    AdditionalInfo *m_package;
};

} // namespace VelmoApp
