#pragma once

#include "abstractjsoninfo.h"
#include "additionalinfo.h"

#include <memory>
#include <vector>

namespace VelmoApp {

// Service data of a product: its packages and whether any of them has an update.
class DuaServiceInfo : public AbstractJsonInfo
{
public:
    DuaServiceInfo();
    ~DuaServiceInfo() override;
    DuaServiceInfo(const DuaServiceInfo &) = delete;
    DuaServiceInfo &operator=(const DuaServiceInfo &) = delete;

    // Accepts the server's form {"serviceInfos": {"id", "application_list"}} and the
    // stored form with "id" and "application_list" at the top. Existing packages are
    // updated in place and the list never shrinks.
    void fromJson(const QJsonObject &json) override;
    void toJson(QJsonObject *out) const override;
    void dump() const override;

    // The first package's entry page, or empty.
    QString entryPoint() const;

    // Whether the package has an update; may migrate data from before date tracking.
    bool checkUpdate(AdditionalInfo *package);
    // Sets updateAvailable from the packages, stopping at the first with an update.
    void checkUpdates();

    std::vector<std::unique_ptr<AdditionalInfo>> packages;
    bool updateAvailable = false;

private:
    AdditionalInfo *packageFor(const QString &aid, int position, const QStringList &incomingAids,
                               std::vector<const AdditionalInfo *> &taken);
};

} // namespace VelmoApp
