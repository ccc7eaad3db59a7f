// The sign-in inside the main window against the real identity server of the local
// publisher services: the login pop-up's own web view shows the server's page and a
// person's typing is played into that page by script.

#include "login/login.h"
#include "login/user.h"
#include "networkstatus.h"
#include "pagedriver.h"
#include "scene.h"
#include "signinbrowser.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QtTest>

using VelmoTest::Scene;

class TestLoginPopupIntegration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signedOutShowsTheSignInPage();
    void signingInClosesThePopup();
    void signOutEndsTheWebSession();
    void offlineSignOutEndsTheWebSessionToo();
    void offlineShowsThePanelAndItsButtonRechecks();

public slots:
    // Every address the login view shows, in order.
    void recordUrl() { m_urls << loginView()->property("url").toUrl().toString(); }

private:
    QObject *loginView() const;
    QString viewTitle() const;
    bool admin(const QByteArray &path, const QByteArray &json);
    QColor pixel(const QImage &image, QQuickItem *item, QPointF at) const;
    // How many pixels have the colour of the sign-in form's button: the page was painted.
    static int formButtonPixels(const QImage &image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2)
                count += VelmoTest::nearColor(image.pixelColor(x, y), QColor(QStringLiteral("#1d5c8c"))) ? 1 : 0;
        }
        return count;
    }

    QString m_state;
    QString m_base;
    QScopedPointer<Scene> m_scene;
    QNetworkAccessManager m_network;
    QStringList m_urls;
};

void TestLoginPopupIntegration::initTestCase()
{
    m_state = qEnvironmentVariable("VELMO_DEVSERVICES_STATE");
    QVERIFY2(!m_state.isEmpty(), "VELMO_DEVSERVICES_STATE is not set; run through CTest with the devservices fixture");
    QFile urls(m_state + QStringLiteral("/urls.json"));
    QVERIFY(urls.open(QIODevice::ReadOnly));
    m_base = QJsonDocument::fromJson(urls.readAll()).object().value(QStringLiteral("base")).toString();
    QVERIFY(admin("/__admin/reset", "{}"));

    m_scene.reset(new Scene(m_state + QStringLiteral("/deployment.json")));
    QVERIFY(m_scene->show());
}

QObject *TestLoginPopupIntegration::loginView() const
{
    QObject *loader = m_scene->find(QStringLiteral("loginWebView"));
    return loader ? loader->property("item").value<QObject *>() : nullptr;
}

QString TestLoginPopupIntegration::viewTitle() const
{
    QObject *view = loginView();
    return view ? view->property("title").toString() : QString();
}

bool TestLoginPopupIntegration::admin(const QByteArray &path, const QByteArray &json)
{
    QNetworkRequest request(QUrl(m_base + QString::fromLatin1(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    int status = 0;
    VelmoTest::SignInBrowser::wait(m_network.post(request, json), &status);
    return status == 200;
}

QColor TestLoginPopupIntegration::pixel(const QImage &image, QQuickItem *item, QPointF at) const
{
    return image.pixelColor(item->mapToScene(at).toPoint());
}

void TestLoginPopupIntegration::signedOutShowsTheSignInPage()
{
    QQuickItem *popup = m_scene->item(QStringLiteral("loginPopup"));
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->isShown(popup), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(viewTitle(), QStringLiteral("Anmelden – Velmo Lernen"), 30000);
    QTRY_VERIFY(m_scene->isShown(m_scene->item(QStringLiteral("loginWebView"))));
    // The header shows the page's title and the reload icon.
    QQuickItem *header = m_scene->item(QStringLiteral("loginHeader"));
    QCOMPARE(m_scene->find(QStringLiteral("loginTitle"))->property("text").toString(), viewTitle());
    QVERIFY(m_scene->isShown(m_scene->item(QStringLiteral("loginReload"))));
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("loginOfflinePanel"))));

    // Once the page has painted its form: the header in the house blue, the page behind
    // the pop-up dimmed (darker than the window's #F8F8F8), the form's button.
    const auto painted = [&](const QImage &shot) {
        return VelmoTest::nearColor(pixel(shot, header, QPointF(header->width() / 2, 4)), QColor(QStringLiteral("#066089")))
            && shot.pixelColor(4, shot.height() - 4).lightness() < 200 && formButtonPixels(shot) > 500;
    };
    QTRY_VERIFY_WITH_TIMEOUT(painted(m_scene->grab()), 15000);
    QVERIFY(painted(QImage(m_scene->screenshot(QStringLiteral("01-sign-in-page")))));
}

void TestLoginPopupIntegration::signingInClosesThePopup()
{
    QObject *view = loginView();
    QVERIFY(view);
    const QString script = QStringLiteral(
        "document.getElementById('email').value = 'lehrerin@velmo.test';"
        "document.getElementById('password').value = 'Tafel2024';"
        "document.getElementById('anmelden').click();");
    QVERIFY(QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script)));

    VelmoApp::Login *login = m_scene->globals().login;
    QTRY_VERIFY_WITH_TIMEOUT(login->isLoggedIn(), 30000);
    QTRY_VERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("loginPopup"))));
    QTRY_COMPARE(m_scene->find(QStringLiteral("toolbarUserName"))->property("text").toString(),
                 QStringLiteral("Frau Lena Berger"));
    QTest::qWait(500);
    m_scene->screenshot(QStringLiteral("02-signed-in"));
}

void TestLoginPopupIntegration::signOutEndsTheWebSession()
{
    VelmoApp::Login *login = m_scene->globals().login;
    QVERIFY(login->isLoggedIn());
    VelmoTest::PageDriver pages(*m_scene);
    VelmoTest::WebPageProbe &probe = pages.probe();
    // What the identity server's pages may keep in the view besides the session cookie.
    QObject *old = loginView();
    QVERIFY(old);
    old->setProperty("url", QUrl(m_base + QStringLiteral("/")));
    QVERIFY(probe.waitFor(old, QStringLiteral("document.readyState === 'complete' && location.pathname === '/'")));
    QCOMPARE(probe.run(old, QStringLiteral("localStorage.setItem('velmoProbe', 'lehrerin');"
                                           "sessionStorage.setItem('velmoProbe', 'lehrerin');"
                                           "document.cookie = 'velmoProbe=lehrerin; path=/';"
                                           "localStorage.getItem('velmoProbe') + document.cookie"))
                 .toString(),
             QStringLiteral("lehrerinvelmoProbe=lehrerin"));
    QVERIFY(connect(old, SIGNAL(urlChanged()), this, SLOT(recordUrl())));
    m_urls.clear();

    // The server neither revokes the sign-in nor ends its web session: only the program
    // can keep the next sign-in page from signing the teacher straight back in.
    QVERIFY(admin("/__admin/fault", R"([{"endpoint":"logout","kind":"hang"},{"endpoint":"sso-logout","kind":"hang"}])"));
    QVERIFY(m_scene->click(QStringLiteral("toolbarMenu")));
    QQuickItem *drawer = m_scene->item(QStringLiteral("navigationDrawer"));
    QTRY_VERIFY(drawer->property("opened").toBool() && qFuzzyCompare(drawer->x() + drawer->width(), m_scene->root()->width()));
    QVERIFY(m_scene->click(QStringLiteral("drawerLogout")));
    QQuickItem *question = m_scene->item(QStringLiteral("logoutMessage"));
    QTRY_VERIFY(m_scene->isShown(question));
    QQuickItem *logout = question->findChild<QQuickItem *>(QStringLiteral("messageFirstButton"));
    QTRY_VERIFY(m_scene->isShown(logout));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_scene->click(logout));

    // Signed out at once; the old view tried the logout page with the old cookies, and a
    // new view shows the form.
    QVERIFY(!login->isLoggedIn());
    QVERIFY(VelmoTest::until([&] { return pages.showsSignInPage(); }, 15000));
    qInfo("sign-in form %lld ms after the sign-out", clock.elapsed());
    QVERIFY2(m_urls.contains(m_base + QStringLiteral("/logout")), qPrintable(m_urls.join(QLatin1Char('\n'))));
    QObject *view = loginView();
    QVERIFY(view != old);
    QVERIFY(probe.waitFor(view, QStringLiteral("!!document.getElementById('anmelden')")));
    // Nothing of the last person in the new view: no cookie, no web storage.
    QCOMPARE(probe.run(view, QStringLiteral("location.origin")).toString(), m_base);
    QCOMPARE(probe.run(view, QStringLiteral("String(localStorage.getItem('velmoProbe')) + '|'"
                                            " + String(sessionStorage.getItem('velmoProbe')) + '|' + document.cookie"))
                 .toString(),
             QStringLiteral("null|null|"));
    // The form stays: no sign-in happens behind it.
    QTest::qWait(1500);
    QVERIFY(!login->isLoggedIn());
    QVERIFY(pages.showsSignInPage());
    m_scene->screenshot(QStringLiteral("03-signed-out"));

    // The next person signs in with the form and is who she says.
    QVERIFY(admin("/__admin/reset", "{}"));
    QVERIFY(pages.signIn(QStringLiteral("schueler@velmo.test"), QStringLiteral("Heft2024")));
    QTRY_VERIFY_WITH_TIMEOUT(login->isLoggedIn(), 30000);
    QCOMPARE(login->user()->email(), QStringLiteral("schueler@velmo.test"));
    QTRY_VERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("loginPopup"))));

    // Signed out again for what follows.
    QVERIFY(login->logout());
    QVERIFY(VelmoTest::until([&] { return pages.showsSignInPage(); }, 15000));
}

void TestLoginPopupIntegration::offlineSignOutEndsTheWebSessionToo()
{
    VelmoApp::Login *login = m_scene->globals().login;
    Tuvo::MobileComponents::NetworkStatus *network = m_scene->globals().networkStatus;
    VelmoTest::PageDriver pages(*m_scene);
    QVERIFY(pages.signIn(QStringLiteral("schueler@velmo.test"), QStringLiteral("Heft2024")));
    QTRY_VERIFY_WITH_TIMEOUT(login->isLoggedIn(), 30000);

    // The portal stops answering: the program counts itself offline and tells the server
    // nothing. Its logout page would not answer either.
    QVERIFY(admin("/__admin/fault", R"([{"endpoint":"head","kind":"500"},{"endpoint":"sso-logout","kind":"hang"}])"));
    network->forceCheck();
    QTRY_VERIFY_WITH_TIMEOUT(!network->isOnline(), 15000);
    QVERIFY(login->logout());
    QVERIFY(!login->isLoggedIn());

    // Back online, the sign-in page shows its form: the web session stayed behind.
    QVERIFY(admin("/__admin/reset", "{}"));
    network->forceCheck();
    QVERIFY(VelmoTest::until([&] { return pages.showsSignInPage(); }, 30000));
    QVERIFY(pages.probe().waitFor(pages.loginView(), QStringLiteral("!!document.getElementById('anmelden')")));
    QTest::qWait(1500);
    QVERIFY(!login->isLoggedIn());
    QVERIFY(pages.showsSignInPage());
}

void TestLoginPopupIntegration::offlineShowsThePanelAndItsButtonRechecks()
{
    // The portal stops answering: the header's reload icon checks again.
    QVERIFY(admin("/__admin/fault", R"({"endpoint":"head","kind":"500","times":0})"));
    QVERIFY(m_scene->click(QStringLiteral("loginReload")));
    QQuickItem *panel = m_scene->item(QStringLiteral("loginOfflinePanel"));
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->isShown(panel), 15000);
    QVERIFY(!m_scene->isShown(m_scene->item(QStringLiteral("loginWebView"))));
    QCOMPARE(m_scene->find(QStringLiteral("loginOfflineHeading"))->property("text").toString(),
             QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"));
    QQuickItem *button = m_scene->item(QStringLiteral("loginOfflineReload"));
    const auto offlinePainted = [&](const QImage &shot) {
        return VelmoTest::nearColor(pixel(shot, panel, QPointF(8, 8)), Qt::white)
            && VelmoTest::nearColor(pixel(shot, button, QPointF(button->width() / 2, 8)), QColor(QStringLiteral("#066089")));
    };
    QTRY_VERIFY(offlinePainted(m_scene->grab()));
    QVERIFY(offlinePainted(QImage(m_scene->screenshot(QStringLiteral("04-offline")))));

    // Back online: the panel's button checks again and the sign-in page returns.
    QVERIFY(admin("/__admin/reset", "{}"));
    QVERIFY(m_scene->click(button));
    QTRY_VERIFY_WITH_TIMEOUT(!m_scene->isShown(panel), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_scene->isShown(m_scene->item(QStringLiteral("loginWebView"))), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(viewTitle(), QStringLiteral("Anmelden – Velmo Lernen"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(formButtonPixels(m_scene->grab()) > 500, 15000);
    m_scene->screenshot(QStringLiteral("05-online-again"));
}

VELMO_SCENE_TEST_MAIN(TestLoginPopupIntegration)
#include "tst_loginpopup_integration.moc"
