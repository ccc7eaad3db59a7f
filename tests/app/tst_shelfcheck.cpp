#include "products/duamanager.h"
#include "shelfscene.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using ShelfScene::card;
using ShelfScene::child;
using VelmoTest::HttpReply;
using VelmoTest::RecordedRequest;

namespace {

const QByteArray holdingsPath = "/drm/api/1.0/holdings";
const QString newProduct = QStringLiteral("200107");
const QString newNumber = QStringLiteral("978-3-00-100107-9");
const QString updated = QStringLiteral("200101");

} // namespace

// A teacher starts the program with the shelf stored from the day before; meanwhile the
// publisher granted a new licence and updated a product. After the window's first frame
// the shelf asks the server once, in the background: the new card and the update appear
// without a press of the refresh button, the shelf is never "busy" for it, and no card
// moves while the pointer rests on the cards.
class TestShelfCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newLicenceAndUpdateAfterTheStart();

private:
    QVariant eval(const QString &script) const { return ShelfScene::eval(*m_scene, script); }
    QStringList cardTitlesInOrder() const;
    // Holdings requests the server saw (service requests use the same path).
    int holdingsAsked() const;
    // The server's side: the stored shelf's products, the new one, and the update.
    HttpReply answerHoldings(const RecordedRequest &request) const;
    HttpReply answerCatalogue() const;

    QJsonArray m_stored;
    mutable VelmoTest::LocalPortal m_portal;
    QScopedPointer<VelmoTest::Scene> m_scene;
    QList<bool> m_busy;
};

QStringList TestShelfCheck::cardTitlesInOrder() const
{
    QStringList titles;
    for (int i = 0; i < eval(QStringLiteral("duaFilter.count")).toInt(); ++i)
        titles << eval(QStringLiteral("duaFilter.at(%1).titel").arg(i)).toString();
    return titles;
}

HttpReply TestShelfCheck::answerHoldings(const RecordedRequest &request) const
{
    QJsonArray products = m_stored;
    QJsonObject added = m_stored.at(0).toObject();
    added[QStringLiteral("dienst_id")] = newProduct;
    added[QStringLiteral("id")] = newProduct;
    added[QStringLiteral("produktnummer")] = newNumber;
    added[QStringLiteral("bookshelf_id")] = QStringLiteral("B-200107");
    added[QStringLiteral("titel")] = QStringLiteral("Chemie im Alltag 9");
    products.append(added);
    const QString number = QUrlQuery(QUrl(QString::fromUtf8(request.path))).queryItemValue(QStringLiteral("produktnummer"));
    if (number.isEmpty()) {
        // The holdings: the products the user holds now.
        return HttpReply::json(QJsonDocument(QJsonObject{{"count", products.size()}, {"items", products}}).toJson(QJsonDocument::Compact));
    }
    for (const QJsonValue &value : products) {
        if (value[QStringLiteral("produktnummer")].toString() != number)
            continue;
        QJsonArray packages = value[QStringLiteral("application_list")].toArray();
        if (value[QStringLiteral("dienst_id")].toString() == updated) {
            QJsonObject package = packages.at(0).toObject();
            package[QStringLiteral("modified")] = QStringLiteral("2025-02-03T08:00:00Z");
            packages[0] = package;
        }
        const QJsonObject service{{"count", 1},
                                  {"serviceInfos", QJsonObject{{"id", value[QStringLiteral("dienst_id")]}, {"application_list", packages}}}};
        return HttpReply::json(QJsonDocument(service).toJson(QJsonDocument::Compact));
    }
    return HttpReply::json(R"({"count":0,"items":[]})");
}

void TestShelfCheck::initTestCase()
{
    QVERIFY(m_portal.start());
    QFile shelf(QFINDTESTDATA("fixtures/shelf.json"));
    QVERIFY(shelf.open(QIODevice::ReadOnly));
    m_stored = QJsonDocument::fromJson(shelf.readAll()).array();
    QCOMPARE(m_stored.size(), 6);
    // The holdings answer takes a moment: the pointer is on the cards before the pass
    // brings anything.
    m_portal.server().answer(holdingsPath, [this](const RecordedRequest &request) {
        HttpReply reply = answerHoldings(request);
        if (!request.path.contains("produktnummer"))
            reply.delayMs = 1500;
        return reply;
    });
    QJsonArray catalogue = m_stored;
    QJsonObject added = m_stored.at(0).toObject();
    added[QStringLiteral("produktnummer")] = newNumber;
    added[QStringLiteral("titel")] = QStringLiteral("Chemie im Alltag 9");
    catalogue.append(added);
    m_portal.server().route("/catalog/api/1.0/public/produkt",
                            HttpReply::json(QJsonDocument(QJsonObject{{"count", catalogue.size()}, {"items", catalogue}})
                                                .toJson(QJsonDocument::Compact)));

    m_scene.reset(new VelmoTest::Scene(m_portal.deploymentFile(), QStringLiteral("Erika Muster")));
    QVERIFY(ShelfScene::writeFixture(QFINDTESTDATA("fixtures/shelf.json"), {{updated, 2}}, {}));
    m_scene->globals().duaManager->d_loadDuaStatus();
    connect(m_scene->globals().duaManager, &VelmoApp::DuaManager::busyChanged, this,
            [this] { m_busy << m_scene->globals().duaManager->isBusy(); });
}

int TestShelfCheck::holdingsAsked() const
{
    int count = 0;
    for (const RecordedRequest &request : m_portal.server().requests())
        count += request.path.startsWith(holdingsPath) && !request.path.contains("produktnummer") ? 1 : 0;
    return count;
}

void TestShelfCheck::newLicenceAndUpdateAfterTheStart()
{
    QVERIFY(m_scene->show());
    m_scene->view()->setWindowState(Qt::WindowNoState);
    m_scene->view()->resize(1280, 800);
    QTRY_COMPARE(m_scene->root()->width(), 1280.0);
    QTRY_VERIFY(m_scene->globals().login->isLoggedIn());
    eval(QStringLiteral("Login.preferences.duaSortRole = DuaModel.TitelRole; Login.preferences.duaSortOrder = Qt.AscendingOrder"));
    QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 6);
    const QStringList before = cardTitlesInOrder();
    QVERIFY(!before.contains(QStringLiteral("Chemie im Alltag 9")));

    // The pointer rests on a card while the check runs.
    QTRY_VERIFY(card(*m_scene, QStringLiteral("200102")));
    const QPointF onCard = card(*m_scene, QStringLiteral("200102"))->mapToScene(QPointF(150, 150));
    QTest::mouseMove(m_scene->view(), onCard.toPoint());
    QTRY_VERIFY(eval(QStringLiteral("duaModel.holding")).toBool());

    // Asked once, after the first frame, not at the sign-in (the stored shelf was there).
    QTRY_COMPARE_WITH_TIMEOUT(holdingsAsked(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_scene->globals().duaManager->passRunning(), 15000);
    QCOMPARE(holdingsAsked(), 1);
    // In the background: the shelf was never busy (no "please wait" for a download).
    QVERIFY2(!m_busy.contains(true), qPrintable(QString::number(m_busy.size())));

    // The update shows on its card at once, in place; the new card waits for the pointer.
    QQuickItem *updatedCard = card(*m_scene, updated);
    QVERIFY(updatedCard);
    QTRY_VERIFY(m_scene->isShown(child(updatedCard, QStringLiteral("updateButton"))));
    QCOMPARE(cardTitlesInOrder(), before);
    QCOMPARE(card(*m_scene, QStringLiteral("200102"))->mapToScene(QPointF(150, 150)), onCard);
    m_scene->screenshot(QStringLiteral("check-held"));

    // The pointer leaves the cards: the new licence takes its place on the shelf.
    QTest::mouseMove(m_scene->view(), QPoint(640, 20));
    QTRY_VERIFY(!eval(QStringLiteral("duaModel.holding")).toBool());
    QTRY_COMPARE(eval(QStringLiteral("duaFilter.count")).toInt(), 7);
    QVERIFY(cardTitlesInOrder().contains(QStringLiteral("Chemie im Alltag 9")));
    QTRY_VERIFY(card(*m_scene, newProduct));
    m_scene->screenshot(QStringLiteral("check-applied"));
    // Once: no second pass follows.
    QTest::qWait(500);
    QCOMPARE(holdingsAsked(), 1);
}

int main(int argc, char *argv[])
{
    // The check comes soon after the first frame here (a random moment within 300 ms).
    qputenv("VELMO_SHELF_CHECK_DELAY_MS", "300");
    VelmoTest::Scene::prepareProcess();
    QGuiApplication app(argc, argv);
    TestShelfCheck test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shelfcheck.moc"
