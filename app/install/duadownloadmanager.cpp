#include "duadownloadmanager.h"

#include "applicationsettings.h"
#include "downloadowner.h"
#include "downloadrequest.h"
#include "errorcatalogue.h"
#include "errorhandler.h"
#include "installlogging.h"
#include "packagearchive.h"
#include "packagecache.h"
#include "productfolders.h"
#include "resumerecord.h"
#include "products/additionalinfo.h"
#include "products/duadata.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFutureWatcher>
#include <QRandomGenerator>
#include <QTimer>
#include <QtConcurrent>

namespace VelmoApp {

namespace {

enum Status { NoPackage = 0, MainPackage = 1, CompletePackage = 2 };

// Before the first, second and third run after runs that added nothing. A run that
// added to the archive shows that the server and the network work: the next one goes
// on at once (if it brings nothing, the growing pauses start).
QList<int> retryPauses{2000, 10000, 30000};
int pauseAfterProgress = 0;
// How long a download may bring no bytes before the user is told.
int stallNoticeMs = 10000;
DuaDownloadManager::ArchiveInspector archiveInspector;

// Worth another run: the connection broke, stalled or was refused, or the server had
// a passing trouble. Not: the address or the package was refused, the disk, the file.
bool isPassing(const DownloadRequest *request)
{
    const int status = request->statusCode();
    if (status >= 500 || status == 408 || status == 429)
        return true;
    const bool answered = status == 0 || (status >= 200 && status < 300);
    return answered && request->networkError() != QNetworkReply::NoError
        && request->customError() < SimpleNet::FileDownload::DataNotSaved;
}

// Deletes what lies below `folder` file by file, so that `cancel` can stop it, and the
// folders last.
void removeTree(const QString &folder, const std::atomic_bool *cancel)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (cancel->load())
            return;
        QFile::remove(it.next());
    }
    QDir(folder).removeRecursively();
}

// A free name beside the product folder for the folder on its way out. It has the form
// of a staging folder, so a start finds and removes what a stopped removal left.
QString outOfSightName(const QString &productFolder)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const QString pattern = ProductFolders::stagingTemplate(productFolder);
    for (int attempt = 0; attempt < 20; ++attempt) {
        QString name = pattern;
        for (int i = name.size() - 6; i < name.size(); ++i)
            name[i] = QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
        if (!QFileInfo::exists(name))
            return name;
    }
    return QString();
}

} // namespace

DuaDownloadManager::DuaDownloadManager(QObject *parent, DownloadOwner *owner, QNetworkAccessManager *network,
                                       const QString &tokenText)
    : QObject(parent)
    , m_owner(owner)
    , m_network(network)
    , m_tokenText(tokenText)
    , m_sourceId(ErrorHandler::newSourceId())
{
    ErrorHandler::addSource(ErrorCatalogue::duaDownloadManager(m_sourceId));
    connect(this, &DuaDownloadManager::error, this, &DuaDownloadManager::onError, Qt::DirectConnection);
    // Queued: the job of another manager that lets go of the folder is still ending.
    connect(ProductFolders::instance(), &ProductFolders::released, this, [this](const QString &id) {
        if (m_waitingForFolder && id == dienstId()) {
            m_waitingForFolder = false;
            runNextJob();
        }
    }, Qt::QueuedConnection);
}

DuaDownloadManager::~DuaDownloadManager()
{
    // The owner is half gone by now: only what this object kept itself is used.
    for (DownloadRequest *request : qAsConst(m_holding))
        releaseFile(request->destination());
    for (const FolderJob &job : qAsConst(m_jobs))
        releaseFile(job.zipPath);
    if (m_running) {
        if (m_cancelCurrent)
            m_cancelCurrent->store(true);
        if (m_current.package)
            releaseFile(m_current.zipPath);
        ProductFolders::release(m_claimedFolder);
    }
}

QString DuaDownloadManager::dienstId() const
{
    return m_owner ? m_owner->dienstId() : QString();
}

QString DuaDownloadManager::folder() const
{
    return m_owner ? ApplicationSettings::duaPath(m_owner->dienstId()) : QString();
}

bool DuaDownloadManager::isActive(const DownloadRequest *request) const
{
    if (!request)
        return false;
    const auto it = m_active.constFind(request->package());
    return it != m_active.cend() && it->request == request;
}

QString DuaDownloadManager::archiveOf(const AdditionalInfo *package) const
{
    return PackageCache::archivePath(dienstId(), package->aid);
}

void DuaDownloadManager::setRetryPauses(const QList<int> &pausesMs, int afterProgressMs)
{
    retryPauses = pausesMs;
    pauseAfterProgress = afterProgressMs;
}

void DuaDownloadManager::setArchiveInspector(ArchiveInspector inspector)
{
    archiveInspector = std::move(inspector);
}

int DuaDownloadManager::partialProgress(const QString &dienstId, const AdditionalInfo *package)
{
    const QString zipPath = PackageCache::archivePath(dienstId, package->aid);
    // Most packages have no archive in the cache: then the record is not looked for.
    const QFileInfo archive(zipPath);
    if (!archive.isFile() || archive.size() <= 0)
        return -1;
    const ResumeRecord record = ResumeRecord::read(zipPath);
    if (!record.canContinue() || record.package != package->aid || record.modified != modifiedKey(*package))
        return -1;
    if (record.complete && !record.isWhole(archive.size()))
        return -1;
    return record.percentOf(archive.size());
}

bool DuaDownloadManager::hasWholeArchive(const QString &dienstId, const AdditionalInfo *package)
{
    if (partialProgress(dienstId, package) < 0)
        return false;
    const QString zipPath = PackageCache::archivePath(dienstId, package->aid);
    return ResumeRecord::read(zipPath).isWhole(QFileInfo(zipPath).size());
}

bool DuaDownloadManager::isBusyWith(const AdditionalInfo *package) const
{
    if (m_active.contains(const_cast<AdditionalInfo *>(package)))
        return true;
    // An extraction being stopped for a removal no longer counts: a new download may
    // start, its extraction waits behind the removal.
    const bool stopping = m_cancelCurrent && m_cancelCurrent->load();
    if (m_running && m_current.package == package && !stopping)
        return true;
    return hasWaitingJob(package);
}

bool DuaDownloadManager::isIdle() const
{
    return m_active.isEmpty() && !m_running && m_jobs.isEmpty() && m_cleanups.isEmpty();
}

bool DuaDownloadManager::hasWaitingJob(const AdditionalInfo *package) const
{
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [package](const FolderJob &job) { return job.package == package; });
}

void DuaDownloadManager::announceIfIdle()
{
    if (isIdle())
        emit idle();
}

void DuaDownloadManager::releaseFile(const QString &zipPath)
{
    if (zipPath.isEmpty())
        return;
    PackageCache::release(zipPath);
    // A partial archive with its record waits to be continued.
    if (!PackageCache::isClaimed(zipPath) && QFile::exists(zipPath) && !ResumeRecord::exists(zipPath))
        QFile::remove(zipPath);
}

// --- downloads -------------------------------------------------------------------------------

void DuaDownloadManager::download(AdditionalInfo *package)
{
    if (!package)
        return;
    if (isBusyWith(package)) {
        // A second click while the package is on its way changes nothing.
        qCInfo(lcInstall) << "DuaDownloadManager already installs package" << package->aid;
        return;
    }
    if (hasWholeArchive(dienstId(), package)) {
        // Downloaded before, its unpacking stopped: nothing to fetch.
        qCInfo(lcInstall) << "DuaDownloadManager unpacks the archive it holds of package" << package->aid;
        package->downloading = false;
        package->downloadProgress = 100;
        queueExtraction(package, archiveOf(package));
        refreshOwnerFlags();
        emit progressChanged();
        return;
    }
    if (package->url.isEmpty()) {
        qCWarning(lcInstall) << "Download Request invalid Url!";
        package->downloading = false;
        emit error(m_sourceId, ErrorCatalogue::DownloadUrlError, 1);
        return;
    }
    package->paused = false;
    Transfer transfer;
    transfer.held = partialProgress(dienstId(), package) >= 0 ? QFileInfo(archiveOf(package)).size() : 0;
    // Bytes that stop coming for a while are told to the user (the runs themselves wait
    // much longer before they give up, and then try again).
    transfer.quiet = new QTimer(this);
    transfer.quiet->setSingleShot(true);
    transfer.quiet->setInterval(stallNoticeMs);
    connect(transfer.quiet, &QTimer::timeout, this, [this, package] { setStalled(package, true); });
    transfer.quiet->start();
    m_active.insert(package, transfer);
    qCInfo(lcInstall) << "Download package size" << package->sizeUncompressed;
    startRun(package);
}

void DuaDownloadManager::startRun(AdditionalInfo *package)
{
    Transfer &transfer = m_active[package];
    transfer.waiting = Transfer::Wait::None;
    delete transfer.timer;
    transfer.timer = nullptr;

    const QString zipPath = archiveOf(package);
    const ResumeRecord record = ResumeRecord::read(zipPath);
    qint64 offset = 0;
    if (partialProgress(dienstId(), package) >= 0) {
        const qint64 onDisk = QFileInfo(zipPath).size();
        if (onDisk > 0 && (record.size <= 0 || onDisk <= record.size))
            offset = onDisk;
    }
    if (offset == 0) {
        // Nothing there to continue. Removed, not truncated: a request that is still
        // winding down keeps writing into its own (now nameless) file.
        ResumeRecord::remove(zipPath);
        QFile::remove(zipPath);
    }
    PackageCache::claim(zipPath);

    auto *request = new DownloadRequest(m_network, package, zipPath, m_tokenText.toUtf8(), this);
    request->continueFrom(offset, record);
    transfer.request = request;
    m_holding.insert(request);
    connect(request, &SimpleNet::Request::finished, this, [this, request] { startExtraction(request); },
            Qt::QueuedConnection);
    connect(request, &SimpleNet::Request::failed, this, [this, request] { onRequestFailed(request); },
            Qt::QueuedConnection);
    connect(request, &SimpleNet::Request::done, this, [this, request] { onRequestDone(request); },
            Qt::QueuedConnection);
    connect(request, &SimpleNet::Request::progressChanged, this, &DuaDownloadManager::progressChanged,
            Qt::QueuedConnection);
    connect(request, &DownloadRequest::bytesArrived, this, [this, request] {
        if (!isActive(request))
            return;
        AdditionalInfo *package = request->package();
        m_active[package].quiet->start();
        setStalled(package, false);
    });

    if (!request->request()) {
        qCWarning(lcInstall) << "Download Request could not be sent!";
        emit request->failed();
        // Never sent, so no done() follows: complete it after the failure reaction.
        QMetaObject::invokeMethod(this, [this, request] { onRequestDone(request); }, Qt::QueuedConnection);
    }
}

void DuaDownloadManager::abortDownloads()
{
    endActiveDownloads(End::Cancel);
}

void DuaDownloadManager::failDownloads()
{
    endActiveDownloads(End::Fail);
}

void DuaDownloadManager::pauseDownloads()
{
    endActiveDownloads(End::Pause);
}

void DuaDownloadManager::discardPartial(AdditionalInfo *package)
{
    if (!package || isBusyWith(package))
        return;
    settle(package, Keep::Nothing);
    refreshOwnerFlags();
    emit progressChanged();
}

void DuaDownloadManager::endActiveDownloads(End how)
{
    if (!m_owner) {
        qCWarning(lcInstall) << "Invalid Data!";
        return;
    }
    const auto packages = m_active.keys();
    for (AdditionalInfo *package : packages) {
        const Transfer transfer = m_active.value(package);
        DownloadRequest *request = transfer.request;
        // Whatever comes next, a token refresh must not send it again.
        if (request)
            request->cancel();
        if (how == End::Fail) {
            // Taken now, while the download is still active: the abort's own outcome
            // and done() would otherwise overtake the failure.
            if (request)
                m_failureHandled.insert(request);
            giveUp(package, Keep::Partial, request ? request->statusCode() : transfer.lastStatus, false);
            if (!request)
                continue;
            // False when nothing runs: the request waits for a new token (or its end is
            // already on its way). Nothing will report back then, so it ends here.
            const bool running = request->abort();
            emit request->failed();
            if (!running)
                endHeldRequest(request);
            continue;
        }
        takeTransfer(package);
        bool running = false;
        if (request) {
            m_cancelled.insert(request);
            // Aborted first: the file holds all that arrived when the package settles.
            running = request->abort();
        }
        const bool keep = how == End::Pause || how == End::StopKeeping;
        settle(package, keep ? Keep::Partial : Keep::Nothing);
        // A paused package offers to go on, with or without an archive to go on from.
        if (how == End::Pause)
            package->paused = true;
        if (request && !running)
            endHeldRequest(request);
    }
    refreshOwnerFlags();
    emit progressChanged();
    announceIfIdle();
}

void DuaDownloadManager::settle(AdditionalInfo *package, Keep keep)
{
    const QString zipPath = archiveOf(package);
    package->downloading = false;
    // Nothing arrived: nothing to keep.
    if (keep == Keep::Partial && partialProgress(dienstId(), package) < 0)
        keep = Keep::Nothing;
    if (keep == Keep::Nothing) {
        // The archive goes once no request holds it any more.
        ResumeRecord::remove(zipPath);
        if (!PackageCache::isClaimed(zipPath))
            QFile::remove(zipPath);
    }
    const int kept = keep == Keep::Partial ? partialProgress(dienstId(), package) : -1;
    package->paused = kept >= 0;
    package->downloadProgress = qMax(0, kept);
}

void DuaDownloadManager::endHeldRequest(DownloadRequest *request)
{
    AdditionalInfo *package = request->package();
    if (isActive(request))
        takeTransfer(package);
    releaseArchive(request);
}

void DuaDownloadManager::releaseArchive(DownloadRequest *request)
{
    if (m_holding.remove(request))
        releaseFile(request->destination());
}

void DuaDownloadManager::onRequestFailed(DownloadRequest *request)
{
    // Late news of a download that already ended here (cancelled while held) is dropped:
    // its file name may belong to a new download of the same package by now.
    if (!isActive(request) || m_failureHandled.contains(request))
        return;
    m_failureHandled.insert(request);
    AdditionalInfo *package = request->package();
    Transfer &transfer = m_active[package];
    // The run is over; its done() lets go of the archive.
    transfer.request = nullptr;
    transfer.lastStatus = request->statusCode();
    transfer.lastMessage = request->errorMessage();
    transfer.lastFileError = request->fileError();

    if (request->statusCode() == 416 && request->holdsAll()) {
        // Nothing beyond what the archive holds: it is whole (its end arrived, the
        // program stopped before it was unpacked).
        qCInfo(lcInstall) << "DuaDownloadManager holds all of package" << package->aid;
        takeTransfer(package);
        package->downloading = false;
        package->downloadProgress = 100;
        queueExtraction(package, request->destination());
        refreshOwnerFlags();
        emit progressChanged();
        return;
    }
    if (request->customError() == DownloadRequest::RangeMismatchError || request->statusCode() == 416) {
        // The partial archive does not fit the package the server has now.
        if (transfer.startedAgain) {
            giveUp(package, Keep::Nothing, request->statusCode(), false);
            return;
        }
        qCInfo(lcInstall) << "DuaDownloadManager starts package" << package->aid << "again from the beginning";
        transfer.startedAgain = true;
        ResumeRecord::remove(request->destination());
        startRun(package);
        return;
    }
    if (request->failedForSpace()) {
        giveUp(package, Keep::Nothing, request->statusCode(), true);
        return;
    }
    if (request->statusCode() == 403) {
        // The signed address expired: a new one, once, and the download goes on.
        if (!transfer.addressRenewed && m_owner) {
            transfer.addressRenewed = true;
            transfer.waiting = Transfer::Wait::Address;
            qCInfo(lcInstall) << "DuaDownloadManager asks for a new address of package" << package->aid;
            if (m_owner->renewAddress(package))
                return;
        }
        giveUp(package, Keep::Partial, 403, false);
        return;
    }
    if (!isPassing(request)) {
        giveUp(package, Keep::Nothing, request->statusCode(), false);
        return;
    }

    const qint64 held = ResumeRecord::exists(request->destination()) ? QFileInfo(request->destination()).size() : 0;
    const bool added = held > transfer.held;
    if (added) {
        transfer.held = held;
        transfer.fruitlessRuns = 0;
    }
    if (!m_online) {
        if (transfer.networkRetryUsed) {
            giveUp(package, Keep::Partial, request->statusCode(), false);
            return;
        }
        qCInfo(lcInstall) << "DuaDownloadManager waits for the network to go on with package" << package->aid;
        transfer.waiting = Transfer::Wait::Network;
        return;
    }
    if (added) {
        waitAndRetry(package, pauseAfterProgress);
    } else if (transfer.fruitlessRuns < retryPauses.size()) {
        waitAndRetry(package, retryPauses.at(transfer.fruitlessRuns++));
    } else {
        giveUp(package, Keep::Partial, request->statusCode(), false);
    }
}

DuaDownloadManager::Transfer DuaDownloadManager::takeTransfer(AdditionalInfo *package)
{
    const Transfer transfer = m_active.take(package);
    delete transfer.timer;
    delete transfer.quiet;
    package->stalled = false;
    return transfer;
}

void DuaDownloadManager::setStalled(AdditionalInfo *package, bool stalled)
{
    if (package->stalled == stalled)
        return;
    package->stalled = stalled;
    if (stalled)
        qCInfo(lcInstall) << "DuaDownloadManager has had no bytes of package" << package->aid << "for" << stallNoticeMs << "ms";
    else
        qCInfo(lcInstall) << "DuaDownloadManager gets bytes of package" << package->aid << "again";
    if (m_owner)
        m_owner->updateDownloading();
}

void DuaDownloadManager::setStallNotice(int milliseconds)
{
    stallNoticeMs = milliseconds;
}

void DuaDownloadManager::waitAndRetry(AdditionalInfo *package, int pauseMs)
{
    Transfer &transfer = m_active[package];
    qCInfo(lcInstall) << "DuaDownloadManager tries package" << package->aid << "again in" << pauseMs << "ms, holding"
                      << transfer.held << "bytes";
    transfer.waiting = Transfer::Wait::Pause;
    transfer.timer = new QTimer(this);
    transfer.timer->setSingleShot(true);
    connect(transfer.timer, &QTimer::timeout, this, [this, package] { onRetryDue(package); });
    transfer.timer->start(pauseMs);
}

void DuaDownloadManager::onRetryDue(AdditionalInfo *package)
{
    auto it = m_active.find(package);
    if (it == m_active.end() || it->waiting != Transfer::Wait::Pause)
        return;
    it->timer->deleteLater();
    it->timer = nullptr;
    if (m_online) {
        startRun(package);
    } else if (!it->networkRetryUsed) {
        qCInfo(lcInstall) << "DuaDownloadManager waits for the network to go on with package" << package->aid;
        it->waiting = Transfer::Wait::Network;
    } else {
        giveUp(package, Keep::Partial, it->lastStatus, false);
    }
}

void DuaDownloadManager::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    if (!online)
        return;
    for (auto it = m_active.begin(); it != m_active.end(); ++it) {
        if (it->waiting != Transfer::Wait::Network)
            continue;
        it->networkRetryUsed = true;
        qCInfo(lcInstall) << "DuaDownloadManager goes on with package" << it.key()->aid << "now that the network is back";
        // Started from the event loop: a run may end at once and change the table.
        AdditionalInfo *package = it.key();
        QMetaObject::invokeMethod(this, [this, package] {
            auto found = m_active.find(package);
            if (found != m_active.end() && found->waiting == Transfer::Wait::Network)
                startRun(package);
        }, Qt::QueuedConnection);
    }
}

void DuaDownloadManager::addressRenewed(AdditionalInfo *package, bool renewed)
{
    auto it = m_active.find(package);
    if (it == m_active.end() || it->waiting != Transfer::Wait::Address)
        return;
    if (!renewed) {
        giveUp(package, Keep::Partial, 403, false);
        return;
    }
    startRun(package);
}

void DuaDownloadManager::giveUp(AdditionalInfo *package, Keep keep, int status, bool forSpace)
{
    const Transfer transfer = takeTransfer(package);
    settle(package, keep);
    refreshOwnerFlags();
    emit progressChanged();
    qCWarning(lcInstall) << "Download failed!" << DownloadRequest::loggable(package->url) << status
                         << (transfer.request ? transfer.request->errorMessage() : transfer.lastMessage)
                         << (transfer.request ? transfer.request->fileError() : transfer.lastFileError);
    if (forSpace)
        emit error(m_sourceId, ErrorCatalogue::DownloadDiskSpaceError, 1);
    else
        emit error(m_sourceId, ErrorCatalogue::DownloadFailedError, status);
}

void DuaDownloadManager::onRequestDone(DownloadRequest *request)
{
    if (isActive(request)) {
        AdditionalInfo *package = request->package();
        takeTransfer(package);
        // Ended without finishing and without a failure to handle (aborted from
        // elsewhere): what it wrote stays to be continued.
        if (request->status() != SimpleNet::Request::Finished)
            settle(package, Keep::Partial);
    }
    // A finished archive is held by its extraction by now; anything else goes, unless a
    // record keeps it to be continued.
    releaseArchive(request);
    refreshOwnerFlags();
    announceIfIdle();
}

void DuaDownloadManager::onError(int source, int error, int code)
{
    for (AdditionalInfo *package : m_active.keys()) {
        package->downloading = false;
        package->extracting = false;
    }
    refreshOwnerFlags();
    emit failed();
    if (ErrorHandler *handler = ErrorHandler::instance())
        handler->handle(source, error, code);
}

// --- the product folder ----------------------------------------------------------------------

void DuaDownloadManager::startExtraction(DownloadRequest *request)
{
    AdditionalInfo *package = request ? request->package() : nullptr;
    if (!package) {
        qCCritical(lcInstall) << "Invalid Package to Decompress!";
        return;
    }
    if (!isActive(request))
        return; // cancelled while its end was on its way; done() lets go of the archive
    // The file this download wrote, not a path worked out again from an address that a
    // refresh may have changed since.
    queueExtraction(package, request->destination());
}

void DuaDownloadManager::queueExtraction(AdditionalInfo *package, const QString &zipPath)
{
    // The archive is whole: it stays (with its record saying so) until the product is
    // installed, so that an unpacking stopped by the end of the program, a sign-out or
    // a full disk is tried again without downloading.
    ResumeRecord record = ResumeRecord::read(zipPath);
    record.complete = true;
    record.size = QFileInfo(zipPath).size();
    record.package = package->aid;
    record.modified = modifiedKey(*package);
    if (!record.write(zipPath))
        qCWarning(lcInstall) << "DuaDownloadManager could not record the archive" << zipPath << "as whole";
    package->paused = false;
    if (archiveInspector)
        archiveInspector(package, zipPath);
    qCInfo(lcInstall) << "DiskSpace about to start extraction:" << DownloadRequest::freeDataBytes();
    // The job holds it from here on.
    PackageCache::claim(zipPath);
    m_jobs.append({package, zipPath});
    package->extracting = true;
    // Announced once the job runs (or waits), so a listener finds it under way.
    runNextJob();
    if (m_owner)
        m_owner->updateExtracting();
}

void DuaDownloadManager::keepArchive(const FolderJob &job)
{
    releaseFile(job.zipPath);
    const int kept = partialProgress(dienstId(), job.package);
    job.package->paused = kept >= 0;
    job.package->downloadProgress = qMax(0, kept);
}

void DuaDownloadManager::discardArchive(const FolderJob &job)
{
    ResumeRecord::remove(job.zipPath);
    releaseFile(job.zipPath);
    job.package->paused = false;
    job.package->downloadProgress = 0;
}

void DuaDownloadManager::dropJob(const FolderJob &job)
{
    job.package->extracting = false;
    keepArchive(job);
}

void DuaDownloadManager::stopExtractions()
{
    // Waiting extractions are dropped, the running one is stopped; their archives wait
    // for the next try (a removal takes them with the product).
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->package) {
            dropJob(*it);
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    if (m_running && m_current.package && m_cancelCurrent)
        m_cancelCurrent->store(true);
}

void DuaDownloadManager::removeFolder()
{
    stopExtractions();
    m_jobs.append(FolderJob());
    refreshOwnerFlags();
    runNextJob();
}

void DuaDownloadManager::cancelAll(Partials partials)
{
    m_stopping = true;
    endActiveDownloads(partials == Partials::Keep ? End::StopKeeping : End::StopDiscarding);
    stopExtractions();
    // A running removal takes the folder out of sight and leaves the rest, as do the
    // clean-ups of versions replaced by an update (the next start ends them).
    if (m_running && m_cancelCurrent)
        m_cancelCurrent->store(true);
    for (const auto &cleanup : qAsConst(m_cleanups))
        cleanup->store(true);
    refreshOwnerFlags();
    announceIfIdle();
}

void DuaDownloadManager::runNextJob()
{
    if (m_running || m_jobs.isEmpty())
        return;
    const QString id = dienstId();
    if (!ProductFolders::claim(id)) {
        qCInfo(lcInstall) << "DuaDownloadManager waits for the folder of" << id;
        m_waitingForFolder = true;
        return;
    }
    m_claimedFolder = id;
    m_current = m_jobs.takeFirst();
    m_running = true;
    if (m_current.package)
        runExtraction(m_current);
    else
        runRemoval();
}

void DuaDownloadManager::endJob()
{
    m_running = false;
    m_current = FolderJob();
    m_cancelCurrent.reset();
    ProductFolders::release(m_claimedFolder);
    m_claimedFolder.clear();
}

void DuaDownloadManager::runExtraction(FolderJob job)
{
    // The folder is the product's own; a package that names another (or no usable)
    // folder is refused before anything is written.
    const QString dienstId = this->dienstId();
    if (!isSafePathComponent(dienstId) || job.package->id != dienstId) {
        qCWarning(lcInstall) << "DuaDownloadManager refuses package" << job.package->aid << "of product" << dienstId
                             << "naming the folder" << job.package->id;
        onExtracted(job, PackageArchive::WrongProduct, false);
        return;
    }
    const QString destination = ApplicationSettings::duaPath(dienstId);
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancelCurrent = cancel;
    // The worker only gets paths and the stop flag: if this manager goes away while it
    // runs (the product was removed), nothing of it is touched from the pool.
    auto *watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher, job, cancel] {
        const int code = watcher->result();
        watcher->deleteLater();
        onExtracted(job, code, cancel->load());
    }, Qt::QueuedConnection);
    const QString zipPath = job.zipPath;
    // Recorded for the move: a start after a crash puts this version back.
    const int installedStatus = m_owner ? m_owner->installStatus() : NoPackage;
    watcher->setFuture(QtConcurrent::run([zipPath, destination, cancel, installedStatus] {
        return PackageArchive::extract(zipPath, destination, cancel.get(), installedStatus);
    }));
}

void DuaDownloadManager::runRemoval()
{
    const QString path = folder();
    auto cancel = std::make_shared<std::atomic_bool>(m_stopping);
    m_cancelCurrent = cancel;
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        const bool removed = watcher->result();
        watcher->deleteLater();
        onRemoved(removed);
    }, Qt::QueuedConnection);
    watcher->setFuture(QtConcurrent::run([path, cancel] {
        if (path.isEmpty())
            return true;
        // Whatever was recorded about the folder goes with it.
        QFile::remove(ProductFolders::moveRecord(path));
        QFile::remove(ProductFolders::mediaRecord(path));
        QDir(ProductFolders::previousFolder(path)).removeRecursively();
        if (!QFileInfo::exists(path))
            return true;
        // Out of sight at once; the deleting may take long, and when it is stopped (the
        // program ends) the next start finishes it.
        const QString doomed = outOfSightName(path);
        if (doomed.isEmpty() || !QDir().rename(path, doomed))
            return QDir(path).removeRecursively();
        removeTree(doomed, cancel.get());
        return true;
    }));
}

void DuaDownloadManager::onRemoved(bool removed)
{
    endJob();
    emit folderRemoved(removed);
    runNextJob();
    announceIfIdle();
}

void DuaDownloadManager::onExtracted(FolderJob job, int code, bool cancelled)
{
    AdditionalInfo *package = job.package;
    m_lastZipError = code;

    if (code == PackageArchive::NoError) {
        // Also when a stop came too late: the files are in place, the status says so.
        installed(job);
        endJob();
        emit finished();
    } else if (cancelled || code == PackageArchive::Cancelled) {
        // The product is being removed, or the user or the program went away; nothing
        // was moved into the product folder.
        qCInfo(lcInstall) << "DuaDownloadManager stopped the extraction of package" << package->aid;
        package->extracting = hasWaitingJob(package);
        keepArchive(job);
        endJob();
        refreshOwnerFlags();
    } else {
        qCWarning(lcInstall) << "Decompression failed!" << code;
        package->extracting = false;
        if (PackageArchive::keepsArchive(code)) {
            // The disk failed it, not the archive: it waits for the next try.
            keepArchive(job);
        } else {
            qCInfo(lcInstall) << "DiskSpace before removing zip:" << DownloadRequest::freeDataBytes();
            discardArchive(job);
            qCInfo(lcInstall) << "DiskSpace done:" << DownloadRequest::freeDataBytes();
        }
        if (code == PackageArchive::MoveFailed && m_owner) {
            // The installed version could not be put back in place: nothing counts as
            // installed now. The record of the move stays, so the next start puts it back.
            m_owner->setInstallStatus(NoPackage);
            m_owner->saveStatus();
        }
        endJob();
        refreshOwnerFlags();
        emit progressChanged();
        if (code == PackageArchive::NoSpace)
            emit error(m_sourceId, ErrorCatalogue::DownloadDiskSpaceError, 2);
        else
            emit error(m_sourceId, ErrorCatalogue::DownloadExtractionError, m_lastZipError);
    }
    runNextJob();
    announceIfIdle();
}

void DuaDownloadManager::installed(const FolderJob &job)
{
    AdditionalInfo *package = job.package;
    const QString productFolder = folder();
    // A media package unpacked while no base was there: remembered beside the folder,
    // so a base installed later (after a restart too) completes the product.
    const QString mediaFirst = productFolder.isEmpty() ? QString() : ProductFolders::mediaRecord(productFolder);
    bool baseAfterMedia = false;
    int status = CompletePackage;
    if (m_owner && m_owner->packageCount() >= 2) {
        const int before = m_owner->installStatus();
        if (package->kind == QLatin1String("base")) {
            baseAfterMedia = QFileInfo::exists(mediaFirst);
            status = before == CompletePackage || baseAfterMedia ? CompletePackage : MainPackage;
        } else if (package->kind == QLatin1String("media")) {
            // Media without its base cannot be opened: the product counts as installed
            // once the base is in place too (its download may still fail).
            if (before == NoPackage) {
                status = NoPackage;
                if (!ProductFolders::writeRecord(mediaFirst))
                    qCWarning(lcInstall) << "DuaDownloadManager could not write" << mediaFirst;
            }
        } else {
            qCWarning(lcInstall) << "Unhandled Download case! Defaulting to CompletePackage!";
        }
    }
    package->previouslyModified = QDateTime::currentDateTime();
    package->extracting = false;

    qCInfo(lcInstall) << "DiskSpace before removing zip:" << DownloadRequest::freeDataBytes();
    // Installed: the archive has done its work.
    ResumeRecord::remove(job.zipPath);
    releaseFile(job.zipPath);
    qCInfo(lcInstall) << "DiskSpace done:" << DownloadRequest::freeDataBytes();

    if (m_owner) {
        m_owner->setInstallStatus(status);
        m_owner->saveStatus();
    }
    // The status file now says what is in the folder: the move is over, and the version
    // it replaced can go.
    if (baseAfterMedia)
        QFile::remove(mediaFirst);
    if (!productFolder.isEmpty()) {
        QFile::remove(ProductFolders::moveRecord(productFolder));
        removePrevious(productFolder);
    }
    if (m_owner) {
        m_owner->checkUpdateAvailable();
        m_owner->updateExtracting();
    }
}

void DuaDownloadManager::removePrevious(const QString &productFolder)
{
    const QString previous = ProductFolders::previousFolder(productFolder);
    if (!QFileInfo::exists(previous))
        return;
    // Out of sight at once, under a name the next start cleans up, then deleted on the
    // pool: a large version takes a while.
    const QString doomed = outOfSightName(productFolder);
    const QString path = !doomed.isEmpty() && QDir().rename(previous, doomed) ? doomed : previous;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cleanups.append(cancel);
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, cancel] {
        watcher->deleteLater();
        m_cleanups.removeAll(cancel);
        announceIfIdle();
    }, Qt::QueuedConnection);
    watcher->setFuture(QtConcurrent::run([path, cancel] { removeTree(path, cancel.get()); }));
}

void DuaDownloadManager::refreshOwnerFlags()
{
    if (!m_owner)
        return;
    m_owner->updateDownloading();
    m_owner->updateExtracting();
}

} // namespace VelmoApp
