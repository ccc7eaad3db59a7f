/*
 * Exposes one product's packages to QML. The list model reads the package records from its DuaData
 * provider's service record and wraps each one in an AdditionalInfos object. A service change
 * rebuilds the whole list. Download, extract, pause and progress changes are only relayed as
 * signals on the existing wrappers. The wrappers hold raw pointers into the provider's records, so
 * the list is emptied as soon as the provider goes away.
 */
#include "additionalinfos.h"

#include "duadata.h"

namespace VelmoApp {

AdditionalInfos::AdditionalInfos(AdditionalInfo *info, QObject *parent)
    : QObject(parent)
    , m_info(info)
{
    // The wrapper only reads through this pointer and never owns it, so the record must outlive
    // the wrapper.
    Q_ASSERT(info);
    emit dataChanged();
}

void AdditionalInfos::download()
{
    // Only asks for a download: whoever is connected to wantsToDownload starts it.
    emit wantsToDownload();
}

AdditionalInfosModel::AdditionalInfosModel(DuaData *dataProvider, QObject *parent)
    : QAbstractListModel(parent)
    , m_dataProvider(dataProvider)
{
    connectProvider();
    rebuild();
}

// Skips the work only for the same non-null provider, or for null when nothing is listed. Example:
// after the provider is destroyed the guarded pointer reads null, so setDataProvider(nullptr)
// still rebuilds while entries remain, dropping wrappers that point into the destroyed records.
void AdditionalInfosModel::setDataProvider(DuaData *dataProvider)
{
    // A provider being destroyed already reads as null but may leave entries behind.
    if (m_dataProvider == dataProvider && (dataProvider || m_entries.isEmpty()))
        return;
    // Drops every connection from the old provider to this model, the lambdas of connectProvider
    // included, so a swapped-out provider no longer triggers rebuilds.
    if (m_dataProvider)
        disconnect(m_dataProvider, nullptr, this, nullptr);
    m_dataProvider = dataProvider;
    connectProvider();
    emit dataProviderChanged();
    rebuild();
}

void AdditionalInfosModel::connectProvider()
{
    if (!m_dataProvider)
        return;
    connect(m_dataProvider, &DuaData::serviceInfoChanged, this, &AdditionalInfosModel::rebuild);
    // Shared by the progress and pause signals, because both only touch the per-package progress
    // and paused properties, which progressChanged notifies.
    const auto progressed = [this] {
        for (AdditionalInfos *entry : qAsConst(m_entries))
            emit entry->progressChanged();
    };
    connect(m_dataProvider, &DuaData::progressChanged, this, progressed);
    connect(m_dataProvider, &DuaData::pausedChanged, this, progressed);
    // Each package as it is: the product's flags may stay the same while one changes.
    connect(m_dataProvider, &DuaData::packagesChanged, this, [this] {
        for (AdditionalInfos *entry : qAsConst(m_entries)) {
            emit entry->downloadingChanged();
            emit entry->extractingChanged();
            emit entry->progressChanged();
        }
    });
    // The provider may go first; its packages go with it.
    connect(m_dataProvider, &QObject::destroyed, this, [this] {
        // Clears the pointer first so that the rebuild below lists nothing.
        m_dataProvider = nullptr;
        rebuild();
    });
}

void AdditionalInfosModel::rebuild()
{
    // The old wrappers stay alive through the reset and are deleted only after endResetModel, so
    // views finish the reset while the old objects still exist.
    const QList<AdditionalInfos *> old = m_entries;
    beginResetModel();
    m_entries.clear();
    if (m_dataProvider) {
        // One wrapper per package, parented to the model, in the service record's order.
        for (const auto &package : m_dataProvider->service().packages)
            m_entries.append(new AdditionalInfos(package.get(), this));
    }
    endResetModel();
    qDeleteAll(old);
    emit countChanged();
    emit dataChanged();
}

int AdditionalInfosModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : m_entries.size();
}

QVariant AdditionalInfosModel::data(const QModelIndex &index, int role) const
{
    // Out-of-range rows and unknown roles give an empty QVariant.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return QVariant();
    AdditionalInfos *entry = m_entries.at(index.row());
    const AdditionalInfo *info = entry->info();
    switch (role) {
    case UrlRole: return info->url;
    case AidRole: return info->aid;
    case PrerequestAidRole: return info->prerequestAid;
    case DescriptionRole: return info->description;
    case TitleRole: return info->title;
    case UpdateTypeRole: return info->updateType;
    case VersionRole: return info->version;
    case HashRole: return info->hash;
    case TypeRole: return info->type;
    case KindRole: return info->kind;
    case RequiredRuntimeRole: return info->requiredRuntime;
    case ModifiedRole: return info->modified;
    case LastChangeRole: return info->lastChange;
    case SizeRole: return info->size;
    case SizeUncompressedRole: return info->sizeUncompressed;
    case DownloadingRole: return info->downloading;
    case ExtractingRole: return info->extracting;
    // Returns the wrapper itself, so a delegate can bind to its live properties and call
    // download().
    case InfosRole: return QVariant::fromValue(entry);
    default: return QVariant();
    }
}

QHash<int, QByteArray> AdditionalInfosModel::roleNames() const
{
    return {
        {UrlRole, "url"},
        {AidRole, "aid"},
        {PrerequestAidRole, "prerequestAid"},
        {DescriptionRole, "description"},
        {TitleRole, "title"},
        {UpdateTypeRole, "updateType"},
        {VersionRole, "version"},
        {HashRole, "has"},
        {TypeRole, "type"},
        {KindRole, "kind"},
        {RequiredRuntimeRole, "requiredRuntime"},
        {ModifiedRole, "modified"},
        {LastChangeRole, "lastChange"},
        {SizeRole, "size"},
        {SizeUncompressedRole, "sizeUncompressed"},
        {DownloadingRole, "downloading"},
        {ExtractingRole, "extracting"},
        {InfosRole, "infos"},
    };
}

AdditionalInfos *AdditionalInfosModel::at(int proxyIndex) const
{
    // Returns null for any index outside the list instead of asserting.
    if (proxyIndex < 0 || proxyIndex >= m_entries.size())
        return nullptr;
    return m_entries.at(proxyIndex);
}

AdditionalInfos *AdditionalInfosModel::at(const QModelIndex &proxyIndex) const
{
    return proxyIndex.isValid() ? at(proxyIndex.row()) : nullptr;
}

AdditionalInfos *AdditionalInfosModel::first() const
{
    return m_entries.isEmpty() ? nullptr : m_entries.first();
}

AdditionalInfos *AdditionalInfosModel::last() const
{
    return m_entries.isEmpty() ? nullptr : m_entries.last();
}

} // namespace VelmoApp
