#pragma once

#include "install/downloadowner.h"
#include "duaholdinginfo.h"
#include "duaproductinfo.h"
#include "duaserviceinfo.h"
#include "duauserinfo.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QTimer;

namespace VelmoApp {

class DuaDownloadManager;

// Whether a text from outside may name a file or folder of its own: not empty, no
// separators, not "." or "..". Product keys and user ids end up in paths.
bool isSafePathComponent(const QString &name);

// One product on the shelf: its four records, installation status and runtime flags,
// and the product's own work (service request, address refresh, downloads, user file).
class DuaData : public QObject, public DownloadOwner
{
    Q_OBJECT

public:
    // Same values as Dua::DuaStatus.
    enum Status { NoPackage = 0, MainPackage = 1, CompletePackage = 2 };

    explicit DuaData(QObject *parent = nullptr);
    ~DuaData() override;

    DuaProductInfo &product() { return m_product; }
    const DuaProductInfo &product() const { return m_product; }
    DuaServiceInfo &service() { return m_service; }
    const DuaServiceInfo &service() const { return m_service; }
    DuaHoldingInfo &holding() { return m_holding; }
    const DuaHoldingInfo &holding() const { return m_holding; }
    DuaUserInfo &user() { return m_user; }
    const DuaUserInfo &user() const { return m_user; }

    int status() const { return m_status; }
    bool placeholder() const { return m_placeholder; }
    bool isDemo() const { return m_isDemo; }
    bool ready() const { return m_ready; }
    bool downloading() const { return m_downloading; }
    bool extracting() const { return m_extracting; }
    // A package waits with a partial archive to be continued, and nothing downloads.
    bool paused() const { return m_paused; }
    // Downloading, and no bytes have come for a while.
    bool stalled() const { return m_stalled; }
    // How far the packages that download or wait to go on have come, in percent
    // (weighted by their sizes); 0 when none does.
    int downloadProgress() const;
    bool recentlyDownloaded() const { return m_recentlyDownloaded; }
    bool storable() const { return m_storable; }
    QUrl baseUrl() const { return m_baseUrl; }
    QNetworkAccessManager *network() const { return m_network; }
    DuaDownloadManager *downloadManager() const { return m_downloadManager; }
    QString userId() const { return m_userId; }
    QString token() const { return m_token; }
    QString dienstId() const override { return m_holding.dienstId; }
    bool updateAvailable() const { return m_service.updateAvailable && m_status != NoPackage; }

    void setConnection(const QUrl &baseUrl, QNetworkAccessManager *network);
    void setUser(const QString &userId, const QString &token);
    void setHoldingInfo(const QJsonObject &json);
    void setProductInfo(const QJsonObject &json);
    void setServiceInfo(const QJsonObject &json);
    void setUserInfo(const QJsonObject &json);
    // The user info as read from the product's user file (empty: there is none).
    void setStoredUserInfo(const QJsonObject &json);
    void setStatus(int status);
    void setPlaceholder(bool placeholder);

    void requestService();
    void download(AdditionalInfo *package);
    // Whether download(package) would fetch it now: the package is not on its way
    // already, and the product's state asks for it (nothing installed, an update, or
    // a media package missing).
    bool wouldDownload(const AdditionalInfo *package) const;
    // Cancels the product's downloads, paused ones too: their partial archives go.
    void abortDownload();
    // Running downloads stop and hold no connection; their partial archives stay.
    void pauseDownload();
    // Paused packages go on from their partial archives (with fresh addresses), or to
    // the unpacking of an archive that arrived whole.
    void resumeDownload();
    // A paused package's archive is whole.
    bool holdsWholeArchive() const;
    // What the network status says; downloads that broke off while it was gone go on
    // when it is back.
    void setOnline(bool online);
    bool renewAddress(AdditionalInfo *package) override;
    void checkUpdateAvailable() override;
    void clicked();
    void setFavorite(bool favorite);
    // Writes the product's user file, unless it holds this content already.
    bool saveUserInfo();
    void updateDownloading() override;
    void updateExtracting() override;
    // Rewrites this product's entry of the status file.
    void saveStatus() override;
    int packageCount() const override { return int(m_service.packages.size()); }
    int installStatus() const override { return m_status; }
    void setInstallStatus(int status) override { setStatus(status); }
    void remove();
    void replaceTrackingJS();
    // Sign-out or the end of the program: address refreshes, downloads and extractions
    // end without an error; nothing writes into the product folder afterwards. At the
    // end of the program partial archives stay for the next start (keepPartials).
    void cancelWork(bool keepPartials = false);
    // Nothing downloads, unpacks or removes.
    bool isIdle() const;
    // Deletes the object once its work has ended (at once when there is none).
    void deleteWhenIdle();

    // Stored form: holdings, product and service records in one object, plus "isDemo"
    // and "status".
    QJsonObject toJson() const;

    // The per-user file of a product: "<data>/<user>/<dienstId>.dat"; empty when either
    // part cannot name a file.
    static QString userFilePath(const QString &userId, const QString &dienstId);
    // The application's local data location, without a trailing slash.
    static QString dataLocation();
    // The status file "<data>/downloadStatus.dat".
    static QString statusFilePath();

    // How long a finished download counts as recent.
    static constexpr int recentlyDownloadedMs = 10000;

signals:
    void holdingInfoChanged();
    void productInfoChanged();
    void serviceInfoChanged();
    void userInfoChanged();
    void serviceRequestDone();
    void wantsToDownloadPackage(VelmoApp::AdditionalInfo *package);
    void wantsToAbortDownloadPackage(VelmoApp::AdditionalInfo *package);
    void wantsToBeRemoved();
    void statusChanged();
    void readyChanged(bool ready);
    void removed();
    void downloadFinished();
    void downloadStartet();
    void downloadFailed();
    void downloadingChanged();
    void pausedChanged();
    void stalledChanged();
    // A package's own flags (downloading, extracting, paused) may have changed, also
    // where the product's do not (a second package starts while the first runs).
    void packagesChanged();
    void extractingChanged();
    void recentlyDownloadedChanged();
    void progressChanged();

private:
    void updateReady();
    QByteArray userInfoContent() const;
    void updateDownloadUrls(const QJsonObject &reply);
    // Fetches fresh addresses for the product's packages; `then` learns whether the
    // package got one. False when nothing could be sent.
    bool refreshAddress(AdditionalInfo *package, std::function<void(bool)> then);
    // Packages with a partial archive in the cache count as paused, with its progress.
    void findPartials();
    void startPackageDownload(AdditionalInfo *package);
    DuaDownloadManager *ensureDownloadManager();
    void onDownloadFinished();
    void onFolderRemoved(bool removed);
    void endAddressRefreshes();
    bool isBeingInstalled(const AdditionalInfo *package) const;
    bool isWanted(const AdditionalInfo *package) const;
    QString holdingsPath() const;

    DuaProductInfo m_product;
    DuaServiceInfo m_service;
    DuaHoldingInfo m_holding;
    DuaUserInfo m_user;
    int m_status = NoPackage;
    bool m_placeholder = false;
    bool m_isDemo = false;
    bool m_ready = false;
    bool m_downloading = false;
    bool m_extracting = false;
    bool m_paused = false;
    bool m_stalled = false;
    bool m_online = true;
    bool m_recentlyDownloaded = false;
    bool m_storable = false;
    QUrl m_baseUrl;
    QPointer<QNetworkAccessManager> m_network;
    DuaDownloadManager *m_downloadManager = nullptr;
    // Address refreshes that run ahead of a package's download, one per package.
    QHash<AdditionalInfo *, QObject *> m_addressRefreshes;
    // Ends recentlyDownloaded.
    QTimer *m_recentTimer = nullptr;
    QString m_userId;
    QString m_token;
    // The user file's content as this object last read or wrote it.
    QByteArray m_storedUserInfo;
};

} // namespace VelmoApp
