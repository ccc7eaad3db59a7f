#include "duadownloadmanager.h"

#include "applicationsettings.h"
#include "downloadowner.h"
#include "downloadrequest.h"
#include "errorcatalogue.h"
#include "errorhandler.h"
#include "installlogging.h"
#include "packagearchive.h"
#include "products/additionalinfo.h"
#include "products/duadata.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace VelmoApp {

namespace {
enum Status { NoPackage = 0, MainPackage = 1, CompletePackage = 2 };
}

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
}

QString DuaDownloadManager::folder() const
{
    return m_owner ? ApplicationSettings::duaPath(m_owner->dienstId()) : QString();
}

bool DuaDownloadManager::isActive(const DownloadRequest *request) const
{
    return request && m_active.value(request->package()) == request;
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

bool DuaDownloadManager::hasWaitingJob(const AdditionalInfo *package) const
{
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [package](const FolderJob &job) { return job.package == package; });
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
    if (package->url.isEmpty()) {
        qCWarning(lcInstall) << "Download Request invalid Url!";
        package->downloading = false;
        emit error(m_sourceId, ErrorCatalogue::DownloadUrlError, 1);
        return;
    }

    const QString zipPath = DownloadRequest::zipPath(m_owner ? m_owner->dienstId() : QString(), package);
    removeZip(zipPath);

    auto *request = new DownloadRequest(m_network, package, zipPath, m_tokenText.toUtf8(), this);
    connect(request, &SimpleNet::Request::finished, this, [this, request] { startExtraction(request); },
            Qt::QueuedConnection);
    connect(request, &SimpleNet::Request::failed, this, [this, request] { onRequestFailed(request); },
            Qt::QueuedConnection);
    connect(request, &SimpleNet::Request::done, this, [this, request] { onRequestDone(request); },
            Qt::QueuedConnection);
    connect(request, &SimpleNet::Request::progressChanged, this, &DuaDownloadManager::progressChanged,
            Qt::QueuedConnection);
    m_active.insert(package, request);

    qCInfo(lcInstall) << "Download package size" << package->sizeUncompressed;
    if (!request->request()) {
        qCWarning(lcInstall) << "Download Request could not be sent!";
        emit request->failed();
        // Never sent, so no done() follows: complete it after the failure reaction.
        QMetaObject::invokeMethod(this, [this, request] { onRequestDone(request); }, Qt::QueuedConnection);
    }
}

void DuaDownloadManager::abortDownloads()
{
    endActiveDownloads(false);
}

void DuaDownloadManager::failDownloads()
{
    endActiveDownloads(true);
}

void DuaDownloadManager::endActiveDownloads(bool fail)
{
    if (!m_owner) {
        qCWarning(lcInstall) << "Invalid Data!";
        return;
    }
    const auto packages = m_active.keys();
    for (AdditionalInfo *package : packages) {
        DownloadRequest *request = m_active.value(package);
        if (!request) {
            qCWarning(lcInstall) << "Could not find active download!";
            continue;
        }
        // Whatever comes next, a token refresh must not send it again.
        request->cancel();
        if (fail) {
            // Taken now, while the download is still active: the abort's own outcome
            // and done() would otherwise overtake the failure.
            onRequestFailed(request);
        } else {
            package->downloading = false;
            m_cancelled.insert(request);
        }
        // False when nothing runs: the request waits for a new token (or its end is
        // already on its way). Nothing will report back then, so it ends here.
        const bool running = request->abort();
        if (fail)
            emit request->failed();
        if (!running)
            endHeldRequest(request);
    }
    refreshOwnerFlags();
}

void DuaDownloadManager::endHeldRequest(DownloadRequest *request)
{
    AdditionalInfo *package = request->package();
    if (m_active.value(package) == request)
        m_active.remove(package);
    package->downloading = false;
    package->downloadProgress = 0;
    removeZip(request->destination());
}

void DuaDownloadManager::onRequestFailed(DownloadRequest *request)
{
    // Late news of a download that already ended here (cancelled while held) is dropped:
    // its file name may belong to a new download of the same package by now.
    if (!isActive(request) || m_failureHandled.contains(request))
        return;
    m_failureHandled.insert(request);
    removeZip(request->destination());
    request->package()->downloading = false;
    if (m_cancelled.contains(request))
        return;
    qCWarning(lcInstall) << "Download failed!" << DownloadRequest::loggable(request->url()) << request->statusCode()
                         << request->errorMessage();
    emit error(m_sourceId, ErrorCatalogue::DownloadFailedError, request->statusCode());
}

void DuaDownloadManager::onRequestDone(DownloadRequest *request)
{
    if (isActive(request))
        m_active.remove(request->package());
    refreshOwnerFlags();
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
    if (!isActive(request)) {
        // Cancelled while its end was on its way.
        if (!m_active.contains(package))
            removeZip(request->destination());
        return;
    }
    qCInfo(lcInstall) << "DiskSpace about to start extraction:" << DownloadRequest::freeDataBytes();
    // The file this download wrote, not a path worked out again from an address that a
    // refresh may have changed since.
    m_jobs.append({package, request->destination()});
    package->extracting = true;
    // Announced once the job runs (or waits), so a listener finds it under way.
    runNextJob();
    if (m_owner)
        m_owner->updateExtracting();
}

void DuaDownloadManager::removeFolder()
{
    m_mediaBeforeBase = false;
    // Waiting extractions are dropped, the running one is stopped: the folder goes.
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->package) {
            it->package->extracting = false;
            removeZip(it->zipPath);
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    if (m_running && m_current.package && m_cancelCurrent)
        m_cancelCurrent->store(true);
    m_jobs.append(FolderJob());
    refreshOwnerFlags();
    runNextJob();
}

void DuaDownloadManager::runNextJob()
{
    if (m_running || m_jobs.isEmpty())
        return;
    m_current = m_jobs.takeFirst();
    m_running = true;
    if (m_current.package)
        runExtraction(m_current);
    else
        runRemoval();
}

void DuaDownloadManager::runExtraction(FolderJob job)
{
    // The folder is the product's own; a package that names another (or no usable)
    // folder is refused before anything is written.
    const QString dienstId = m_owner ? m_owner->dienstId() : QString();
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
    watcher->setFuture(QtConcurrent::run([zipPath, destination, cancel] {
        return PackageArchive::extract(zipPath, destination, cancel.get());
    }));
}

void DuaDownloadManager::runRemoval()
{
    const QString path = folder();
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        const bool removed = watcher->result();
        watcher->deleteLater();
        m_running = false;
        m_current = FolderJob();
        emit folderRemoved(removed);
        runNextJob();
    }, Qt::QueuedConnection);
    watcher->setFuture(QtConcurrent::run([path] { return path.isEmpty() || QDir(path).removeRecursively(); }));
}

void DuaDownloadManager::onExtracted(FolderJob job, int code, bool cancelled)
{
    m_running = false;
    m_current = FolderJob();
    m_cancelCurrent.reset();
    AdditionalInfo *package = job.package;
    m_lastZipError = code;

    if (cancelled) {
        // The product is being removed; what was unpacked goes with its folder.
        qCInfo(lcInstall) << "DuaDownloadManager stopped the extraction of package" << package->aid;
        package->extracting = hasWaitingJob(package);
        removeZip(job.zipPath);
        refreshOwnerFlags();
        runNextJob();
        return;
    }

    if (code != PackageArchive::NoError) {
        qCWarning(lcInstall) << "Decompression failed!";
        qCInfo(lcInstall) << "DiskSpace before removing zip:" << DownloadRequest::freeDataBytes();
        removeZip(job.zipPath);
        qCInfo(lcInstall) << "DiskSpace done:" << DownloadRequest::freeDataBytes();
        package->extracting = false;
        if (code == PackageArchive::MoveFailed && m_owner) {
            // Old and new files mixed in the folder: nothing counts as installed.
            m_owner->setInstallStatus(NoPackage);
            m_owner->saveStatus();
        }
        emit error(m_sourceId, ErrorCatalogue::DownloadExtractionError, m_lastZipError);
        runNextJob();
        return;
    }

    int status = CompletePackage;
    if (m_owner && m_owner->packageCount() >= 2) {
        const int before = m_owner->installStatus();
        if (package->kind == QLatin1String("base")) {
            status = before == CompletePackage || m_mediaBeforeBase ? CompletePackage : MainPackage;
            m_mediaBeforeBase = false;
        } else if (package->kind == QLatin1String("media")) {
            // Media without its base cannot be opened: the product counts as installed
            // once the base is in place too (its download may still fail).
            if (before == NoPackage) {
                status = NoPackage;
                m_mediaBeforeBase = true;
            }
        } else {
            qCWarning(lcInstall) << "Unhandled Download case! Defaulting to CompletePackage!";
        }
    }
    package->previouslyModified = QDateTime::currentDateTime();
    package->extracting = false;

    qCInfo(lcInstall) << "DiskSpace before removing zip:" << DownloadRequest::freeDataBytes();
    removeZip(job.zipPath);
    qCInfo(lcInstall) << "DiskSpace done:" << DownloadRequest::freeDataBytes();

    if (m_owner) {
        m_owner->setInstallStatus(status);
        m_owner->saveStatus();
        m_owner->checkUpdateAvailable();
        m_owner->updateExtracting();
    }
    emit finished();
    runNextJob();
}

void DuaDownloadManager::refreshOwnerFlags()
{
    if (!m_owner)
        return;
    m_owner->updateDownloading();
    m_owner->updateExtracting();
}

void DuaDownloadManager::removeZip(const QString &zipPath)
{
    if (!zipPath.isEmpty() && QFile::exists(zipPath))
        QFile::remove(zipPath);
}

} // namespace VelmoApp
