/*
 * Implements one product's data and work. The holding, product and service records make the
 * product ready, while the user record is read and saved on its own, into a per-user file whose
 * write is skipped when nothing changed. A service request fills the service record; a download
 * first fetches fresh package addresses, then hands the package to a DuaDownloadManager created on
 * first need, and m_addressRefreshes tracks the fetches in flight, one per package. Per-package
 * flags are folded into the product's downloading, paused, stalled and extracting flags by
 * updateDownloading and updateExtracting. setConnection and setUser must come before requests and
 * downloads, because those read the network, address and token, and the manager keeps the token it
 * got when it was made.
 */
#include "duadata.h"

#include "applicationsettings.h"
#include "cataloguerequests.h"
#include "install/downloadstatusfile.h"
#include "install/duadownloadmanager.h"
#include "install/packagecache.h"
#include "install/trackingscript.h"
#include "logging.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTimer>

namespace VelmoApp {

// Only the exact names "." and ".." are refused, so "..." or "a.b" pass; "a/b", "c:" or a name
// holding a tab or newline fail on their first bad character.
bool isSafePathComponent(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

namespace {

QString userAgent()
{
    ApplicationSettings *settings = ApplicationSettings::instance();
    // Without a settings instance the requests are sent with an empty user agent.
    return settings ? settings->userAgent() : QString();
}

} // namespace

DuaData::DuaData(QObject *parent)
    : QObject(parent)
{
}

DuaData::~DuaData() = default;

QString DuaData::dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString DuaData::userFilePath(const QString &userId, const QString &dienstId)
{
    if (!isSafePathComponent(userId) || !isSafePathComponent(dienstId))
        return QString();
    // For user "u1" and product "d7" this gives "<data>/u1/d7.dat"; the "u1" folder is not made
    // here but in saveUserInfo.
    return QStringLiteral("%1/%2/%3.dat").arg(dataLocation(), userId, dienstId);
}

QString DuaData::statusFilePath()
{
    return ApplicationSettings::dataPath(QStringLiteral("downloadStatus.dat"));
}

void DuaData::setConnection(const QUrl &baseUrl, QNetworkAccessManager *network)
{
    m_baseUrl = baseUrl;
    // A download manager made earlier keeps the network it was given when it was created.
    m_network = network;
}

void DuaData::setUser(const QString &userId, const QString &token)
{
    m_userId = userId;
    // The token reaches a download manager only when it is created.
    m_token = token;
}

// --- records ------------------------------------------------------------------------------

void DuaData::updateReady()
{
    // The user record has no part in readiness.
    const bool ready = m_holding.loaded && m_product.loaded && m_service.loaded;
    // When readiness does not change, m_storable is not recomputed, so it keeps the value it got
    // at the moment the product turned ready.
    if (ready == m_ready)
        return;
    m_ready = ready;
    if (ready) {
        // Example: a product with the title "Maths" and two packages is storable even with
        // NoPackage; one with an empty title is storable only while an update is pending and
        // something is installed.
        m_storable = (m_service.updateAvailable && m_status != NoPackage)
            || (!m_product.titel.isEmpty() && !m_service.packages.empty());
    }
    emit readyChanged(m_ready);
}

void DuaData::setHoldingInfo(const QJsonObject &json)
{
    m_holding.fromJson(json);
    m_holding.loaded = true;
    // Read from the same holding object; a missing key counts as false.
    m_isDemo = json.value(QStringLiteral("isDemo")).toBool(false);
    emit holdingInfoChanged();
    updateReady();
}

void DuaData::setProductInfo(const QJsonObject &json)
{
    m_product.fromJson(json);
    m_product.loaded = true;
    emit productInfoChanged();
    updateReady();
}

void DuaData::setServiceInfo(const QJsonObject &json)
{
    // Running downloads keep the package records they were started with.
    if (m_downloading || m_extracting)
        return;

    // Parsing works on a copy, so the caller's object stays untouched when "dienst_id" is copied
    // under "id".
    QJsonObject copy = json;
    if (!copy.contains(QStringLiteral("id")))
        copy.insert(QStringLiteral("id"), json.value(QStringLiteral("dienst_id")));

    const size_t before = m_service.packages.size();
    m_service.fromJson(copy);
    const size_t after = m_service.packages.size();

    // Example: three packages before and four after, with CompletePackage, gives MainPackage,
    // which is saved and rechecked for updates. A smaller or equal count leaves the status as it
    // was.
    if (before < after && m_status == CompletePackage) {
        // A new package appeared: the product is no longer complete.
        m_status = MainPackage;
        emit statusChanged();
        saveStatus();
        checkUpdateAvailable();
    }

    // An answer without packages leaves the service unloaded, and updateReady then turns a ready
    // product back to not ready.
    m_service.loaded = !m_service.packages.empty();
    // Runs after parsing, so the packages just read get their paused state and progress from the
    // cache.
    findPartials();
    emit serviceInfoChanged();
    updateReady();
}

void DuaData::findPartials()
{
    // Without a usable id the cache is not asked, and the packages keep their flags.
    if (!isSafePathComponent(m_holding.dienstId))
        return;
    for (const auto &package : m_service.packages) {
        if (package->downloading || package->extracting)
            continue;
        // A negative result means no partial archive. Example: 40 marks the package paused at 40%;
        // a package still marked paused with no partial archive is set back to 0 and unpaused.
        const int kept = DuaDownloadManager::partialProgress(m_holding.dienstId, package.get());
        if (kept >= 0) {
            package->paused = true;
            package->downloadProgress = kept;
        } else if (package->paused) {
            package->paused = false;
            package->downloadProgress = 0;
        }
    }
    updateDownloading();
}

void DuaData::setUserInfo(const QJsonObject &json)
{
    m_user.fromJson(json);
    m_user.loaded = true;
    emit userInfoChanged();
    updateReady();
}

void DuaData::setStatus(int status)
{
    // Only changes the value and notifies; writing the status file is left to saveStatus.
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

// Turning the flag off changes no record. Turning it on fills all four records from empty objects,
// with a readiness check after each.
void DuaData::setPlaceholder(bool placeholder)
{
    m_placeholder = placeholder;
    if (!placeholder)
        return;
    setHoldingInfo(QJsonObject());
    m_product.fromJson(QJsonObject());
    m_product.loaded = true;
    emit productInfoChanged();
    updateReady();
    setServiceInfo(QJsonObject());
    m_user.fromJson(QJsonObject());
    m_user.loaded = true;
    emit userInfoChanged();
    updateReady();
}

// --- requests and downloads ----------------------------------------------------------------

QString DuaData::holdingsPath() const
{
    ApplicationSettings *settings = ApplicationSettings::instance();
    return settings ? settings->holdingsUrl().path() : QString();
}

void DuaData::requestService()
{
    // Whoever waits for the product (the manager's server pass) hears of the end in
    // every case, also when nothing could be sent.
    const auto reportDone = [this] { QMetaObject::invokeMethod(this, &DuaData::serviceRequestDone, Qt::QueuedConnection); };
    if (!m_network || m_baseUrl.isEmpty()) {
        qCWarning(lcProducts) << "Invalid network!";
        reportDone();
        return;
    }
    auto *request = new ServiceRequest(this);
    request->setNetwork(m_network);
    request->setServer(m_baseUrl, holdingsPath());
    request->setLabel(m_holding.dienstId);
    request->setProductNumber(m_holding.productNumber);
    request->setUseragent(userAgent());
    connect(request, &SimpleNet::Request::finished, this,
            [this, request] { setServiceInfo(request->json().object()); });
    connect(request, &SimpleNet::Request::done, this, [this, request] {
        request->deleteLater();
        emit serviceRequestDone();
    });
    // A request that was never sent reports neither finished nor done, so the end is announced
    // here instead.
    if (!request->request()) {
        qCWarning(lcProducts) << "ServiceRequest" << m_holding.dienstId << "could not be sent";
        request->deleteLater();
        reportDone();
    }
}

void DuaData::download(AdditionalInfo *package)
{
    if (!package)
        return;
    if (isBeingInstalled(package)) {
        // A second click while the package is on its way.
        qCInfo(lcProducts).noquote() << m_holding.dienstId << "package" << package->aid << "is already being installed";
        return;
    }
    // A package that the product's state does not ask for is ignored without a message.
    if (!isWanted(package))
        return;
    // An archive already whole needs no address, so the refresh below is skipped.
    if (DuaDownloadManager::hasWholeArchive(m_holding.dienstId, package)) {
        // Downloaded already, its unpacking stopped: no address, no network needed.
        startPackageDownload(package);
        return;
    }

    // Kept so that a failed address fetch puts a paused package back as paused, leaving its
    // partial archive resumable.
    const bool wasPaused = package->paused;
    package->downloading = true;
    package->paused = false;
    updateDownloading();
    const bool sent = refreshAddress(package, [this, package, wasPaused](bool refreshed) {
        if (refreshed) {
            startPackageDownload(package);
            return;
        }
        package->downloading = false;
        package->paused = wasPaused;
        updateDownloading();
    });
    // The callback never runs for an unsent request, so the flags are set back here too.
    if (!sent) {
        package->downloading = false;
        package->paused = wasPaused;
        updateDownloading();
    }
}

// One fetch per package: while one runs, a further call returns false and sends nothing. The
// result goes to the download manager's addressRenewed, if a manager exists.
bool DuaData::renewAddress(AdditionalInfo *package)
{
    if (m_addressRefreshes.contains(package))
        return false;
    return refreshAddress(package, [this, package](bool refreshed) {
        if (m_downloadManager)
            m_downloadManager->addressRenewed(package, refreshed);
    });
}

// The reply updates the address of every package it names, and `then(true)` follows any successful
// reply, also one that names no address for this package.
bool DuaData::refreshAddress(AdditionalInfo *package, std::function<void(bool)> then)
{
    auto *request = new DownloadUrlRefreshRequest(this);
    request->setNetwork(m_network);
    request->setServer(m_baseUrl, holdingsPath());
    request->setLabel(m_holding.dienstId);
    request->setProductNumber(m_holding.productNumber);
    request->setUseragent(userAgent());
    connect(request, &SimpleNet::Request::finished, this, [this, request, then] {
        updateDownloadUrls(request->json().object());
        then(true);
    });
    connect(request, &SimpleNet::Request::failed, this, [request, then] {
        qCWarning(lcProducts) << "Service Request failed!" << request->statusCode();
        then(false);
    });
    // Runs for sent requests after finished or failed, so the entry leaves the hash when the fetch
    // ends either way.
    connect(request, &SimpleNet::Request::done, this, [this, request, package] {
        m_addressRefreshes.remove(package);
        request->deleteLater();
    });
    // Entered before sending, so isBeingInstalled already sees the package while the request goes
    // out.
    m_addressRefreshes.insert(package, request);
    if (!request->request()) {
        // Never sent (no network or no valid address): nothing will report back.
        qCWarning(lcProducts) << "Service Request failed!" << 0;
        m_addressRefreshes.remove(package);
        request->deleteLater();
        return false;
    }
    return true;
}

bool DuaData::isBeingInstalled(const AdditionalInfo *package) const
{
    // The const_cast only fits the hash's non-const key type; contains changes nothing.
    return package->downloading || package->extracting
        || m_addressRefreshes.contains(const_cast<AdditionalInfo *>(package))
        || (m_downloadManager && m_downloadManager->isBusyWith(package));
}

bool DuaData::isWanted(const AdditionalInfo *package) const
{
    // Example: with MainPackage and no update, a "media" package is wanted and any other kind is
    // not; with CompletePackage and no update, nothing is wanted.
    return m_status == NoPackage || updateAvailable()
        || (package->kind == QLatin1String("media") && m_status != CompletePackage);
}

bool DuaData::wouldDownload(const AdditionalInfo *package) const
{
    return package && !isBeingInstalled(package) && isWanted(package);
}

// Disconnecting first keeps the done handler from touching the hash while it is walked; the hash
// is cleared once at the end. The product flags are not recomputed here, so callers run
// updateDownloading afterwards.
void DuaData::endAddressRefreshes()
{
    // Cut loose and deleted: a refresh held for a new token is then never sent again,
    // and one that still answers starts no download.
    for (auto it = m_addressRefreshes.begin(); it != m_addressRefreshes.end(); ++it) {
        disconnect(it.value(), nullptr, this, nullptr);
        it.value()->deleteLater();
        it.key()->downloading = false;
    }
    m_addressRefreshes.clear();
}

void DuaData::updateDownloadUrls(const QJsonObject &reply)
{
    if (reply.isEmpty())
        return;
    // Two reply shapes are read: a top-level "application_list", or the one inside the first
    // element of "items"; further items are not read.
    QJsonValue listValue = reply.value(QStringLiteral("application_list"));
    if (!listValue.isArray()) {
        const QJsonArray items = reply.value(QStringLiteral("items")).toArray();
        listValue = items.isEmpty() ? QJsonValue() : items.first().toObject().value(QStringLiteral("application_list"));
    }
    const QJsonArray list = listValue.toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject element = value.toObject();
        // The package key sits in each element's "data" object; elements that match no package are
        // skipped.
        const QString aid = element.value(QStringLiteral("data")).toObject().value(QStringLiteral("aid")).toString();
        for (const auto &package : m_service.packages) {
            if (package->aid == aid) {
                package->url = QUrl(element.value(QStringLiteral("url")).toString());
                break;
            }
        }
    }
}

DuaDownloadManager *DuaData::ensureDownloadManager()
{
    if (!m_downloadManager) {
        // The manager gets the current network, token and online state; later changes to the token
        // or network do not reach it.
        m_downloadManager = new DuaDownloadManager(this, this, m_network, m_token);
        m_downloadManager->setOnline(m_online);
        connect(m_downloadManager, &DuaDownloadManager::progressChanged, this, &DuaData::progressChanged);
        connect(m_downloadManager, &DuaDownloadManager::finished, this, &DuaData::onDownloadFinished);
        connect(m_downloadManager, &DuaDownloadManager::failed, this, &DuaData::downloadFailed);
        connect(m_downloadManager, &DuaDownloadManager::folderRemoved, this, &DuaData::onFolderRemoved);
    }
    return m_downloadManager;
}

void DuaData::startPackageDownload(AdditionalInfo *package)
{
    ensureDownloadManager()->download(package);
    updateDownloading();
}

void DuaData::onDownloadFinished()
{
    // While any package still downloads or unpacks, a finish announces nothing; the last one to
    // end does.
    if (m_downloading || m_extracting)
        return;
    emit downloadFinished();
    // While the flag is still on, a further finish neither emits nor restarts the timer.
    if (m_recentlyDownloaded)
        return;
    m_recentlyDownloaded = true;
    emit recentlyDownloadedChanged();
    // One timer per product, made on its first download: a new download restarts it.
    if (!m_recentTimer) {
        m_recentTimer = new QTimer(this);
        m_recentTimer->setSingleShot(true);
        m_recentTimer->setInterval(recentlyDownloadedMs);
        connect(m_recentTimer, &QTimer::timeout, this, [this] {
            m_recentlyDownloaded = false;
            emit recentlyDownloadedChanged();
        });
    }
    m_recentTimer->start();
}

void DuaData::abortDownload()
{
    // Address fetches end first, so none of them can start a download after the abort.
    endAddressRefreshes();
    if (m_downloadManager)
        m_downloadManager->abortDownloads();
    // Paused downloads are cancelled too: nothing of them stays.
    for (const auto &package : m_service.packages) {
        if (package->paused)
            ensureDownloadManager()->discardPartial(package.get());
    }
    updateDownloading();
}

void DuaData::pauseDownload()
{
    // Packages still waiting for their address stop too; they go on from the start.
    for (auto it = m_addressRefreshes.cbegin(); it != m_addressRefreshes.cend(); ++it) {
        // The fetch is about to be ended below, which clears its downloading flag; marking the
        // package paused keeps it visible for resumeDownload.
        if (!m_downloadManager || !m_downloadManager->isBusyWith(it.key()))
            it.key()->paused = true;
    }
    endAddressRefreshes();
    if (m_downloadManager)
        m_downloadManager->pauseDownloads();
    updateDownloading();
    // Emitted because paused packages still count in downloadProgress.
    emit progressChanged();
}

void DuaData::resumeDownload()
{
    for (const auto &package : m_service.packages) {
        // Each paused package goes through download(), so it either fetches a new address or, with
        // a whole archive, goes straight to unpacking.
        if (package->paused)
            download(package.get());
    }
}

bool DuaData::holdsWholeArchive() const
{
    return std::any_of(m_service.packages.cbegin(), m_service.packages.cend(), [this](const auto &package) {
        return package->paused && DuaDownloadManager::hasWholeArchive(m_holding.dienstId, package.get());
    });
}

void DuaData::setOnline(bool online)
{
    m_online = online;
    if (m_downloadManager)
        m_downloadManager->setOnline(online);
}

void DuaData::updateDownloading()
{
    bool downloading = false;
    bool paused = false;
    bool stalled = false;
    for (const auto &package : m_service.packages) {
        downloading = downloading || package->downloading;
        paused = paused || package->paused;
        stalled = stalled || package->stalled;
    }
    // Example: package A downloads and B is paused, so the product is downloading, not paused; it
    // shows as paused only once nothing downloads.
    paused = paused && !downloading;
    if (paused != m_paused) {
        m_paused = paused;
        emit pausedChanged();
    }
    // Stalled counts only while something downloads.
    stalled = stalled && downloading;
    if (stalled != m_stalled) {
        m_stalled = stalled;
        emit stalledChanged();
    }
    if (downloading != m_downloading) {
        m_downloading = downloading;
        emit downloadingChanged();
        if (m_downloading)
            emit downloadStartet();
    }
    // Always emitted, because a single package's flags may change while the product's flags stay
    // the same.
    emit packagesChanged();
}

int DuaData::downloadProgress() const
{
    qint64 total = 0;
    qint64 done = 0;
    for (const auto &package : m_service.packages) {
        if (!package->downloading && !package->paused)
            continue;
        // Example: A, 300 bytes at 50%, and B, 100 bytes at 10%, give (15000 + 1000) / 400 = 40. A
        // size of 0 counts as 1, so such a package still has some weight.
        const qint64 weight = qMax<qint64>(1, package->sizeUncompressed);
        total += weight;
        done += weight * package->downloadProgress;
    }
    return total > 0 ? int(done / total) : 0;
}

void DuaData::updateExtracting()
{
    bool extracting = false;
    for (const auto &package : m_service.packages)
        extracting = extracting || package->extracting;
    if (extracting != m_extracting) {
        m_extracting = extracting;
        emit extractingChanged();
    }
    emit packagesChanged();
}

void DuaData::checkUpdateAvailable()
{
    // serviceInfoChanged is emitted also when no update was found, so listeners recheck
    // updateAvailable either way.
    m_service.checkUpdates();
    if (updateAvailable())
        qCInfo(lcProducts).noquote() << m_holding.dienstId << m_product.titel << "Update available!";
    emit serviceInfoChanged();
}

// --- status file ---------------------------------------------------------------------------

void DuaData::saveStatus()
{
    // Emits statusChanged every time, also right after setStatus has already emitted it.
    DownloadStatusFile::saveEntry(statusFilePath(), m_holding.dienstId, m_status);
    emit statusChanged();
}

void DuaData::remove()
{
    const QString dienstId = m_holding.dienstId;
    // Checked before any work, so an unusable id stops nothing and removes nothing.
    if (!isSafePathComponent(dienstId)) {
        qCWarning(lcProducts) << "DuaData cannot remove a product without a usable id" << dienstId;
        return;
    }
    // Running downloads would otherwise unpack into the folder that is going away.
    endAddressRefreshes();
    if (m_downloadManager)
        m_downloadManager->abortDownloads();
    // "Downloaded" no longer holds.
    if (m_recentTimer)
        m_recentTimer->stop();
    if (m_recentlyDownloaded) {
        m_recentlyDownloaded = false;
        emit recentlyDownloadedChanged();
    }

    // Content of older versions lived in a per-user folder.
    if (isSafePathComponent(m_userId))
        QDir(QStringLiteral("%1/%2/%3").arg(dataLocation(), m_userId, dienstId)).removeRecursively();

    // After a running extraction (which is stopped) and before any that comes later.
    ensureDownloadManager()->removeFolder();
    // Nothing of the product stays in the cache; the archives of the downloads just
    // stopped go once their requests have ended.
    PackageCache::removeProduct(dienstId);
    // Last: stopping the work above may have counted an archive as kept.
    for (const auto &package : m_service.packages) {
        package->downloadProgress = 0;
        package->downloading = false;
        package->extracting = false;
        package->paused = false;
    }

    // The status is set before the flags are recomputed and the file written, so listeners of
    // removed see the final state.
    setStatus(NoPackage);
    updateDownloading();
    updateExtracting();
    saveStatus();
    emit removed();
}

void DuaData::cancelWork(bool keepPartials)
{
    endAddressRefreshes();
    if (m_downloadManager)
        m_downloadManager->cancelAll(keepPartials ? DuaDownloadManager::Partials::Keep
                                                  : DuaDownloadManager::Partials::Discard);
    // Recomputed after the cancel so the product no longer shows as downloading or unpacking.
    updateDownloading();
    updateExtracting();
}

bool DuaData::isIdle() const
{
    // Without a manager, the product is idle as soon as no address fetch runs.
    return m_addressRefreshes.isEmpty() && (!m_downloadManager || m_downloadManager->isIdle());
}

void DuaData::deleteWhenIdle()
{
    // Without a manager the object goes at once; pending fetch requests are its children and go
    // with it.
    if (isIdle() || !m_downloadManager) {
        deleteLater();
        return;
    }
    // The manager's idle signal alone is not enough, because address fetches count too, so isIdle
    // is checked again before deleting.
    connect(m_downloadManager, &DuaDownloadManager::idle, this, [this] {
        if (isIdle())
            deleteLater();
    });
}

void DuaData::onFolderRemoved(bool removed)
{
    // The folder path is worked out only for the log messages.
    const QString folder = ApplicationSettings::duaPath(m_holding.dienstId);
    if (!removed) {
        qCWarning(lcProducts) << "Failed removing Dua from Dua folder!" << folder;
        return;
    }
    qCInfo(lcProducts) << "Removing Dua from Dua folder finished!" << folder;
    setStatus(NoPackage);
    updateDownloading();
    updateExtracting();
    saveStatus();
    // With NoPackage set, updateAvailable() is false, so the rechecked product shows no update.
    checkUpdateAvailable();
    emit this->removed();
}

void DuaData::replaceTrackingJS()
{
    if (!isSafePathComponent(m_holding.dienstId))
        return;
    // Guarded, because the id becomes part of the folder path.
    TrackingScript::replaceIn(ApplicationSettings::duaPath(m_holding.dienstId));
}

// --- user data -----------------------------------------------------------------------------

void DuaData::clicked()
{
    m_user.clicks += 1;
    // Local time; the count and time are saved at once, like the favorite flag.
    m_user.lastClicked = QDateTime::currentDateTime();
    saveUserInfo();
    emit userInfoChanged();
}

void DuaData::setFavorite(bool favorite)
{
    m_user.favorite = favorite;
    // At once: a refresh or the end of the program must not lose it.
    saveUserInfo();
    emit userInfoChanged();
}

bool DuaData::saveUserInfo()
{
    const QString path = userFilePath(m_userId, m_holding.dienstId);
    if (path.isEmpty()) {
        qCWarning(lcProducts) << "DuaData cannot save user data for user" << m_userId << "product"
                              << m_holding.dienstId;
        return false;
    }
    const QByteArray content = userInfoContent();
    // Unchanged since it was read or written: a shelf of many products is saved at the
    // end of every server pass, and rewriting each file (flushed to disk) stalls the
    // window for seconds.
    if (!m_storedUserInfo.isEmpty() && content == m_storedUserInfo && QFileInfo::exists(path))
        return true;
    // The folder's creation is not checked; a failure shows up in the write's result.
    QDir().mkpath(QStringLiteral("%1/%2").arg(dataLocation(), m_userId));
    if (!ApplicationSettings::writeDataFile(path, content))
        return false;
    // Updated only after a successful write, so a failed write is tried again next time.
    m_storedUserInfo = content;
    return true;
}

QByteArray DuaData::userInfoContent() const
{
    QJsonObject json;
    m_user.toJson(&json);
    // Indented form; saveUserInfo compares against exactly this text, so the format must stay the
    // same on both sides.
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

void DuaData::setStoredUserInfo(const QJsonObject &json)
{
    setUserInfo(json);
    // What the file holds, in the form this object writes it (nothing: no file).
    m_storedUserInfo = json.isEmpty() ? QByteArray() : userInfoContent();
}

QJsonObject DuaData::toJson() const
{
    // The user record, the placeholder and the runtime flags are not part of this form; the user
    // record has its own file.
    QJsonObject json;
    m_holding.toJson(&json);
    m_product.toJson(&json);
    m_service.toJson(&json);
    json.insert(QStringLiteral("isDemo"), m_isDemo);
    json.insert(QStringLiteral("status"), m_status);
    return json;
}

} // namespace VelmoApp
