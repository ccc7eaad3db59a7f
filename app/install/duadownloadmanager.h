#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QTimer;

namespace VelmoApp {

struct AdditionalInfo;
class DownloadOwner;
class DownloadRequest;

// Downloads the packages of one product into the cache folder, unpacks each finished
// archive into the product folder on the thread pool and reports failures through the
// error handler. Any number of packages may download at once; the work on the product
// folder (extractions and the removal) runs one job at a time, in order, and never at
// the same time as a job of another manager on the same folder.
//
// Every archive belongs to the download that writes it and then to its extraction
// (claims in PackageCache); it is deleted when the last of them lets go, unless a
// record beside it keeps it for a download that continues later. A whole archive is
// kept (its record says so) until its package is installed: an unpacking stopped by the
// end of the program, a sign-out or the disk is tried again from it, without a download;
// only an archive whose content fails a check goes.
//
// A download that breaks off (dropped connection, stall, 5xx, network lost) keeps its
// partial archive and goes on with another run from where it stopped: after growing
// pauses while the network is there, once more when a lost network comes back, with a
// new address when the signed one expired. Only when these are used up does the user
// see the error; the partial archive stays for the next try and the package counts as
// paused.
class DuaDownloadManager : public QObject
{
    Q_OBJECT
public:
    // parent: the product object; owner: the same object seen through what the manager
    // needs of it.
    DuaDownloadManager(QObject *parent, DownloadOwner *owner, QNetworkAccessManager *network,
                       const QString &tokenText);
    ~DuaDownloadManager() override;

    int sourceId() const { return m_sourceId; }
    int lastZipError() const { return m_lastZipError; }
    int activeCount() const { return m_active.size(); }
    // Whether the package is downloading, or waiting for or in its extraction.
    bool isBusyWith(const AdditionalInfo *package) const;
    // Nothing downloads, unpacks, waits or removes.
    bool isIdle() const;

    // Starts the package's download, or continues its partial archive.
    void download(AdditionalInfo *package);
    // The user cancels: downloads end without an error, their partial archives go.
    void abortDownloads();
    void failDownloads();
    // Downloads end and hold no connection; their partial archives stay and the
    // packages count as paused. download() continues them.
    void pauseDownloads();
    // The partial archive of a package that does not download goes (a paused download
    // cancelled).
    void discardPartial(AdditionalInfo *package);
    // The owner's answer to DownloadOwner::renewAddress().
    void addressRenewed(AdditionalInfo *package, bool renewed);
    // What the network status says. A download broken off while the network was gone
    // tries once more when it is back.
    void setOnline(bool online);
    // Deletes the product folder once the folder job that runs has ended: extractions
    // that wait are dropped and the running one is stopped; extractions of downloads
    // that finish later wait until the folder is gone. Ends with folderRemoved().
    void removeFolder();
    // Sign-out or the end of the program: downloads end without an error, waiting
    // extractions are dropped and the running one stops (its staging folder goes); a
    // removal still takes the folder out of sight but leaves the deleting to the next
    // start. The manager is idle soon after. Partial archives stay for the next start
    // (Keep) or go with the user who signs out (Discard).
    enum class Partials { Keep, Discard };
    void cancelAll(Partials partials);

    // The share of a package's partial archive in the cache, in percent; -1 when there
    // is none that a download could continue.
    static int partialProgress(const QString &dienstId, const AdditionalInfo *package);
    // Whether the cache holds the package's whole archive (of its current version):
    // download() then unpacks it without a network request.
    static bool hasWholeArchive(const QString &dienstId, const AdditionalInfo *package);

    // The pauses before the automatic runs of a download that broke off, in order, for
    // runs that brought nothing new; and the pause after a run that did.
    static void setRetryPauses(const QList<int> &pausesMs, int afterProgressMs);
    // After how long without a byte a download counts as stalled (AdditionalInfo::stalled).
    static void setStallNotice(int milliseconds);
    // Sees each archive as it goes to the extraction (tests compare it with the server's).
    using ArchiveInspector = std::function<void(const AdditionalInfo *package, const QString &zipPath)>;
    static void setArchiveInspector(ArchiveInspector inspector);

signals:
    void progressChanged();
    void finished();
    void failed();
    void error(int source, int error, int code);
    void folderRemoved(bool removed);
    void idle();

private:
    struct FolderJob
    {
        AdditionalInfo *package = nullptr; // null: remove the folder
        QString zipPath;
    };

    // One package's download, from download() until it is extracted, given up, paused
    // or cancelled: one run (a DownloadRequest) at a time, and the waits between them.
    struct Transfer
    {
        enum class Wait { None, Pause, Network, Address };
        DownloadRequest *request = nullptr; // the run going on; null between runs
        QTimer *timer = nullptr;            // the pause before the next run
        QTimer *quiet = nullptr;            // runs while no bytes come; then: stalled
        Wait waiting = Wait::None;
        int fruitlessRuns = 0;              // runs in a row that added nothing
        qint64 held = 0;                    // most of the archive held so far
        int lastStatus = 0;
        QString lastMessage;
        QString lastFileError;
        bool networkRetryUsed = false;
        bool addressRenewed = false;
        bool startedAgain = false;
    };
    enum class End { Cancel, Fail, Pause, StopKeeping, StopDiscarding };
    enum class Keep { Partial, Nothing };

    void startRun(AdditionalInfo *package);
    // Ends the package's entry in `active`: its timers go, it no longer counts as stalled.
    Transfer takeTransfer(AdditionalInfo *package);
    void setStalled(AdditionalInfo *package, bool stalled);
    void waitAndRetry(AdditionalInfo *package, int pauseMs);
    void onRetryDue(AdditionalInfo *package);
    void giveUp(AdditionalInfo *package, Keep keep, int status, bool forSpace);
    // The package's flags and progress once its download no longer runs.
    void settle(AdditionalInfo *package, Keep keep);
    QString archiveOf(const AdditionalInfo *package) const;
    void startExtraction(DownloadRequest *request);
    void queueExtraction(AdditionalInfo *package, const QString &zipPath);
    // A job's archive after its unpacking stopped: kept for the next try (the package
    // counts as paused), or discarded (its content is bad, or it is installed).
    void keepArchive(const FolderJob &job);
    void discardArchive(const FolderJob &job);
    // Deletes the version an update set aside, in the background.
    void removePrevious(const QString &productFolder);
    void runNextJob();
    void runExtraction(FolderJob job);
    void runRemoval();
    void onRemoved(bool removed);
    void onExtracted(FolderJob job, int code, bool cancelled);
    void installed(const FolderJob &job);
    void endJob();
    void dropJob(const FolderJob &job);
    void stopExtractions();
    void onRequestFailed(DownloadRequest *request);
    void onRequestDone(DownloadRequest *request);
    void onError(int source, int error, int code);
    void endActiveDownloads(End how);
    void endHeldRequest(DownloadRequest *request);
    // The request lets go of its archive (once); the file goes when nobody holds it.
    void releaseArchive(DownloadRequest *request);
    static void releaseFile(const QString &zipPath);
    bool isActive(const DownloadRequest *request) const;
    bool hasWaitingJob(const AdditionalInfo *package) const;
    void refreshOwnerFlags();
    void announceIfIdle();
    QString dienstId() const;
    QString folder() const;

    DownloadOwner *m_owner;
    QPointer<QNetworkAccessManager> m_network;
    QString m_tokenText;
    QHash<AdditionalInfo *, Transfer> m_active;
    // Requests that still hold their archive.
    QSet<DownloadRequest *> m_holding;
    // Requests the user cancelled: an abort before the first answer ends as a failure
    // of the request, but a cancel must not show an error.
    QSet<const DownloadRequest *> m_cancelled;
    // Requests whose failure was handled (failDownloads() and the request's own outcome
    // would otherwise report it twice). Each download has its own request object, kept
    // as a child until the manager goes, so the entries are never reused.
    QSet<const DownloadRequest *> m_failureHandled;
    // Folder jobs waiting behind the running one.
    QList<FolderJob> m_jobs;
    bool m_running = false;
    // The folder is held by a job of another manager (a product object of a user who
    // signed out, still winding down): the next job waits for it.
    bool m_waitingForFolder = false;
    FolderJob m_current;
    // The product folder the running job holds (ProductFolders).
    QString m_claimedFolder;
    // Read by the running job on the pool; set to stop it.
    std::shared_ptr<std::atomic_bool> m_cancelCurrent;
    // After cancelAll(): removals only take the folder out of sight.
    bool m_stopping = false;
    // Deletions of versions that updates replaced, each with its stop flag.
    QList<std::shared_ptr<std::atomic_bool>> m_cleanups;
    bool m_online = true;
    int m_lastZipError = -1;
    int m_sourceId;
};

} // namespace VelmoApp
