/*
 * Declares the shelf's two QML models. DuaModel mirrors DuaManager's product table with one Dua
 * wrapper per row, and shows placeholder rows while the table is empty. DuaFilter is a sort and
 * filter proxy over a DuaModel or another DuaFilter. DuaModel follows the manager through the
 * signals connected in setDataProvider. DuaFilter picks its input from its model and filter
 * properties by its DataSource mode, and resolves each row back to a Dua for filtering, sorting
 * and lookups.
 */
#pragma once

#include "duamanager.h"
#include "shelfsearch.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>

namespace VelmoApp {

// Dua is the per-row wrapper that DuaModel creates and deletes; DuaData is the product record from
// DuaManager::duas() that it wraps.
class Dua;
class DuaData;
class DuaManager;

// The product manager's table as a flat list of Dua wrappers, one row per product.
class DuaModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(VelmoApp::Dua *first READ first NOTIFY duasChanged)
    Q_PROPERTY(VelmoApp::Dua *last READ last NOTIFY duasChanged)
    Q_PROPERTY(VelmoApp::DuaManager *dataProvider READ dataProvider WRITE setDataProvider NOTIFY dataProviderChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int downloading READ downloading NOTIFY downloadingChanged)
    // The pointer rests on the shelf: what the background check of the shelf brings
    // (new cards, a new order) waits until it leaves, so that no card moves under it.
    Q_PROPERTY(bool holding READ holding WRITE setHolding NOTIFY holdingChanged)

public:
    // Role numbers are fixed: Qt::UserRole + 11, + 12 and + 16 name no role, and after each jump
    // the count continues from the explicit value, so DuaRole is Qt::UserRole + 21.
    enum DuaRoles {
        TitelRole = Qt::UserRole,
        SubtitleRole,
        BestandteilRole,
        ProductNumberRole,
        ProductNumberAltRole,
        StatusIdRole,
        CoverUrlRole,
        ClicksRole,
        BookshelfIdRole,
        DienstIdRole,
        TimestampRole,
        LastClickedRole = Qt::UserRole + 13,
        ProductLinkRole,
        ReadyRole,
        GratisRole = Qt::UserRole + 17,
        FavoriteRole,
        PriceRole,
        DuaStatusRole,
        DuaRole
    };
    Q_ENUM(DuaRoles)

    // Rows shown while the manager's table is empty.
    static constexpr int placeholderCount = 25;

    explicit DuaModel(QObject *parent = nullptr);
    ~DuaModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows of the model, placeholders included.
    int count() const { return m_duas.size(); }
    DuaManager *dataProvider() const { return m_dataProvider; }
    // Moves every connection to the new manager and fills the rows from it at once.
    void setDataProvider(DuaManager *manager);
    bool loading() const { return m_loading; }
    // The manager's last progressChanged value, passed on unchanged.
    int progress() const { return m_progress; }
    // Number of distinct product ids downloading among the rows.
    int downloading() const { return m_downloadingIds.size(); }
    bool holding() const { return m_holding; }
    // Releasing applies a held table change at once.
    void setHolding(bool holding);

    // Row of the first product with this id, or -1; empty ids never match.
    Q_INVOKABLE int indexOf(const QString &id) const;
    Q_INVOKABLE VelmoApp::Dua *dua(const QString &id) const;
    // Rows of this model; out of range gives null.
    Q_INVOKABLE VelmoApp::Dua *at(int proxyIndex) const;
    Q_INVOKABLE VelmoApp::Dua *at(const QModelIndex &proxyIndex) const;
    Q_INVOKABLE VelmoApp::Dua *first() const;
    Q_INVOKABLE VelmoApp::Dua *last() const;

signals:
    // Also relayed from the manager's duaDataChanged, so it can fire without any row change.
    void duasChanged();
    // DuaFilter refilters and resorts everything when this fires.
    void countChanged();
    void dataProviderChanged();
    void loadingChanged(bool newLoading);
    void downloadingChanged();
    void progressChanged();
    // Relayed from the manager; DuaFilter refilters on it.
    void validDuaCountChanged();
    void holdingChanged();

private:
    void sync();
    void showPlaceholders(int n);
    void merge(const QList<DuaData *> &list);
    void reset();
    Dua *newWrapper(DuaData *data);
    void updateDownloading(Dua *wrapper);
    void dropWrappers(const QList<Dua *> &wrappers);
    void setProgress(int progress);

    // Owned wrappers; after each merge, row i wraps the manager's product i.
    QList<Dua *> m_duas;
    QPointer<DuaManager> m_dataProvider;
    // Ids of downloading rows, each listed once.
    QStringList m_downloadingIds;
    bool m_loading = true;
    int m_progress = 0;
    bool m_holding = false;
    // A change of the table waits for the pointer to leave.
    bool m_held = false;
};

// Sorts and filters a DuaModel (or another DuaFilter) for the shelf.
class DuaFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QAbstractItemModel *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(DataSource dataSource READ dataSource WRITE setDataSource NOTIFY dataSourceChanged)
    Q_PROPERTY(VelmoApp::DuaModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(VelmoApp::DuaFilter *filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(VelmoApp::Dua *first READ first NOTIFY firstChanged)
    Q_PROPERTY(VelmoApp::Dua *last READ last NOTIFY lastChanged)
    Q_PROPERTY(int sortRole READ sortRole WRITE setSortRole NOTIFY sortRoleChanged)
    Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(bool showDemos READ showDemos WRITE setShowDemos NOTIFY showDemosChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    // Which input the proxy reads; Auto prefers another filter over the model.
    enum DataSource { Auto = 0, Model = 1, Filter = 2 };
    Q_ENUM(DataSource)

    explicit DuaFilter(QObject *parent = nullptr);
    ~DuaFilter() override;

    // Rows after filtering, not rows of the input.
    int count() const { return rowCount(); }
    QAbstractItemModel *source() const { return m_source; }
    // Accepts a DuaModel or a DuaFilter and sets the matching property.
    void setSource(QAbstractItemModel *source);
    DataSource dataSource() const { return m_dataSource; }
    void setDataSource(DataSource dataSource);
    DuaModel *model() const { return m_model; }
    void setModel(DuaModel *model);
    DuaFilter *filter() const { return m_filter; }
    // Chains this proxy behind another DuaFilter, whose sorted and filtered rows become its input.
    void setFilter(DuaFilter *filter);
    int sortRole() const { return m_sortRole; }
    void setSortRole(int role);
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(Qt::SortOrder order);
    bool showDemos() const { return m_showDemos; }
    void setShowDemos(bool show);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // Public, hiding the base's protected method; it refilters and resorts without a layout reset.
    Q_INVOKABLE void invalidateFilter();
    Q_INVOKABLE int indexOf(const QString &id) const;
    Q_INVOKABLE VelmoApp::Dua *at(int proxyIndex) const;
    Q_INVOKABLE VelmoApp::Dua *at(const QModelIndex &proxyIndex) const;
    // Looks up by id in the input, whatever this proxy's filter says.
    Q_INVOKABLE VelmoApp::Dua *Dua(const QString &id) const;
    Q_INVOKABLE VelmoApp::Dua *first() const;
    Q_INVOKABLE VelmoApp::Dua *last() const;
    // Takes a row of the input, not of this proxy.
    Q_INVOKABLE VelmoApp::Dua *get(int index) const;
    Q_INVOKABLE VelmoApp::Dua *get(const QModelIndex &index) const;

signals:
    void sourceChanged();
    // Argument-free, beside the base's dataChanged with indexes; emitted on every relayed change.
    void dataChanged();
    void countChanged();
    void dataSourceChanged();
    void modelChanged();
    void filterChanged();
    void firstChanged();
    void lastChanged();
    void sortRoleChanged();
    void sortOrderChanged();
    void showDemosChanged();
    void searchTextChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // The input's product at one of its rows.
    VelmoApp::Dua *inputAt(int row) const;
    // The input the mode selects, which can differ from the proxy's source until chooseSource
    // runs.
    QAbstractItemModel *input() const;
    void chooseSource();
    void relayChange();
    void resort();
    bool titleLess(const VelmoApp::Dua *left, const VelmoApp::Dua *right) const;
    bool matchesSearch(const VelmoApp::Dua *dua) const;

    DataSource m_dataSource = Auto;
    // The input last passed to setSourceModel.
    QPointer<QAbstractItemModel> m_source;
    QPointer<DuaModel> m_model;
    QPointer<DuaFilter> m_filter;
    QCollator m_collator;
    // 0 matches no sort role, so every pair compares equal until a role is set.
    int m_sortRole = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_showDemos = true;
    QString m_searchText;
    // The parsed search text; when empty, it matches every product.
    ShelfSearch m_search;
    // Each product's texts in searchable form, made again when they change.
    mutable QHash<const VelmoApp::Dua *, ShelfSearch::Haystack> m_haystacks;
};

} // namespace VelmoApp
