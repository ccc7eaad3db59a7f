#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class QNetworkAccessManager;

namespace VelmoApp {

struct AdditionalInfo;
class DownloadOwner;
class DownloadRequest;

// Downloads the packages of one product into the cache folder, unpacks each finished
// archive into the product folder on the thread pool and reports failures through the
// error handler. Any number of packages may download at once.
class DuaDownloadManager : public QObject
{
    Q_OBJECT
public:
    // parent: the product object; owner: the same object seen through what the manager
    // needs of it.
    DuaDownloadManager(QObject *parent, DownloadOwner *owner, QNetworkAccessManager *network,
                       const QString &tokenText);

    int sourceId() const { return m_sourceId; }
    int lastZipError() const { return m_lastZipError; }
    int activeCount() const { return m_active.size(); }

    void download(AdditionalInfo *package);
    void abortDownloads();
    void failDownloads();

signals:
    void progressChanged();
    void finished();
    void failed();
    void error(int source, int error, int code);

private:
    void startExtraction(AdditionalInfo *package);
    void onExtracted(AdditionalInfo *package, bool ok, const QString &zipPath);
    void onRequestFailed(DownloadRequest *request);
    void onRequestDone(DownloadRequest *request);
    void onError(int source, int error, int code);
    void endActiveDownloads(bool fail);
    void refreshOwnerFlags();
    static void removeZip(const QString &zipPath);

    DownloadOwner *m_owner;
    QPointer<QNetworkAccessManager> m_network;
    QString m_tokenText;
    QHash<AdditionalInfo *, DownloadRequest *> m_active;
    // Requests the user cancelled: an abort before the first answer ends as a failure
    // of the request, but a cancel must not show an error.
    QSet<DownloadRequest *> m_cancelled;
    // Requests whose failure was handled (failDownloads() and the request's own outcome
    // would otherwise report it twice). Each download has its own request object, kept
    // as a child until the manager goes, so the entries are never reused.
    QSet<DownloadRequest *> m_failureHandled;
    int m_lastZipError = -1;
    int m_sourceId;
};

} // namespace VelmoApp
