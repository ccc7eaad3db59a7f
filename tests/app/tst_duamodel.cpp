/*
 * Exercises DuaModel and DuaFilter against DuaManager instances filled from fixture entries. Each
 * test fills a manager with fill() and attaches it to a model through setDataProvider(), and most
 * tests put one or more DuaFilter proxies on top, so data flows from manager to model to filter.
 * QAbstractItemModelTester instances watch the models while they change and fail the test on any
 * broken model contract. QSignalSpy records which change signals were sent. init() wipes the
 * on-disk data location before every test, so nothing stored by one test is seen by the next.
 */
#include "errorhandler.h"
#include "productfixtures.h"
#include "products/dua.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "products/duamodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>

using namespace VelmoApp;
using namespace ProductFixtures;

namespace {

// Describes one test product. Fields left out of a brace initialisation keep these defaults, so
// the sample() products all have status 0, no clicks, no favourite and the same start date.
struct Product
{
    QString id;
    QString titel;
    int status = 0;
    bool demo = false;
    int clicks = 0;
    // Written into the stored entry as from_date before the manager reads it; the ordering test
    // sorts by it.
    QString fromDate = QStringLiteral("2023-01-01T00:00:00Z");
    bool favorite = false;
    QString lastClicked;
    bool downloading = false;
};

// Adds the products to the manager's table as if read from the shelf store.
void fill(DuaManager &manager, const QList<Product> &products)
{
    for (const Product &p : products) {
        // storedEntry receives the id, a product id formed by prefixing P- to it, the title and
        // the demo flag; the entry is then added through addDua.
        QJsonObject entry = storedEntry(p.id, QStringLiteral("P-") + p.id, p.titel, 1, 0, p.demo);
        entry.insert(QStringLiteral("from_date"), p.fromDate);
        manager.addDua(entry, true);
        // dua(p.id) is looked up only after addDua, so the status and user info are set on the
        // data just created for that id.
        DuaData *data = manager.dua(p.id);
        data->setStatus(p.status);
        data->setUserInfo(QJsonObject{{QStringLiteral("clicks"), p.clicks},
                                      {QStringLiteral("favorite"), p.favorite},
                                      {QStringLiteral("lastClicked"), p.lastClicked}});
        // Marks the first package as downloading and has the data recompute its downloading state;
        // front() requires the fixture entry to carry at least one package.
        if (p.downloading) {
            data->service().packages.front()->downloading = true;
            data->updateDownloading();
        }
    }
    // refreshDuas runs once after the whole list rather than once per product.
    manager.refreshDuas();
}

// Collects titles in filter row order, after filtering and sorting, which is what the ordering
// tests compare against.
QStringList shownTitles(const DuaFilter &filter)
{
    QStringList titles;
    for (int row = 0; row < filter.rowCount(); ++row)
        titles.append(filter.at(row)->titel());
    return titles;
}

} // namespace

class TestDuaModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void placeholdersWhileEmpty();
    void mergeKeepsWrappers_data();
    void mergeKeepsWrappers();
    void resetOnSignOut();
    void downloadingCount();
    void roles();
    void lookups();

    void acceptance_data();
    void acceptance();
    void showDemosSwitch();
    void ordering_data();
    void ordering();
    void statusGrouping();
    void filterIndexOfIsModelRow();
    void chainedFilter();
    void sourceProperty();

private:
    QList<Product> sample() const;
};

void TestDuaModel::initTestCase()
{
    // Test mode makes QStandardPaths return test-specific locations for the rest of the run.
    QStandardPaths::setTestModeEnabled(true);
    // Created once and parented to the test object, so it outlives every test function.
    new ErrorHandler(this);
}

void TestDuaModel::init()
{
    // Runs before each test function and removes anything a previous test stored, so each test
    // starts with an empty store.
    QDir(DuaData::dataLocation()).removeRecursively();
}

QList<Product> TestDuaModel::sample() const
{
    // Zebra, Äpfel, Birne and Apfel land in model rows 0 to 3; the umlaut pair is there to check
    // collation when sorting by title.
    return {{QStringLiteral("1"), QStringLiteral("Zebra")},
            {QStringLiteral("2"), QStringLiteral("Äpfel")},
            {QStringLiteral("3"), QStringLiteral("Birne")},
            {QStringLiteral("4"), QStringLiteral("Apfel")}};
}

void TestDuaModel::placeholdersWhileEmpty()
{
    DuaManager manager(nullptr, nullptr);
    DuaModel model;
    // Both testers are attached before the provider is set, so the switch from placeholders to
    // products is checked for correct change signals.
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    DuaFilter filter;
    filter.setModel(&model);
    QAbstractItemModelTester filterTester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setDataProvider(&manager);
    // An empty manager yields placeholderCount placeholder rows; at(24) being non-null means there
    // are at least 25 of them.
    QCOMPARE(model.count(), DuaModel::placeholderCount);
    QVERIFY(model.at(0)->placeholder());
    QVERIFY(!model.at(24)->ready());
    // The filter reports no rows while the model shows only placeholders.
    QCOMPARE(filter.count(), 0);
    // Products replace the placeholders.
    fill(manager, sample());
    QCOMPARE(model.count(), 4);
    QVERIFY(!model.at(0)->placeholder());
    QCOMPARE(filter.count(), 4);
}

void TestDuaModel::mergeKeepsWrappers_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("5 to 3") << 5 << 3;
    QTest::newRow("3 to 5") << 3 << 5;
    QTest::newRow("4 to 4") << 4 << 4;
}

// With before 5 and after 3, rows 3 and 4 go away in a single rowsRemoved, and the wrappers for
// rows 0 to 2 survive showing the B titles. With 3 to 5, one rowsInserted adds rows 3 and 4. With
// 4 to 4 neither signal fires. No data row produces a modelReset.
void TestDuaModel::mergeKeepsWrappers()
{
    QFETCH(int, before);
    QFETCH(int, after);
    DuaManager first(nullptr, nullptr);
    DuaManager second(nullptr, nullptr);
    QList<Product> a, b;
    for (int i = 0; i < before; ++i)
        a.append({QStringLiteral("a%1").arg(i), QStringLiteral("A%1").arg(i)});
    for (int i = 0; i < after; ++i)
        b.append({QStringLiteral("b%1").arg(i), QStringLiteral("B%1").arg(i)});
    fill(first, a);
    fill(second, b);

    DuaModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setDataProvider(&first);
    // A QPointer turns null once its wrapper is deleted, which is how the test tells kept rows
    // from dropped ones.
    QList<QPointer<Dua>> wrappers;
    for (int i = 0; i < before; ++i)
        wrappers.append(model.at(i));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    model.setDataProvider(&second);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.count(), after);
    for (int i = 0; i < after; ++i)
        QCOMPARE(model.at(i)->titel(), QStringLiteral("B%1").arg(i));
    // Rows are matched by position: the kept wrappers now show the new products.
    for (int i = 0; i < qMin(before, after); ++i)
        QCOMPARE(model.at(i), wrappers.at(i).data());
    if (before > after) {
        QCOMPARE(removed.count(), 1);
        // The arguments of rowsRemoved are parent, first and last, so first must equal after and
        // last must equal before - 1.
        QCOMPARE(removed.first().at(1).toInt(), after);
        QCOMPARE(removed.first().at(2).toInt(), before - 1);
        // The wrapper of the first removed row is deleted along with its row.
        QVERIFY(wrappers.at(after).isNull());
    }
    QCOMPARE(inserted.count(), after > before ? 1 : 0);
    // The products themselves stay with their manager.
    QCOMPARE(first.duas().size(), before);
}

void TestDuaModel::resetOnSignOut()
{
    DuaManager manager(nullptr, nullptr);
    fill(manager, sample());
    DuaModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setDataProvider(&manager);
    QPointer<Dua> wrapper = model.at(0);
    QSignalSpy count(&model, &DuaModel::countChanged);
    // d_clearDuas empties the manager's table, and the model must delete the wrapper it handed out
    // for row 0.
    manager.d_clearDuas();
    QVERIFY(wrapper.isNull());
    // Signed out: the table is empty, so the shelf shows its placeholders again.
    QCOMPARE(model.count(), DuaModel::placeholderCount);
    // At least one countChanged is required, not exactly one, so intermediate emissions are
    // accepted.
    QVERIFY(count.count() >= 1);
}

void TestDuaModel::downloadingCount()
{
    DuaManager manager(nullptr, nullptr);
    fill(manager, sample());
    DuaModel model;
    model.setDataProvider(&manager);
    QSignalSpy changed(&model, &DuaModel::downloadingChanged);
    // Flips the first package's downloading flag and has the data recompute its downloading state.
    const auto setDownloading = [&manager](const QString &id, bool on) {
        DuaData *data = manager.dua(id);
        data->service().packages.front()->downloading = on;
        data->updateDownloading();
    };
    setDownloading(QStringLiteral("1"), true);
    setDownloading(QStringLiteral("2"), true);
    // Two products are downloading, and the model counts distinct products.
    QCOMPARE(model.downloading(), 2);
    // Reported again: still counted once.
    emit model.at(0)->downloadingChanged();
    QCOMPARE(model.downloading(), 2);
    setDownloading(QStringLiteral("1"), false);
    QCOMPARE(model.downloading(), 1);
    // The count changed three times, 0 to 1, 1 to 2 and 2 to 1; the repeated notification left it
    // at 2 and sent no signal.
    QCOMPARE(changed.count(), 3);
    // Products that leave the model at sign-out are no longer counted.
    manager.d_clearDuas();
    QCOMPARE(model.downloading(), 0);

    // A product that already downloads when the model first shows it is counted.
    DuaManager busy(nullptr, nullptr);
    Product p{QStringLiteral("x"), QStringLiteral("X")};
    p.downloading = true;
    fill(busy, {p});
    DuaModel other;
    other.setDataProvider(&busy);
    // The product is counted from the moment setDataProvider runs, without any downloadingChanged
    // after it.
    QCOMPARE(other.downloading(), 1);
}

void TestDuaModel::roles()
{
    DuaManager manager(nullptr, nullptr);
    Product p{QStringLiteral("7"), QStringLiteral("Mathe")};
    p.status = 2;
    p.clicks = 4;
    fill(manager, {p});
    DuaModel model;
    model.setDataProvider(&manager);
    // Only one product exists, so row 0 is that product and index(1) lies outside the model.
    const QModelIndex row = model.index(0);
    // Role 0 is Qt::DisplayRole, which yields the title just like TitelRole.
    QCOMPARE(model.data(row, 0).toString(), QStringLiteral("Mathe"));
    QCOMPARE(model.data(row, DuaModel::TitelRole).toString(), QStringLiteral("Mathe"));
    // The numeric roles are checked against the values the product was filled with: 265 gives the
    // id 7, 263 the clicks 4 and 276 the status 2.
    QCOMPARE(model.data(row, 265).toString(), QStringLiteral("7"));
    QCOMPARE(model.data(row, 263).toInt(), 4);
    QCOMPARE(model.data(row, 276).toInt(), 2);
    // The object role returns the same wrapper pointer that at(0) gives.
    QCOMPARE(model.data(row, 277).value<Dua *>(), model.at(0));
    QCOMPARE(model.data(row, DuaModel::CoverUrlRole).toUrl(), QUrl(QStringLiteral("http://127.0.0.1/cover.svg")));
    // Role 267 yields an invalid QVariant for this product, and so does any role on a row beyond
    // the end.
    QVERIFY(!model.data(row, 267).isValid());
    QVERIFY(!model.data(model.index(1), 256).isValid());
    const QHash<int, QByteArray> names = model.roleNames();
    QCOMPARE(names.value(266), QByteArray("timestamp"));
    QCOMPARE(names.value(269), QByteArray("lastClicked"));
    QCOMPARE(names.value(276), QByteArray("status"));
    QCOMPARE(names.value(277), QByteArray("dua"));
    // roleNames must list exactly 19 roles, so adding or removing a role changes this count.
    QCOMPARE(names.size(), 19);
}

void TestDuaModel::lookups()
{
    DuaManager manager(nullptr, nullptr);
    fill(manager, sample());
    DuaModel model;
    model.setDataProvider(&manager);
    // indexOf returns the model row: id 3 is Birne, third in sample(), so it is row 2. An empty or
    // unknown id gives -1.
    QCOMPARE(model.indexOf(QStringLiteral("3")), 2);
    QCOMPARE(model.indexOf(QString()), -1);
    QCOMPARE(model.indexOf(QStringLiteral("nope")), -1);
    QCOMPARE(model.dua(QStringLiteral("3"))->titel(), QStringLiteral("Birne"));
    QVERIFY(!model.dua(QStringLiteral("nope")));
    QCOMPARE(model.first(), model.at(0));
    QCOMPARE(model.last(), model.at(3));
    // at() returns null outside 0..count()-1.
    QVERIFY(!model.at(4));
    QVERIFY(!model.at(-1));
}

void TestDuaModel::acceptance_data()
{
    QTest::addColumn<QString>("titel");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<bool>("showDemos");
    QTest::addColumn<bool>("shown");
    // These rows test the following rules. A titled non-demo product with status 0 is shown. An
    // untitled product is shown only once its status is nonzero. A demo is hidden while showDemos
    // is false, for both status 0 and status 2.
    QTest::newRow("titled") << "Mathe" << 0 << false << false << true;
    QTest::newRow("no title, nothing installed") << "" << 0 << false << true << false;
    QTest::newRow("no title, installed") << "" << 1 << false << true << true;
    QTest::newRow("demo, demos hidden") << "Demo" << 0 << true << false << false;
    QTest::newRow("installed demo, demos hidden") << "Demo" << 2 << true << false << false;
    QTest::newRow("untitled demo, demos shown") << "" << 0 << true << true << true;
}

void TestDuaModel::acceptance()
{
    QFETCH(QString, titel);
    QFETCH(int, status);
    QFETCH(bool, demo);
    QFETCH(bool, showDemos);
    QFETCH(bool, shown);
    DuaManager manager(nullptr, nullptr);
    Product p{QStringLiteral("1"), titel};
    p.status = status;
    p.demo = demo;
    fill(manager, {p});
    DuaModel model;
    model.setDataProvider(&manager);
    DuaFilter filter;
    // showDemos is set before the model, so the first filtering already applies it.
    filter.setShowDemos(showDemos);
    filter.setModel(&model);
    QCOMPARE(filter.count(), shown ? 1 : 0);
}

void TestDuaModel::showDemosSwitch()
{
    DuaManager manager(nullptr, nullptr);
    QList<Product> products = sample();
    // Zebra becomes a demo, so hiding demos leaves three of the four rows.
    products[0].demo = true;
    fill(manager, products);
    DuaModel model;
    model.setDataProvider(&manager);
    DuaFilter filter;
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    filter.setModel(&model);
    QCOMPARE(filter.count(), 4);
    QSignalSpy changed(&filter, &DuaFilter::showDemosChanged);
    QSignalSpy count(&filter, &DuaFilter::countChanged);
    filter.setShowDemos(false);
    QCOMPARE(filter.count(), 3);
    // QML's binding on count must hear of the change.
    QVERIFY(count.count() >= 1);
    filter.setShowDemos(false);
    // Writing the same value again must not emit showDemosChanged, so only the one emission from
    // the real change is counted.
    QCOMPARE(changed.count(), 1);
    filter.setShowDemos(true);
    QCOMPARE(filter.count(), 4);
}

// Each row gives a sort role, an order and the titles the filter should show, using the clicks,
// dates, last-click times and favourite flags that ordering() assigns to sample(). In the
// favourite row the non-favourites Zebra and Birne appear in model row order.
void TestDuaModel::ordering_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("titles");
    const QStringList byTitle{QStringLiteral("Apfel"), QStringLiteral("Äpfel"), QStringLiteral("Birne"), QStringLiteral("Zebra")};
    // Title sorting must use collation: Äpfel sorts right after Apfel, whereas plain code-point
    // order would place it after Zebra.
    QTest::newRow("title, German collation") << 256 << int(Qt::AscendingOrder) << byTitle;
    QStringList reversed = byTitle;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("title, descending") << 256 << int(Qt::DescendingOrder) << reversed;
    // Clicks ascending gives Birne 1, Apfel 3, Zebra 5 and Äpfel 9.
    QTest::newRow("clicks") << 263 << int(Qt::AscendingOrder)
                            << QStringList{QStringLiteral("Birne"), QStringLiteral("Apfel"), QStringLiteral("Zebra"), QStringLiteral("Äpfel")};
    // Descending start dates of 2024, 2022, 2021 and 2020 give Äpfel, Zebra, Birne, Apfel, so the
    // sort must read from_date.
    QTest::newRow("holding start date, not the timestamp")
        << 266 << int(Qt::DescendingOrder)
        << QStringList{QStringLiteral("Äpfel"), QStringLiteral("Zebra"), QStringLiteral("Birne"), QStringLiteral("Apfel")};
    // Äpfel was never clicked, and its empty lastClicked sorts first. The others follow January,
    // February and March: Birne, Apfel, Zebra.
    QTest::newRow("last clicked") << 269 << int(Qt::AscendingOrder)
                                  << QStringList{QStringLiteral("Äpfel"), QStringLiteral("Birne"), QStringLiteral("Apfel"), QStringLiteral("Zebra")};
    // Non-favourites sort before favourites; favourites by title.
    QTest::newRow("favourite") << 274 << int(Qt::AscendingOrder)
                               << QStringList{QStringLiteral("Zebra"), QStringLiteral("Birne"), QStringLiteral("Apfel"), QStringLiteral("Äpfel")};
}

void TestDuaModel::ordering()
{
    QFETCH(int, role);
    QFETCH(int, order);
    QFETCH(QStringList, titles);
    DuaManager manager(nullptr, nullptr);
    QList<Product> products = sample();
    // Zebra, Äpfel, Birne, Apfel
    const int clicks[] = {5, 9, 1, 3};
    const char *dates[] = {"2022-01-01T00:00:00Z", "2024-01-01T00:00:00Z", "2021-06-01T00:00:00Z", "2020-01-01T00:00:00Z"};
    const char *lastClicked[] = {"2024-03-01T00:00:00Z", "", "2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z"};
    const bool favorites[] = {false, true, false, true};
    for (int i = 0; i < 4; ++i) {
        products[i].clicks = clicks[i];
        products[i].fromDate = QString::fromLatin1(dates[i]);
        products[i].lastClicked = QString::fromLatin1(lastClicked[i]);
        products[i].favorite = favorites[i];
    }
    fill(manager, products);
    DuaModel model;
    model.setDataProvider(&manager);
    DuaFilter filter;
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    filter.setModel(&model);
    // The spy is attached after setModel, so it counts only the one setSortRole call below.
    QSignalSpy roleChanged(&filter, &DuaFilter::sortRoleChanged);
    filter.setSortRole(role);
    filter.setSortOrder(Qt::SortOrder(order));
    QCOMPARE(roleChanged.count(), 1);
    QCOMPARE(shownTitles(filter), titles);
    // first() and last() follow the filter's sorted order, not the model's.
    QCOMPARE(filter.first()->titel(), titles.first());
    QCOMPARE(filter.last()->titel(), titles.last());
}

void TestDuaModel::statusGrouping()
{
    DuaManager manager(nullptr, nullptr);
    // Alpha and Gamma get statuses 1 and 2, Beta and Delta are downloading, Epsilon and Zeta are
    // idle, and the untitled product 7 starts hidden.
    QList<Product> products{{QStringLiteral("1"), QStringLiteral("Alpha")},   {QStringLiteral("2"), QStringLiteral("Beta")},
                            {QStringLiteral("3"), QStringLiteral("Gamma")},   {QStringLiteral("4"), QStringLiteral("Delta")},
                            {QStringLiteral("5"), QStringLiteral("Epsilon")}, {QStringLiteral("6"), QStringLiteral("Zeta")},
                            {QStringLiteral("7"), QString()}};
    products[0].status = 1;
    products[2].status = 2;
    products[1].downloading = true;
    products[3].downloading = true;
    fill(manager, products);
    DuaModel model;
    model.setDataProvider(&manager);
    DuaFilter filter;
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    filter.setModel(&model);
    filter.setSortRole(DuaModel::DuaStatusRole);
    filter.setSortOrder(Qt::DescendingOrder);
    const QStringList shown = shownTitles(filter);
    // Descending status puts Gamma (2) and Alpha (1) first, then the downloaders Delta and Beta.
    // The two idle products may come in either order, hence the set comparison.
    QCOMPARE(shown.mid(0, 4), (QStringList{QStringLiteral("Gamma"), QStringLiteral("Alpha"), QStringLiteral("Delta"), QStringLiteral("Beta")}));
    QCOMPARE(QSet<QString>(shown.begin() + 4, shown.end()), (QSet<QString>{QStringLiteral("Epsilon"), QStringLiteral("Zeta")}));

    // A finished download moves its product into the idle group once re-sorted, and the
    // views hear of it as rows moved by a sort, never as a new model (that would rebuild
    // every card and lose the scroll position).
    QSignalSpy resets(&filter, &QAbstractItemModel::modelReset);
    // The hint from every layoutChanged is collected so the test can require that each one reports
    // a vertical sort.
    QList<QAbstractItemModel::LayoutChangeHint> layouts;
    connect(&filter, &QAbstractItemModel::layoutChanged, this,
            [&](const QList<QPersistentModelIndex> &, QAbstractItemModel::LayoutChangeHint hint) { layouts.append(hint); });
    DuaData *delta = manager.dua(QStringLiteral("4"));
    delta->service().packages.front()->downloading = false;
    delta->updateDownloading();
    // The filter is re-evaluated by hand. Delta has joined the idle group, so Beta moves up to
    // index 2.
    filter.invalidateFilter();
    QCOMPARE(shownTitles(filter).at(2), QStringLiteral("Beta"));
    // An untitled product shows once something of it is installed: one row comes in.
    QSignalSpy inserted(&filter, &QAbstractItemModel::rowsInserted);
    // Setting a status lets the untitled product 7 pass the filter at the next re-evaluation.
    manager.dua(QStringLiteral("7"))->setStatus(DuaData::MainPackage);
    filter.invalidateFilter();
    QCOMPARE(resets.count(), 0);
    QVERIFY(!layouts.isEmpty());
    for (QAbstractItemModel::LayoutChangeHint hint : qAsConst(layouts))
        QCOMPARE(hint, QAbstractItemModel::VerticalSortHint);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(filter.count(), 7);
}

void TestDuaModel::filterIndexOfIsModelRow()
{
    DuaManager manager(nullptr, nullptr);
    fill(manager, sample());
    DuaModel model;
    model.setDataProvider(&manager);
    DuaFilter filter;
    filter.setModel(&model);
    // Sorting by title moves Zebra from the first to the last filter row, which separates model
    // rows from filter rows.
    filter.setSortRole(DuaModel::TitelRole);
    // "Zebra" is the model's row 0 but shown last.
    QCOMPARE(filter.indexOf(QStringLiteral("1")), 0);
    // at() counts filter rows, so the last one, at(3), holds id 1.
    QCOMPARE(filter.at(3)->dienstId(), QStringLiteral("1"));
    QCOMPARE(filter.Dua(QStringLiteral("1"))->titel(), QStringLiteral("Zebra"));
    QVERIFY(!filter.Dua(QString()));
    // get() takes a model row, so get(0) is Zebra even though it is shown last.
    QCOMPARE(filter.get(0)->titel(), QStringLiteral("Zebra"));
    QVERIFY(!filter.get(-1));
    QVERIFY(!filter.at(-1));
    QVERIFY(!filter.at(4));

    // A filter without a model answers every lookup with -1, null or zero.
    DuaFilter empty;
    QCOMPARE(empty.indexOf(QStringLiteral("1")), -1);
    QVERIFY(!empty.Dua(QStringLiteral("1")));
    QVERIFY(!empty.get(0));
    QCOMPARE(empty.count(), 0);
}

void TestDuaModel::chainedFilter()
{
    DuaManager manager(nullptr, nullptr);
    QList<Product> products = sample();
    // Äpfel becomes a demo. inner hides it, and outer shows inner's rows once inner is set as its
    // filter.
    products[1].demo = true;
    fill(manager, products);
    DuaModel model;
    model.setDataProvider(&manager);
    DuaFilter inner;
    inner.setModel(&model);
    inner.setShowDemos(false);
    DuaFilter outer;
    QAbstractItemModelTester tester(&outer, QAbstractItemModelTester::FailureReportingMode::QtTest);
    outer.setModel(&model);
    // With only a model set, the model is the source.
    QCOMPARE(outer.source(), &model);
    outer.setFilter(&inner);
    // A filter input wins in Auto mode.
    QCOMPARE(outer.source(), &inner);
    QCOMPARE(outer.count(), 3);
    outer.setSortRole(DuaModel::TitelRole);
    QCOMPARE(shownTitles(outer), (QStringList{QStringLiteral("Apfel"), QStringLiteral("Birne"), QStringLiteral("Zebra")}));

    // dataSource takes effect at the next choice of source.
    outer.setDataSource(DuaFilter::Model);
    QCOMPARE(outer.source(), &inner);
    // Unsetting and then setting the filter forces a new choice of source, which now honours Model
    // mode and shows all four products.
    outer.setFilter(nullptr);
    outer.setFilter(&inner);
    QCOMPARE(outer.source(), &model);
    QCOMPARE(outer.count(), 4);
}

void TestDuaModel::sourceProperty()
{
    DuaModel model;
    DuaFilter inner;
    DuaFilter outer;
    QSignalSpy modelChanged(&outer, &DuaFilter::modelChanged);
    QSignalSpy filterChanged(&outer, &DuaFilter::filterChanged);
    // setSource routes a DuaModel to model and a DuaFilter to filter. A QStringListModel is
    // neither and is ignored, leaving the source unchanged.
    outer.setSource(&model);
    QCOMPARE(outer.model(), &model);
    outer.setSource(&inner);
    QCOMPARE(outer.filter(), &inner);
    QStringListModel other;
    outer.setSource(&other);
    QCOMPARE(outer.source(), &inner);
    // model and filter each changed exactly once, so the ignored call emitted neither signal.
    QCOMPARE(modelChanged.count(), 1);
    QCOMPARE(filterChanged.count(), 1);
}

QTEST_MAIN(TestDuaModel)
#include "tst_duamodel.moc"
