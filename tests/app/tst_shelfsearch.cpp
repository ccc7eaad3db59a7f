/*
 * The manager reads the stored shelf once in initTestCase, the model reads its products through
 * the manager, and the filter sits on that model and decides which rows show and in what order.
 * Each test then drives only the filter. init() runs before every test function and every data
 * row, so no case inherits the search, demo or order settings left by the case before it. Results
 * are compared as lists of dienstId values read off the filter's rows, which checks the order as
 * well as which products are kept.
 */
#include "errorhandler.h"
#include "productfixtures.h"
#include "products/dua.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "products/duamodel.h"

#include <QtTest>

using namespace VelmoApp;

// The shelf's search over the stored shelf fixture, loaded through the product manager:
// which products a typed text keeps, and that sorting, the demo filter and the counts
// keep working with it.
class TestShelfSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void finds_data();
    void finds();
    void sortsAndHidesDemosWhileSearching();
    void followsChangedTexts();

private:
    QStringList shown() const;

    ErrorHandler m_errors;
    DuaManager m_manager{nullptr, nullptr};
    DuaModel m_model;
    DuaFilter m_filter;
};

void TestShelfSearch::initTestCase()
{
    // Test mode points QStandardPaths at test folders, so nothing the manager writes lands in the
    // user's real data.
    QStandardPaths::setTestModeEnabled(true);
    m_manager.getOfflineDuas(QFINDTESTDATA("fixtures/shelf.json"));
    // A demo product, as the server adds one to every shelf.
    QJsonObject demo = ProductFixtures::storedEntry(QStringLiteral("190000"), QStringLiteral("978-3-00-190000-4"),
                                                    QStringLiteral("Probeprodukt: Biologie"), 1, 0, true);
    // The untertitel holds an umlaut and a sharp s, so the umlaut and "strasse" rows in finds_data
    // have a field besides the title to match.
    demo.insert(QStringLiteral("untertitel"), QStringLiteral("Große Straße der Übungen"));
    m_manager.addDua(demo, true);
    // The six stored products plus the demo make the seven that the empty-search row expects.
    QCOMPARE(m_manager.duas().size(), 7);
    m_model.setDataProvider(&m_manager);
    m_filter.setModel(&m_model);
    // Title sorting fixes the order of every expected list; init() never resets the role, so it
    // holds for all tests.
    m_filter.setSortRole(DuaModel::TitelRole);
}

void TestShelfSearch::init()
{
    // finds() expects no searchTextChanged for an empty text, which holds because the text is
    // already empty here.
    m_filter.setSearchText(QString());
    m_filter.setShowDemos(true);
    m_filter.setSortOrder(Qt::AscendingOrder);
}

QStringList TestShelfSearch::shown() const
{
    QStringList ids;
    // Rows are read in the filter's order, so the list shows the sorting as well as the search
    // result.
    for (int row = 0; row < m_filter.rowCount(); ++row)
        ids.append(m_filter.at(row)->dienstId());
    return ids;
}

void TestShelfSearch::finds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    // Ascending by title, with the demo 190000 included because init() shows demos.
    const QStringList all{"200104", "200102", "200103", "200101", "190000", "200106", "200105"};
    QTest::newRow("empty") << "" << all;
    // Blanks alone count as no search, and all seven stay.
    QTest::newRow("blanks") << "   " << all;
    // The rows require "ubungen", "uebungen" and "ÜBUNGEN" to find the same two products, so the
    // search treats umlauts, their e spellings and case alike.
    QTest::newRow("umlaut typed plain") << "ubungen" << QStringList{"200104", "190000"};
    QTest::newRow("umlaut transcribed") << "uebungen" << QStringList{"200104", "190000"};
    QTest::newRow("umlaut as such, capitals") << "ÜBUNGEN" << QStringList{"200104", "190000"};
    QTest::newRow("accented title start") << "asthetik" << QStringList{"200104"};
    QTest::newRow("sharp s") << "strasse" << QStringList{"190000"};
    QTest::newRow("in a component") << "schuler" << QStringList{"200102", "200101"};
    QTest::newRow("grade") << "5-13" << QStringList{"200106"};
    QTest::newRow("ISBN with hyphens") << "978-3-00-100101-7" << QStringList{"200101"};
    // Dropping all hyphens, or moving them, still matches, so hyphens in an ISBN make no
    // difference.
    QTest::newRow("ISBN digits only") << "978300100101" << QStringList{"200101"};
    QTest::newRow("ISBN part, hyphens elsewhere") << "9783-00100102" << QStringList{"200102"};
    // Each word may match a different field; the next two rows add that order and case do not
    // matter and that every word must match.
    QTest::newRow("two words, two fields") << "schülerbuch 6" << QStringList{"200102"};
    QTest::newRow("two words, any order") << "erleben GESCHICHTE" << QStringList{"200103"};
    QTest::newRow("every word must match") << "erdkunde mathematik" << QStringList{};
    QTest::newRow("no hit") << "Chemie" << QStringList{};
}

void TestShelfSearch::finds()
{
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    QSignalSpy changed(&m_filter, &DuaFilter::searchTextChanged);
    QSignalSpy count(&m_filter, &DuaFilter::countChanged);
    m_filter.setSearchText(text);
    QCOMPARE(m_filter.searchText(), text);
    // An empty text equals the one init() set, so no change signal is expected; any other text
    // emits exactly once.
    QCOMPARE(changed.count(), text.isEmpty() ? 0 : 1);
    QCOMPARE(shown(), ids);
    QCOMPARE(m_filter.count(), ids.size());
    // When all seven stay the count never changes, so countChanged is only required when rows were
    // dropped.
    if (ids.size() != 7)
        QVERIFY(count.count() > 0);
}

void TestShelfSearch::sortsAndHidesDemosWhileSearching()
{
    m_filter.setSearchText(QStringLiteral("ubungen"));
    QCOMPARE(shown(), (QStringList{"200104", "190000"}));
    // Changing the order reverses the two hits without setting the search again.
    m_filter.setSortOrder(Qt::DescendingOrder);
    QCOMPARE(shown(), (QStringList{"190000", "200104"}));
    m_filter.setShowDemos(false);
    QCOMPARE(shown(), QStringList{"200104"});
    // Cleared, the whole shelf comes back, still without the demo and in its order.
    m_filter.setSearchText(QString());
    // This is the ascending list from finds_data reversed, with 190000 left out.
    QCOMPARE(shown(), (QStringList{"200105", "200106", "200101", "200103", "200102", "200104"}));
}

void TestShelfSearch::followsChangedTexts()
{
    // A product whose title changes with the next catalogue answer is found by the new one.
    m_filter.setSearchText(QStringLiteral("kartenkunde"));
    // Nothing matches yet, so the later hit can only come from the changed catalogue text.
    QCOMPARE(m_filter.count(), 0);
    DuaData *data = m_manager.dua(QStringLiteral("200106"));
    QVERIFY(data);
    data->setProductInfo(ProductFixtures::catalogueItem(QStringLiteral("978-3-00-100106-2"), QStringLiteral("Kartenkunde")));
    // The filter is told to check its rows again after the data under the model changed.
    m_filter.invalidateFilter();
    QCOMPARE(shown(), QStringList{"200106"});
}

QTEST_MAIN(TestShelfSearch)
#include "tst_shelfsearch.moc"
