/*
 * Presents the product manager's table to QML as a list model, then sorts and filters it for the
 * shelf. DuaModel keeps one Dua wrapper per row and matches rows to the manager's list by
 * position. On each load it rebinds the kept wrappers to the products at the same index and adds
 * or removes rows only at the end, so views keep their delegates. An empty table shows placeholder
 * rows instead. DuaFilter reads either such a model or another DuaFilter, chosen by its data
 * source mode, and maps each row back to a product for filtering by readiness, demo flag and
 * search text, and for sorting by the chosen role.
 */
#include "duamodel.h"

#include "dua.h"
#include "duadata.h"
#include "duamanager.h"
#include "logging.h"

#include <QLocale>

namespace VelmoApp {

// --- DuaModel ---------------------------------------------------------------------------------

DuaModel::DuaModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

DuaModel::~DuaModel() = default;

int DuaModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : m_duas.size();
}

QVariant DuaModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_duas.size())
        return QVariant();
    const VelmoApp::Dua *dua = m_duas.at(index.row());
    switch (role) {
    // DisplayRole falls through to the title, so plain item views show the same text as the titel
    // role.
    case Qt::DisplayRole:
    case TitelRole: return dua->titel();
    case SubtitleRole: return dua->subtitle();
    case BestandteilRole: return dua->bestandteil();
    case ProductNumberRole: return dua->productNumber();
    case ProductNumberAltRole: return dua->productNumberAlternative();
    case StatusIdRole: return dua->statusId();
    case CoverUrlRole: return dua->coverUrl();
    case ClicksRole: return dua->clicks();
    case BookshelfIdRole: return dua->bookshelfId();
    case DienstIdRole: return dua->dienstId();
    case TimestampRole: return dua->timestamp();
    case LastClickedRole: return dua->lastClicked();
    case ProductLinkRole: return dua->productLink();
    case ReadyRole: return dua->ready();
    case GratisRole: return dua->gratis();
    case FavoriteRole: return dua->favorite();
    case PriceRole: return dua->price();
    case DuaStatusRole: return int(dua->status());
    // The wrapper itself, for delegates that call its methods; the model deletes it in
    // dropWrappers when its row leaves, so it is valid only while the row exists.
    case DuaRole: return QVariant::fromValue(const_cast<VelmoApp::Dua *>(dua));
    default: return QVariant();
    }
}

QHash<int, QByteArray> DuaModel::roleNames() const
{
    // Replaces Qt's default names, so QML has no display role, only the names listed here.
    return {
        {TitelRole, "titel"},
        {SubtitleRole, "subtitle"},
        {BestandteilRole, "bestandteil"},
        {ProductNumberRole, "productNumber"},
        {ProductNumberAltRole, "productNumberAlternative"},
        {StatusIdRole, "statusId"},
        {CoverUrlRole, "coverUrl"},
        {ClicksRole, "clicks"},
        {BookshelfIdRole, "bookshelfId"},
        {DienstIdRole, "dienstId"},
        {TimestampRole, "timestamp"},
        {LastClickedRole, "lastClicked"},
        {ProductLinkRole, "productLink"},
        {ReadyRole, "ready"},
        {GratisRole, "gratis"},
        {FavoriteRole, "favorite"},
        {PriceRole, "price"},
        {DuaStatusRole, "status"},
        {DuaRole, "dua"},
    };
}

void DuaModel::setDataProvider(DuaManager *manager)
{
    // Setting the same manager again returns early, so no duplicate connections form.
    if (m_dataProvider == manager)
        return;
    if (m_dataProvider)
        disconnect(m_dataProvider, nullptr, this, nullptr);
    m_dataProvider = manager;
    if (manager) {
        // aboutToReset empties the model and duaDataLoaded rebuilds it, subject to holding;
        // duaDataChanged, progressChanged and validDuaCountChanged are only passed on, without
        // touching the rows.
        connect(manager, &DuaManager::aboutToReset, this, &DuaModel::reset);
        connect(manager, &DuaManager::duaDataLoaded, this, &DuaModel::sync);
        connect(manager, &DuaManager::duaDataChanged, this, &DuaModel::duasChanged);
        connect(manager, &DuaManager::progressChanged, this, &DuaModel::setProgress);
        connect(manager, &DuaManager::validDuaCountChanged, this, &DuaModel::validDuaCountChanged);
    }
    emit dataProviderChanged();
    // The rows fill at once from the new manager rather than at its next load; a null manager
    // leaves placeholder rows.
    const QList<DuaData *> list = manager ? manager->duas() : QList<DuaData *>();
    if (list.isEmpty())
        showPlaceholders(placeholderCount);
    else
        merge(list);
}

void DuaModel::setHolding(bool holding)
{
    if (m_holding == holding)
        return;
    m_holding = holding;
    emit holdingChanged();
    // Leaving the shelf applies the table change held back while holding; if none was held,
    // nothing runs.
    if (!holding && m_held)
        sync();
}

void DuaModel::sync()
{
    if (!m_dataProvider) {
        qCWarning(lcProducts) << "No DataProvider DuaModel!";
        return;
    }
    // Only what the background check brings waits; what the user did shows at once.
    if (m_holding && m_dataProvider->isChecking() && !m_duas.isEmpty()) {
        // An empty model is never held, so the first load always shows. One flag is enough,
        // because sync reads the manager's current list when it finally runs.
        m_held = true;
        return;
    }
    m_held = false;
    const QList<DuaData *> list = m_dataProvider->duas();
    if (list.isEmpty())
        showPlaceholders(placeholderCount);
    else
        merge(list);
}

VelmoApp::Dua *DuaModel::newWrapper(DuaData *data)
{
    // Each wrapper reports its own downloading changes, which keep the downloading count current.
    auto *wrapper = new VelmoApp::Dua(data, this);
    connect(wrapper, &VelmoApp::Dua::downloadingChanged, this, [this, wrapper] { updateDownloading(wrapper); });
    return wrapper;
}

void DuaModel::showPlaceholders(int n)
{
    const QList<VelmoApp::Dua *> old = m_duas;
    // The old wrappers are deleted only after endResetModel, once views have let go of the old
    // rows.
    beginResetModel();
    m_duas.clear();
    for (int i = 0; i < n; ++i) {
        // Each placeholder gets its own DuaData flagged as placeholder; DuaFilter lets these
        // through its product rules.
        auto *data = new DuaData();
        data->setPlaceholder(true);
        VelmoApp::Dua *wrapper = newWrapper(data);
        m_duas.append(wrapper);
        updateDownloading(wrapper);
    }
    endResetModel();
    emit countChanged();
    emit duasChanged();
    dropWrappers(old);
}

void DuaModel::merge(const QList<DuaData *> &list)
{
    // Rows are matched by position, not by id: row i always shows list[i], and only the tail is
    // inserted or removed. Example: 3 rows and a list of 5 insert rows 3 and 4 for list[3] and
    // list[4], then rebind rows 0 to 2 and announce rows 0 to 4 as changed.
    const int n = m_duas.size();
    const int m = list.size();
    // Same length: only a rebind, and count and duas signals are not emitted.
    if (n == m) {
        for (int i = 0; i < n; ++i)
            m_duas.at(i)->setData(list.at(i));
        if (n > 0)
            emit dataChanged(index(0), index(n - 1));
        return;
    }
    if (n < m) {
        beginInsertRows(QModelIndex(), n, m - 1);
        for (int i = n; i < m; ++i) {
            VelmoApp::Dua *wrapper = newWrapper(list.at(i));
            m_duas.append(wrapper);
            updateDownloading(wrapper);
        }
        endInsertRows();
        // The kept rows change their product after the insertion, announced below, so
        // that views never see a row change inside a structural change.
        for (int i = 0; i < n; ++i)
            m_duas.at(i)->setData(list.at(i));
        emit dataChanged(index(0), index(m - 1));
    } else {
        // Example: 5 rows and a list of 3 remove rows 3 and 4, deleting their wrappers inside the
        // removal, then rebind rows 0 to 2.
        beginRemoveRows(QModelIndex(), m, n - 1);
        const QList<VelmoApp::Dua *> dropped = m_duas.mid(m);
        m_duas.erase(m_duas.begin() + m, m_duas.end());
        dropWrappers(dropped);
        endRemoveRows();
        for (int i = 0; i < m; ++i)
            m_duas.at(i)->setData(list.at(i));
        if (m > 0)
            emit dataChanged(index(0), index(m - 1));
    }
    emit countChanged();
    emit duasChanged();
}

void DuaModel::reset()
{
    // The model stays empty, without placeholders, until the manager's next load.
    const QList<VelmoApp::Dua *> old = m_duas;
    beginResetModel();
    m_duas.clear();
    endResetModel();
    dropWrappers(old);
    emit countChanged();
    emit duasChanged();
}

void DuaModel::dropWrappers(const QList<VelmoApp::Dua *> &wrappers)
{
    // A product that leaves the model no longer counts as downloading here.
    for (VelmoApp::Dua *wrapper : wrappers) {
        // Disconnecting first keeps signals of the dying wrapper away from this model.
        disconnect(wrapper, nullptr, this, nullptr);
        // Ids are removed by value, so this also clears the entry of any other row with the same
        // id.
        if (m_downloadingIds.removeAll(wrapper->dienstId()) > 0)
            emit downloadingChanged();
        delete wrapper;
    }
}

void DuaModel::updateDownloading(VelmoApp::Dua *wrapper)
{
    // Each downloading id is listed once, so two rows of one product count once in the downloading
    // property.
    const QString id = wrapper->dienstId();
    if (wrapper->downloading()) {
        if (!m_downloadingIds.contains(id)) {
            m_downloadingIds.append(id);
            emit downloadingChanged();
        }
    } else if (m_downloadingIds.contains(id)) {
        m_downloadingIds.removeAll(id);
        emit downloadingChanged();
    }
}

void DuaModel::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

int DuaModel::indexOf(const QString &id) const
{
    // An empty id never matches, not even a row whose id is empty; otherwise the first row with
    // the id wins.
    if (id.isEmpty())
        return -1;
    for (int i = 0; i < m_duas.size(); ++i) {
        if (m_duas.at(i)->dienstId() == id)
            return i;
    }
    return -1;
}

VelmoApp::Dua *DuaModel::dua(const QString &id) const
{
    return at(indexOf(id));
}

VelmoApp::Dua *DuaModel::at(int proxyIndex) const
{
    // Out of range, including -1 from indexOf or last() on an empty model, gives null.
    if (proxyIndex < 0 || proxyIndex >= m_duas.size())
        return nullptr;
    return m_duas.at(proxyIndex);
}

VelmoApp::Dua *DuaModel::at(const QModelIndex &proxyIndex) const
{
    return at(proxyIndex.row());
}

VelmoApp::Dua *DuaModel::first() const
{
    return at(0);
}

VelmoApp::Dua *DuaModel::last() const
{
    return at(m_duas.size() - 1);
}

// --- DuaFilter --------------------------------------------------------------------------------

DuaFilter::DuaFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_collator(QLocale(QLocale::German, QLocale::Germany))
{
    // Sorting on column 0 is active from the start; with m_sortRole still 0, lessThan finds every
    // pair equal.
    sort(0, m_sortOrder);
    // The base signal with indexes is re-emitted as the argument-free dataChanged, plus count,
    // first and last.
    connect(this, &QAbstractItemModel::dataChanged, this, &DuaFilter::relayChange);
    // Re-filtering changes the rows without item-data changes; QML bindings on count,
    // first and last must hear of it too.
    const auto rowsMoved = [this] {
        emit countChanged();
        emit firstChanged();
        emit lastChanged();
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(this, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(this, &QAbstractItemModel::modelReset, this, rowsMoved);
    connect(this, &QAbstractItemModel::layoutChanged, this, rowsMoved);
}

DuaFilter::~DuaFilter() = default;

QAbstractItemModel *DuaFilter::input() const
{
    // Auto prefers the filter and falls back to the model; Model reads only the model and Filter
    // only the filter. Example: with mode Filter and no filter set, the result is null even if a
    // model is set.
    if (m_filter && m_dataSource != Model)
        return m_filter;
    if (m_model && m_dataSource != Filter)
        return m_model;
    return nullptr;
}

VelmoApp::Dua *DuaFilter::inputAt(int row) const
{
    QAbstractItemModel *in = input();
    // Rows belong to the model the proxy currently reads; until chooseSource has caught up,
    // lookups give null and the row is filtered out.
    if (!in || in != sourceModel())
        return nullptr;
    // A chained filter's row is one of its own proxy rows, so it passes through that filter's
    // sorting and filtering.
    if (in == m_filter)
        return m_filter->at(row);
    return m_model->at(row);
}

void DuaFilter::relayChange()
{
    emit dataChanged();
    emit countChanged();
    emit firstChanged();
    emit lastChanged();
}

void DuaFilter::chooseSource()
{
    QAbstractItemModel *in = input();
    // setSourceModel runs only on a real change, since it resets the proxy; the relay runs every
    // time.
    if (in != m_source) {
        m_source = in;
        emit sourceChanged();
        setSourceModel(in);
        emit countChanged();
    }
    relayChange();
}

void DuaFilter::setSource(QAbstractItemModel *source)
{
    // Other types, and null, leave both inputs unchanged.
    if (auto *model = qobject_cast<DuaModel *>(source))
        setModel(model);
    else if (auto *filter = qobject_cast<DuaFilter *>(source))
        setFilter(filter);
}

void DuaFilter::setDataSource(DataSource dataSource)
{
    if (m_dataSource == dataSource)
        return;
    m_dataSource = dataSource;
    emit dataSourceChanged();
}

void DuaFilter::setModel(DuaModel *model)
{
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        // Changes of a model this filter no longer reads are ignored. If it still reads the model
        // while the mode asks for the filter, the source is chosen again instead of relayed.
        connect(model, &DuaModel::duasChanged, this, [this] {
            if (m_source != m_model)
                return;
            if (m_dataSource == Filter)
                chooseSource();
            else
                relayChange();
        });
        // A new row count refilters and resorts everything through invalidate(). A new valid count
        // only refilters, through the base's invalidateFilter rather than this class's resorting
        // one.
        connect(model, &DuaModel::countChanged, this, &DuaFilter::invalidate);
        connect(model, &DuaModel::validDuaCountChanged, this, [this] { QSortFilterProxyModel::invalidateFilter(); });
    }
    emit modelChanged();
    chooseSource();
}

void DuaFilter::setFilter(DuaFilter *filter)
{
    if (m_filter == filter || filter == this)
        return;
    if (m_filter)
        disconnect(m_filter, nullptr, this, nullptr);
    m_filter = filter;
    if (filter) {
        // qOverload<> selects the argument-free dataChanged that relayChange emits, not the base
        // signal with indexes.
        connect(filter, qOverload<>(&DuaFilter::dataChanged), this, [this] {
            if (m_source != m_filter)
                return;
            if (m_dataSource == Model)
                chooseSource();
            else
                relayChange();
        });
    }
    emit filterChanged();
    chooseSource();
}

void DuaFilter::setSortRole(int role)
{
    if (m_sortRole == role)
        return;
    m_sortRole = role;
    emit sortRoleChanged();
    // A new role needs a full pass, so invalidate() refilters and resorts.
    invalidate();
}

void DuaFilter::setSortOrder(Qt::SortOrder order)
{
    if (m_sortOrder == order)
        return;
    m_sortOrder = order;
    emit sortOrderChanged();
    sort(0, m_sortOrder);
    emit filterChanged();
}

void DuaFilter::setShowDemos(bool show)
{
    if (m_showDemos == show)
        return;
    m_showDemos = show;
    emit showDemosChanged();
    // Demo rows appear or vanish in filterAcceptsRow, so the proxy is rebuilt.
    invalidate();
}

void DuaFilter::invalidateFilter()
{
    // Everything is filtered and sorted again, but without invalidate(): its unhinted layout
    // change makes the views drop every card and the scroll position. Rows come and go one
    // by one here, and the new order is announced as a sort.
    QSortFilterProxyModel::invalidateFilter();
    resort();
}

void DuaFilter::resort()
{
    // sort() skips an unchanged column and order; passing through "unsorted" forces a pass.
    QSortFilterProxyModel::sort(-1, m_sortOrder);
    QSortFilterProxyModel::sort(0, m_sortOrder);
}

void DuaFilter::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    // An empty search matches everything and matchesSearch skips the cache, so it is dropped.
    m_search = ShelfSearch(text);
    if (m_search.isEmpty())
        m_haystacks.clear();
    emit searchTextChanged();
    // Only the rows change, not their order: the views keep the cards that stay.
    QSortFilterProxyModel::invalidateFilter();
}

bool DuaFilter::matchesSearch(const VelmoApp::Dua *dua) const
{
    if (m_search.isEmpty())
        return true;
    const QStringList fields{dua->titel(), dua->subtitle(), dua->bestandteil(), dua->klassenstufe(),
                             dua->productNumber()};
    // The cache is keyed by wrapper address but checked by text. A wrapper rebound to another
    // product by merge, or a new wrapper at a reused address, gets a fresh haystack when the
    // joined texts differ from the stored source.
    auto it = m_haystacks.find(dua);
    if (it == m_haystacks.end() || it->source != fields.join(QLatin1Char('\n')))
        it = m_haystacks.insert(dua, ShelfSearch::haystack(fields, dua->productNumber()));
    return m_search.matches(*it);
}

bool DuaFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    // Rows the input cannot resolve, and products not ready, never show.
    const VelmoApp::Dua *dua = inputAt(sourceRow);
    if (!dua || !dua->ready())
        return false;
    // Demos need showDemos and a matching search. Other products must be storable, have a package,
    // or be a placeholder, and must also match.
    if (dua->isDemo())
        return m_showDemos && matchesSearch(dua);
    return (dua->storable() || dua->status() != VelmoApp::Dua::NoPackage || dua->placeholder()) && matchesSearch(dua);
}

bool DuaFilter::titleLess(const VelmoApp::Dua *left, const VelmoApp::Dua *right) const
{
    // Titles compare by German collation, set in the constructor, not by code points.
    return m_collator.compare(left->titel(), right->titel()) < 0;
}

bool DuaFilter::lessThan(const QModelIndex &leftIndex, const QModelIndex &rightIndex) const
{
    const VelmoApp::Dua *left = inputAt(leftIndex.row());
    const VelmoApp::Dua *right = inputAt(rightIndex.row());
    // A row that cannot be resolved counts as equal to any other.
    if (!left || !right)
        return false;
    switch (m_sortRole) {
    case DuaModel::TitelRole:
        return titleLess(left, right);
    case DuaModel::ClicksRole:
        return left->clicks() < right->clicks();
    case DuaModel::TimestampRole:
        // This role sorts by fromDate(), not by the timestamp() value the model shows for it.
        return left->fromDate() < right->fromDate();
    case DuaModel::LastClickedRole:
        return left->lastClicked() < right->lastClicked();
    case DuaModel::FavoriteRole:
        // Favourites form the upper group, ordered by title among themselves. (Comparing
        // titles also across the groups would make the order depend on the sort run.)
        if (left->favorite() && right->favorite())
            return titleLess(left, right);
        // A non-favourite is less than a favourite, so in ascending order favourites come last;
        // two non-favourites compare equal both ways.
        return !left->favorite() && right->favorite();
    case DuaModel::DuaStatusRole: {
        const auto group = [](const VelmoApp::Dua *dua) {
            if (dua->status() != VelmoApp::Dua::NoPackage)
                return 2; // installed
            if (dua->downloading() || dua->extracting())
                return 1; // busy
            return 0;     // idle
        };
        // Ascending order runs idle, busy, installed. Titles break ties only among busy and
        // installed rows, so idle rows compare equal. Example: installed against downloading gives
        // 2 and 1, so the downloading one sorts first.
        const int l = group(left);
        const int r = group(right);
        if (l == r)
            return l > 0 && titleLess(left, right);
        return l < r;
    }
    default:
        // Any other role, including the default 0, makes every pair equal.
        return false;
    }
}

int DuaFilter::indexOf(const QString &id) const
{
    // The result is a row of the input, not of this proxy.
    if (m_filter && input() == m_filter)
        return m_filter->indexOf(id);
    if (m_model && input() == m_model)
        return m_model->indexOf(id);
    return -1;
}

VelmoApp::Dua *DuaFilter::at(int proxyIndex) const
{
    // Past the end, index() gives an invalid index, which the overload below turns into null.
    if (proxyIndex < 0)
        return nullptr;
    return at(index(proxyIndex, 0));
}

VelmoApp::Dua *DuaFilter::at(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.row() < 0)
        return nullptr;
    const QModelIndex sourceIndex = mapToSource(proxyIndex);
    if (!sourceIndex.isValid())
        return nullptr;
    // The proxy row is first mapped to the input's row, then the product is looked up there.
    return inputAt(sourceIndex.row());
}

VelmoApp::Dua *DuaFilter::Dua(const QString &id) const
{
    if (id.isEmpty())
        return nullptr;
    // The lookup ignores this proxy's filter, so it can return a product that is hidden here.
    if (m_filter && input() == m_filter)
        return m_filter->Dua(id);
    if (m_model && input() == m_model)
        return m_model->dua(id);
    return nullptr;
}

VelmoApp::Dua *DuaFilter::first() const
{
    return at(0);
}

VelmoApp::Dua *DuaFilter::last() const
{
    // Last in this proxy's sorted, filtered order; an empty proxy gives at(-1), which is null.
    return at(rowCount() - 1);
}

VelmoApp::Dua *DuaFilter::get(int index) const
{
    if (index < 0)
        return nullptr;
    // Unlike at(), the index is taken as a row of the input, without mapping through this proxy.
    return inputAt(index);
}

VelmoApp::Dua *DuaFilter::get(const QModelIndex &index) const
{
    // An invalid index gives null; a valid one's row is read as an input row.
    return get(index.isValid() ? index.row() : -1);
}

} // namespace VelmoApp
