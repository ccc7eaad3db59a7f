#include "duadownloadmanager.h"

#include "logging.h"
#include "products/additionalinfo.h"
#include "products/duadata.h"

namespace VelmoApp {

DuaDownloadManager::DuaDownloadManager(QNetworkAccessManager *network, const QString &token, DuaData *owner)
    : QObject(owner)
    , m_owner(owner)
    , m_network(network)
    , m_tokenText(token)
{
}

DuaDownloadManager::~DuaDownloadManager() = default;

void DuaDownloadManager::download(AdditionalInfo *package)
{
    // Not built yet: refuse instead of pretending to install anything.
    qCWarning(lcProducts) << "DuaDownloadManager package download is not available";
    if (package) {
        package->downloading = false;
        package->downloadProgress = 0;
    }
    if (m_owner)
        m_owner->updateDownloading();
    emit failed();
}

void DuaDownloadManager::abortDownloads()
{
}

void DuaDownloadManager::failDownloads()
{
}

} // namespace VelmoApp
