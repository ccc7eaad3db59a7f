/*
 * Keeps a product's package list in step with service JSON and decides whether any package has an
 * update. fromJson merges each incoming application_list element into an existing AdditionalInfo
 * where it can, using packageFor, so per-package state such as runtime flags and
 * previouslyModified survives a refresh; it then sorts the list. toJson writes the flat form that
 * fromJson's fallback branch reads back. checkUpdates runs checkUpdate over the packages.
 * checkUpdate compares modification dates and, once per package, migrates older version-based data
 * into that date scheme.
 */
#include "duaserviceinfo.h"

#include "jsonfields.h"
#include "logging.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace VelmoApp {

using namespace JsonFields;

namespace {

// Packages whose kind equals this string are sorted ahead of all others.
const QLatin1String baseKind("base");

} // namespace

DuaServiceInfo::DuaServiceInfo() = default;
DuaServiceInfo::~DuaServiceInfo() = default;

// Choice order: first an untaken package with the same aid, then the untaken package at the same
// index if no incoming element names its aid, and otherwise a new package. Example: existing [A,
// B], incoming [B, C]. B is found by its aid; for C, index 1 holds B, which is taken, so a new
// package is appended. The result is [A, B, C], and A is kept. Duplicate incoming aids each get
// their own package, because taken excludes any package already chosen.
AdditionalInfo *DuaServiceInfo::packageFor(const QString &aid, int position, const QStringList &incomingAids,
                                           std::vector<const AdditionalInfo *> &taken)
{
    // This is a linear scan, so matching costs grow quadratically with the list length.
    const auto isTaken = [&taken](const AdditionalInfo *package) {
        return std::find(taken.begin(), taken.end(), package) != taken.end();
    };

    // The list is kept sorted, so the server's order need not match ours: find the
    // package by its aid first, so that remembered dates and runtime flags stay with
    // the package they belong to.
    AdditionalInfo *found = nullptr;
    for (const auto &package : packages) {
        if (package->aid == aid && !isTaken(package.get())) {
            found = package.get();
            break;
        }
    }
    // Otherwise the package at the same place, unless another element claims it.
    if (!found && position < static_cast<int>(packages.size())) {
        AdditionalInfo *atPosition = packages[position].get();
        if (!isTaken(atPosition) && !incomingAids.contains(atPosition->aid))
            found = atPosition;
    }
    if (!found) {
        packages.push_back(std::make_unique<AdditionalInfo>());
        found = packages.back().get();
    }
    taken.push_back(found);
    return found;
}

void DuaServiceInfo::fromJson(const QJsonObject &json)
{
    if (json.isEmpty())
        return;

    const QJsonValue nested = json.value(QLatin1String("serviceInfos"));
    const QJsonObject service = nested.isObject() ? nested.toObject() : json;
    const QJsonArray list = service.value(QLatin1String("application_list")).toArray();
    if (list.isEmpty())
        return;

    // The service id is copied into every package; toJson stores it once, taken from the first
    // package.
    const QString serviceId = idText(service.value(QLatin1String("id")));
    QStringList incomingAids;
    // All aids are gathered before any package is chosen, so that packageFor can see every aid the
    // later elements will claim.
    for (const QJsonValue &element : list) {
        const QJsonObject data = element.toObject().value(QLatin1String("data")).toObject();
        incomingAids.append(text(data.value(QLatin1String("aid"))));
    }

    // Packages are heap objects held by unique_ptr. The raw pointers in taken, and the reference
    // below, stay valid even when push_back reallocates the vector.
    packages.reserve(packages.size() + list.size());
    std::vector<const AdditionalInfo *> taken;
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject element = list.at(i).toObject();
        const QJsonObject data = element.value(QLatin1String("data")).toObject();
        AdditionalInfo &package = *packageFor(incomingAids.at(i), i, incomingAids, taken);

        package.id = serviceId;
        package.aid = incomingAids.at(i);
        package.description = text(data.value(QLatin1String("description")));
        package.entryPoint = text(data.value(QLatin1String("entrypoint")));
        package.lastChange = date(data.value(QLatin1String("last_change")));
        package.prerequestAid = text(data.value(QLatin1String("prerequest_aid")));
        package.requiredRuntime = text(data.value(QLatin1String("required_runtime")));
        package.sizeUncompressed = size(data.value(QLatin1String("size_uncompressed")));
        package.title = text(data.value(QLatin1String("title")));
        package.updateType = text(data.value(QLatin1String("update_type")));
        package.hash = text(element.value(QLatin1String("hash")));
        package.kind = text(element.value(QLatin1String("kind")));
        package.size = size(element.value(QLatin1String("size")));
        package.type = text(element.value(QLatin1String("type")));
        package.url = QUrl(text(element.value(QLatin1String("url"))));
        package.modified = date(element.value(QLatin1String("modified")));

        // Remembered values: once a package carries a previous modification date, the
        // dates decide about updates and the version texts are left alone.
        const QString previous = element.value(QLatin1String("previouslyModified"))
                                     .toString(dateText(package.previouslyModified));
        // previous is the element's "previouslyModified" string when present, otherwise the
        // package's own remembered date as text. Server JSON lacks that key, so a date the package
        // already holds is kept. Without a date, diskVersion keeps the first version seen.
        // Example: a package held version "1.0" and the server sends "1.1", giving diskVersion
        // "1.0" and version "1.1", which checkUpdate then reports as an update.
        if (!previous.isEmpty()) {
            package.previouslyModified = QDateTime::fromString(previous, Qt::ISODate);
        } else {
            QString diskVersion = data.value(QLatin1String("diskVersion")).toString(package.diskVersion);
            if (diskVersion.isEmpty())
                diskVersion = package.diskVersion;
            if (diskVersion.isEmpty())
                diskVersion = package.version;
            package.diskVersion = diskVersion;
            package.version = text(data.value(QLatin1String("version")));
        }
    }

    // The sort puts base-kind packages first and orders the rest by aid ascending; stable_sort
    // keeps elements with equal keys in their merged order. Example: (addon "b", base "z", addon
    // "a") becomes (z, a, b).
    std::stable_sort(packages.begin(), packages.end(),
                     [](const std::unique_ptr<AdditionalInfo> &a, const std::unique_ptr<AdditionalInfo> &b) {
                         const bool aBase = a->kind == baseKind;
                         const bool bBase = b->kind == baseKind;
                         if (aBase != bBase)
                             return aBase;
                         return a->aid < b->aid;
                     });
}

void DuaServiceInfo::toJson(QJsonObject *out) const
{
    // A null target is logged and nothing is written.
    if (!out) {
        qCCritical(lcProducts) << "Can't get ServiceData Json!";
        return;
    }
    QJsonArray list;
    for (const auto &package : packages) {
        const QJsonObject data{
            {QLatin1String("aid"), package->aid},
            {QLatin1String("description"), package->description},
            {QLatin1String("entrypoint"), package->entryPoint},
            {QLatin1String("last_change"), dateText(package->lastChange)},
            {QLatin1String("prerequest_aid"), package->prerequestAid},
            {QLatin1String("required_runtime"), package->requiredRuntime},
            {QLatin1String("size_uncompressed"), sizeText(package->sizeUncompressed)},
            {QLatin1String("title"), package->title},
            {QLatin1String("update_type"), package->updateType},
            {QLatin1String("version"), package->version},
            {QLatin1String("diskVersion"), package->diskVersion},
        };
        // previouslyModified is stored, as an empty string when invalid, so that fromJson can
        // restore it and checkUpdate keeps using dates rather than versions.
        list.append(QJsonObject{
            {QLatin1String("data"), data},
            {QLatin1String("hash"), package->hash},
            {QLatin1String("kind"), package->kind},
            {QLatin1String("modified"), dateText(package->modified)},
            {QLatin1String("previouslyModified"), dateText(package->previouslyModified)},
            {QLatin1String("size"), sizeText(package->size)},
            {QLatin1String("type"), package->type},
        });
    }
    out->insert(QLatin1String("application_list"), list);
    // With no packages the id is written as an empty string.
    out->insert(QLatin1String("id"), packages.empty() ? QString() : packages.front()->id);
}

void DuaServiceInfo::dump() const
{
#ifndef VELMO_DISCARD_LOG
    qCInfo(lcProducts) << "DuaServiceInfo"
                       << "m_loaded" << loaded << "m_updateAvailable" << updateAvailable << "m_packages"
                       << packages.size();
    for (const auto &p : packages) {
        qCInfo(lcProducts) << "AdditionalInfo"
                           << "m_url" << p->url << "m_aid" << p->aid << "m_prerequestAid" << p->prerequestAid
                           << "m_description" << p->description << "m_entryPoint" << p->entryPoint << "m_title"
                           << p->title << "m_updateType" << p->updateType << "m_version" << p->version
                           << "m_diskVersion" << p->diskVersion << "m_hash" << p->hash << "m_type" << p->type
                           << "m_kind" << p->kind << "m_requiredRuntime" << p->requiredRuntime << "m_id" << p->id
                           << "m_modified" << p->modified << "m_previouslyModified" << p->previouslyModified
                           << "m_lastChange" << p->lastChange << "m_size" << p->size << "m_sizeUncompressed"
                           << p->sizeUncompressed << "m_downloading" << p->downloading << "m_extracting"
                           << p->extracting << "m_downloadProgress" << p->downloadProgress;
    }
#endif
}

QString DuaServiceInfo::entryPoint() const
{
    // After the sort, the first package is a base-kind package whenever one exists.
    return packages.empty() ? QString() : packages.front()->entryPoint;
}

// Cases in order: an invalid modified date is logged and gives false with no change; a remembered
// date gives an update exactly when it is older than modified; a package with no version records
// modified and gives false. Otherwise the versions are migrated: previouslyModified is set to one
// day before modified if an update is found, so later calls keep returning true until that date is
// reset to modified. The versions are then cleared, so the migration runs once.
bool DuaServiceInfo::checkUpdate(AdditionalInfo *package)
{
    if (!package)
        return false;

    if (!package->modified.isValid()) {
        qCCritical(lcProducts).noquote() << "Invalid modified Date"
                                         << QStringLiteral("%1 (%2)").arg(package->title, package->id)
                                         << package->modified;
        return false;
    }
    if (package->previouslyModified.isValid())
        return package->previouslyModified < package->modified;

    if (package->version.isEmpty()) {
        package->previouslyModified = package->modified;
        return false;
    }

    // Data from before date tracking: the versions tell, once. Afterwards the dates
    // carry the answer: a day before `modified` keeps the update visible until the
    // package is installed again.
    const bool update = std::any_of(packages.begin(), packages.end(), [](const std::unique_ptr<AdditionalInfo> &p) {
        // The check looks at every package in the list, not only the one passed in.
        return !p->diskVersion.isEmpty() && p->diskVersion != p->version;
    });
    package->previouslyModified = update ? package->modified.addDays(-1) : package->modified;
    package->diskVersion.clear();
    package->version.clear();
    return update;
}

void DuaServiceInfo::checkUpdates()
{
    // The flag is reset first. Because the loop stops at the first update, packages after it are
    // not checked on this call and keep their unmigrated data until a later call.
    updateAvailable = false;
    for (const auto &package : packages) {
        if (checkUpdate(package.get())) {
            updateAvailable = true;
            break;
        }
    }
}

} // namespace VelmoApp
