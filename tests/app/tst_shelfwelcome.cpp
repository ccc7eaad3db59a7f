#include "shelfscene.h"

#include <QGuiApplication>
#include <QtTest>

// A user without products: skeleton cards while the shelf loads, then the welcome hint,
// five seconds after the sign-in and not before (a shelf still loading would flash it).
class TestShelfWelcome : public QObject
{
    Q_OBJECT

private slots:
    void hintAfterFiveSeconds();

private:
    VelmoTest::LocalPortal m_portal;
};

void TestShelfWelcome::hintAfterFiveSeconds()
{
    QVERIFY(m_portal.start());
    VelmoTest::HttpReply slowList = VelmoTest::HttpReply::json(R"({"count":0,"items":[]})");
    slowList.delayMs = 1500;
    m_portal.server().route("/drm/api/1.0/holdings", slowList);
    VelmoTest::Scene scene(m_portal.deploymentFile(), QStringLiteral("Erika Muster"));
    QVERIFY(scene.show());
    QElapsedTimer sinceLogin;
    QTRY_VERIFY(scene.globals().login->isLoggedIn());
    sinceLogin.start();
    QQuickItem *hint = scene.item(QStringLiteral("onboarding"));
    QVERIFY(hint);
    QTRY_VERIFY(scene.globals().duaManager->isBusy());
    QTRY_VERIFY(scene.isShown(scene.item(QStringLiteral("loadingCards"))));
    scene.screenshot(QStringLiteral("loading"));
    QTRY_VERIFY(!scene.globals().duaManager->isBusy());
    QCOMPARE(ShelfScene::eval(scene, QStringLiteral("duaFilter.count")).toInt(), 0);
    QTRY_VERIFY(!scene.isShown(scene.item(QStringLiteral("loadingCards"))));

    QTest::qWait(4000 - int(sinceLogin.elapsed()));
    QVERIFY(!scene.isShown(hint));
    QTRY_VERIFY_WITH_TIMEOUT(hint->opacity() == 1.0, 3000);
    QVERIFY(sinceLogin.elapsed() >= 4900);
    QVERIFY(scene.isShown(hint));
    scene.screenshot(QStringLiteral("welcome"));
}

VELMO_SCENE_TEST_MAIN(TestShelfWelcome)
#include "tst_shelfwelcome.moc"
