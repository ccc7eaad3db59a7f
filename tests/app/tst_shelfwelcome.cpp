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
    // The hint's timer starts with the sign-in; the test's clock starts in the same moment
    // (connected first, it never starts later than the hint's). A second timer looks at
    // the hint at 4 s: Qt fires due timers in the order of their deadlines, so a loaded
    // machine cannot make that look come after the hint's 5 s.
    QElapsedTimer sinceLogin;
    QTimer fourSeconds;
    fourSeconds.setSingleShot(true);
    fourSeconds.setTimerType(Qt::PreciseTimer);
    int shownAtFour = -1;
    connect(scene.globals().login, &VelmoApp::Login::loggedIn, this, [&] {
        if (sinceLogin.isValid())
            return;
        sinceLogin.start();
        fourSeconds.start(4000);
    });
    QVERIFY(scene.show());
    QTRY_VERIFY(scene.globals().login->isLoggedIn());
    QVERIFY(sinceLogin.isValid());
    QQuickItem *hint = scene.item(QStringLiteral("onboarding"));
    connect(&fourSeconds, &QTimer::timeout, this, [&] { shownAtFour = scene.isShown(hint); });
    QVERIFY(hint);
    QTRY_VERIFY(scene.globals().duaManager->isBusy());
    QTRY_VERIFY(scene.isShown(scene.item(QStringLiteral("loadingCards"))));
    scene.screenshot(QStringLiteral("loading"));
    QTRY_VERIFY(!scene.globals().duaManager->isBusy());
    QCOMPARE(ShelfScene::eval(scene, QStringLiteral("duaFilter.count")).toInt(), 0);
    QTRY_VERIFY(!scene.isShown(scene.item(QStringLiteral("loadingCards"))));

    QTRY_VERIFY_WITH_TIMEOUT(shownAtFour >= 0, 10000);
    QCOMPARE(shownAtFour, 0);
    QTRY_VERIFY_WITH_TIMEOUT(hint->opacity() == 1.0, 10000);
    QVERIFY(sinceLogin.elapsed() >= 4900);
    QVERIFY(scene.isShown(hint));
    scene.screenshot(QStringLiteral("welcome"));
}

VELMO_SCENE_TEST_MAIN(TestShelfWelcome)
#include "tst_shelfwelcome.moc"
