#include "duadownloadmanager.h"

#include "applicationsettings.h"
#include "downloadowner.h"
#include "downloadrequest.h"
#include "errorcatalogue.h"
#include "errorhandler.h"
#include "installlogging.h"
#include "packagearchive.h"
#include "products/additionalinfo.h"

#include <QDateTime>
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

void DuaDownloadManager::download(AdditionalInfo *package)
{
    if (!package)
        return;
    if (package->url.isEmpty()) {
        qCWarning(lcInstall) << "Download Request invalid Url!";
        package->downloading = false;
        emit error(m_sourceId, ErrorCatalogue::DownloadUrlError, 1);
        return;
    }

    const QString zipPath = DownloadRequest::zipPath(package);
    removeZip(zipPath);

    auto *request = new DownloadRequest(m_network, package, zipPath, m_tokenText.toUtf8(), this);
    connect(request, &SimpleNet::Request::finished, this, [this, package] { startExtraction(package); },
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
        if (!fail) {
            package->downloading = false;
            m_cancelled.insert(request);
        }
        request->abort();
        if (fail)
            emit request->failed();
    }
    refreshOwnerFlags();
}

void DuaDownloadManager::onRequestFailed(DownloadRequest *request)
{
    if (m_failureHandled.contains(request))
        return;
    m_failureHandled.insert(request);
    if (m_cancelled.contains(request)) {
        removeZip(request->destination());
        request->package()->downloading = false;
        return;
    }
    qCWarning(lcInstall) << "Download failed!" << request->url() << request->statusCode() << request->errorMessage();
    removeZip(request->destination());
    request->package()->downloading = false;
    emit error(m_sourceId, ErrorCatalogue::DownloadFailedError, request->statusCode());
}

void DuaDownloadManager::onRequestDone(DownloadRequest *request)
{
    if (m_active.value(request->package()) == request)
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

void DuaDownloadManager::startExtraction(AdditionalInfo *package)
{
    if (!package) {
        qCCritical(lcInstall) << "Invalid Package to Decompress!";
        return;
    }
    qCInfo(lcInstall) << "DiskSpace about to start extraction:" << DownloadRequest::freeDataBytes();

    // Paths are taken here: the worker never reads the package record.
    const QString zipPath = DownloadRequest::zipPath(package);
    const QString destination = ApplicationSettings::duaPath(package->id);
    // The worker only returns the archive's error code: if this manager goes away while
    // it runs (the product was removed), nothing of it is touched from the pool.
    auto *watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher, package, zipPath] {
        m_lastZipError = watcher->result();
        watcher->deleteLater();
        onExtracted(package, m_lastZipError == 0, zipPath);
    }, Qt::QueuedConnection);
    watcher->setFuture(QtConcurrent::run(&PackageArchive::extract, zipPath, destination));

    package->extracting = true;
    if (m_owner)
        m_owner->updateExtracting();
}

void DuaDownloadManager::onExtracted(AdditionalInfo *package, bool ok, const QString &zipPath)
{
    if (!ok) {
        qCWarning(lcInstall) << "Decompression failed!";
        qCInfo(lcInstall) << "DiskSpace before removing zip:" << DownloadRequest::freeDataBytes();
        removeZip(zipPath);
        qCInfo(lcInstall) << "DiskSpace done:" << DownloadRequest::freeDataBytes();
        package->extracting = false;
        emit error(m_sourceId, ErrorCatalogue::DownloadExtractionError, m_lastZipError);
        return;
    }

    int status = CompletePackage;
    if (m_owner && m_owner->packageCount() >= 2) {
        if (package->kind == QLatin1String("base")) {
            status = m_owner->installStatus() == CompletePackage ? CompletePackage : MainPackage;
        } else if (package->kind != QLatin1String("media")) {
            qCWarning(lcInstall) << "Unhandled Download case! Defaulting to CompletePackage!";
        }
    }
    package->previouslyModified = QDateTime::currentDateTime();
    package->extracting = false;

    qCInfo(lcInstall) << "DiskSpace before removing zip:" << DownloadRequest::freeDataBytes();
    removeZip(zipPath);
    qCInfo(lcInstall) << "DiskSpace done:" << DownloadRequest::freeDataBytes();

    if (m_owner) {
        m_owner->setInstallStatus(status);
        m_owner->saveStatus();
        m_owner->checkUpdateAvailable();
        m_owner->updateExtracting();
    }
    emit finished();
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
