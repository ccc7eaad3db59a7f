#pragma once

#include <QString>
#include <QtGlobal>

namespace VelmoApp {

struct AdditionalInfo;

// What the download manager needs from the product whose packages it installs.
// The product object implements it; the manager calls it on the main thread only.
class DownloadOwner
{
public:
    virtual ~DownloadOwner() = default;

    // Recompute the product's downloading/extracting flags from its packages.
    virtual void updateDownloading() = 0;
    virtual void updateExtracting() = 0;

    // The product's key from the holdings: names its folder. Packages unpack there and
    // nowhere else, whatever id the service reply gave them.
    virtual QString dienstId() const = 0;
    virtual int packageCount() const = 0;
    // Installation status (0 no package, 1 main package, 2 complete).
    virtual int installStatus() const = 0;
    virtual void setInstallStatus(int status) = 0;
    // Rewrites this product's entry of the status file.
    virtual void saveStatus() = 0;
    virtual void checkUpdateAvailable() = 0;

    // The package's signed address was refused (it expired): ask for a new one and then
    // call the manager's addressRenewed(). False when no new address can be asked for.
    virtual bool renewAddress(AdditionalInfo *package)
    {
        Q_UNUSED(package)
        return false;
    }
};

} // namespace VelmoApp
