// The shelf against the local publisher services, signed in through their real identity
// server: the test plays the login web view (it follows the sign-in address, fills in the
// form and lands on the program's loopback listener).

#include "applicationsettings.h"
#include "devservices.h"
#include "errorhandler.h"
#include "login/oauthlogin.h"
#include "login/user.h"
#include "networkstatus.h"
#include "products/cataloguerequests.h"
#include "products/dua.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "products/duamodel.h"
#include "servicesshelf.h"
#include "signinbrowser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace VelmoApp;
using Tuvo::MobileComponents::NetworkStatus;

namespace {

// A second program start needs only the sign-in signal.
class StartSignal : public QObject
{
    Q_OBJECT
signals:
    void loggedIn();
    void loggedOut();
};

const QStringList teacherShelf{QStringLiteral("100101"), QStringLiteral("100102"), QStringLiteral("100103"),
                               QStringLiteral("100104"), QStringLiteral("190000")};

} // namespace

class TestDuaManagerIntegration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstPassFillsTheShelf();
    void offlineStartRestoresTheShelf();
    void expiredTokenIsRefreshedForTheHoldings();
    void refreshesNeverReachTheNextUser();

private:
    bool signIn(const QString &email, const QString &password);
    void admin(const QByteArray &path, const QByteArray &json);
    QStringList ids(const DuaManager &manager) const;

    VelmoTest::DevServices m_services;
    QTemporaryDir m_dir;
    QNetworkAccessManager m_network;
    VelmoTest::SignInBrowser *m_browser = nullptr;
    ErrorHandler *m_errors = nullptr;
    ApplicationSettings *m_settings = nullptr;
    NetworkStatus *m_status = nullptr;
    OAuthLogin *m_login = nullptr;
    DuaManager *m_manager = nullptr;
};

void TestDuaManagerIntegration::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(DuaData::dataLocation()).removeRecursively();
    QVERIFY2(!VelmoTest::DevServices::fixtureState().isEmpty(),
             "VELMO_DEVSERVICES_STATE is not set; run through CTest with the devservices fixture");
    QVERIFY(m_services.open());
    ServicesShelf shelf;
    shelf.setUp(this, &m_network, m_dir.filePath(QStringLiteral("autologin.dat")), m_services.deploymentFile());
    m_errors = shelf.errors;
    m_settings = shelf.settings;
    m_status = shelf.status;
    m_login = shelf.login;
    m_manager = shelf.manager;
}

bool TestDuaManagerIntegration::signIn(const QString &email, const QString &password)
{
    delete m_browser;
    m_browser = new VelmoTest::SignInBrowser(m_services.base(), this);
    QSignalSpy browser(m_login, &LoginMethod::browser);
    if (!m_login->login() || browser.count() != 1)
        return false;
    return m_browser->signIn(browser.first().first().toUrl(), email, password);
}

void TestDuaManagerIntegration::admin(const QByteArray &path, const QByteArray &json)
{
    QVERIFY(m_services.admin(path, json));
}

QStringList TestDuaManagerIntegration::ids(const DuaManager &manager) const
{
    QStringList list;
    for (DuaData *dua : manager.duas())
        list.append(dua->dienstId());
    list.sort();
    return list;
}

void TestDuaManagerIntegration::firstPassFillsTheShelf()
{
    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    QSignalSpy errors(m_errors, &ErrorHandler::error);
    QVERIFY(signIn(QStringLiteral("lehrerin@velmo.test"), QStringLiteral("Tafel2024")));
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 15000);
    const QString user = m_login->user()->userId();
    QVERIFY(!user.isEmpty());

    // Holdings, catalogue, one service request per product, then the store.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isBusy(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->outstandingCount(), 0, 15000);
    QCOMPARE(ids(*m_manager), teacherShelf);
    QVERIFY(m_manager->dua(QStringLiteral("190000"))->isDemo());
    for (const QString &id : teacherShelf)
        QVERIFY2(m_manager->dua(id)->ready(), qPrintable(id));
    QCOMPARE(m_manager->dua(QStringLiteral("100102"))->service().packages.size(), size_t(2));

    const QString store = DuaManager::storePath(user);
    QTRY_VERIFY(QFile::exists(store));
    QStringList stored;
    for (const QJsonValue &entry : ApplicationSettings::readJsonArrayFile(store))
        stored.append(entry[QStringLiteral("dienst_id")].toString());
    stored.sort();
    // The product without a title is not complete enough to keep.
    QCOMPARE(stored, (QStringList{QStringLiteral("100101"), QStringLiteral("100102"), QStringLiteral("100103"),
                                  QStringLiteral("190000")}));
    for (const QString &id : stored)
        QVERIFY2(QFile::exists(DuaData::userFilePath(user, id)), qPrintable(id));

    // What the shelf shows: the title-less product hidden, the demo shown.
    DuaModel model;
    model.setDataProvider(m_manager);
    DuaFilter filter;
    filter.setModel(&model);
    filter.setSortRole(DuaModel::TitelRole);
    QStringList shown;
    for (int row = 0; row < filter.count(); ++row)
        shown.append(filter.at(row)->dienstId());
    shown.sort();
    QCOMPARE(shown, stored);
    QCOMPARE(errors.count(), 0);
}

void TestDuaManagerIntegration::offlineStartRestoresTheShelf()
{
    const QString user = m_login->user()->userId();
    QVERIFY(QFile::exists(DuaManager::storePath(user)));
    NetworkStatus offline;
    offline.change(false);
    StartSignal start;
    DuaManager second(m_settings, &offline);
    second.setNetwork(&m_network);
    second.setLogin(&start, m_login->user(), m_login->preferences());
    QSignalSpy errors(m_errors, &ErrorHandler::error);
    emit start.loggedIn();
    QCOMPARE(ids(second), (QStringList{QStringLiteral("100101"), QStringLiteral("100102"), QStringLiteral("100103"),
                                       QStringLiteral("190000")}));
    for (DuaData *dua : second.duas()) {
        QVERIFY(dua->ready());
        QCOMPARE(dua->product().titel, m_manager->dua(dua->dienstId())->product().titel);
    }
    QCOMPARE(errors.count(), 0);

    // A user without a stored shelf, offline: code 0, then the refused server pass.
    StartSignal other;
    User stranger;
    stranger.setData(QJsonObject{{QStringLiteral("sub"), QStringLiteral("nobody-here")}});
    DuaManager third(m_settings, &offline);
    third.setLogin(&other, &stranger, nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^User has no offline Duas!")));
    emit other.loggedIn();
    QCOMPARE(errors.count(), 2);
    QCOMPARE(errors.at(0).at(4).toString(), QStringLiteral("DM/N: 0"));
    QCOMPARE(errors.at(1).at(4).toString(), QStringLiteral("DM/N: 997"));
}

void TestDuaManagerIntegration::expiredTokenIsRefreshedForTheHoldings()
{
    // This instance's access tokens live for 3 s: wait until the holdings refuse ours.
    const QString before = m_login->auth()->token();
    QVERIFY(!before.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_services.get(QStringLiteral("/drm/api/1.0/holdings"), before.toUtf8()), 401, 15000);
    // One pass, busy once: the held request and its second sending do not end it early.
    QList<bool> busy;
    connect(m_manager, &DuaManager::busyChanged, this, [&] { busy << m_manager->isBusy(); });
    m_manager->getOnlineDuas();
    QVERIFY(m_manager->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isBusy(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->outstandingCount(), 0, 15000);
    disconnect(m_manager, &DuaManager::busyChanged, this, nullptr);
    QCOMPARE(busy, (QList<bool>{true, false}));
    // The refused holdings request was held, the token refreshed and the request sent again.
    QVERIFY(m_login->auth()->token() != before);
    QCOMPARE(ids(*m_manager), teacherShelf);
    for (const QString &id : teacherShelf)
        QVERIFY(m_manager->dua(id)->ready());
}

void TestDuaManagerIntegration::refreshesNeverReachTheNextUser()
{
    // The teacher asks twice for a refresh while the holdings answer is slow, signs out,
    // and the pupil signs in: nothing of the teacher's passes may reach the pupil's shelf.
    const QString teacher = m_login->user()->userId();
    const QByteArray teacherStore = QJsonDocument(ApplicationSettings::readJsonArrayFile(DuaManager::storePath(teacher))).toJson();
    admin("/__admin/fault", R"({"endpoint":"holdings","kind":"slow","chunkBytes":64,"intervalMs":100,"times":1})");
    m_manager->getOnlineDuas();
    m_manager->getOnlineDuas();
    QSignalSpy loggedOut(m_login, &LoginMethod::loggedOut);
    QVERIFY(m_login->logout());
    QTRY_COMPARE_WITH_TIMEOUT(loggedOut.count(), 1, 10000);
    QCOMPARE(m_manager->duas().size(), 0);

    QSignalSpy loggedIn(m_login, &LoginMethod::loggedIn);
    QVERIFY(signIn(QStringLiteral("schueler@velmo.test"), QStringLiteral("Heft2024")));
    QTRY_COMPARE_WITH_TIMEOUT(loggedIn.count(), 1, 15000);
    const QString pupil = m_login->user()->userId();
    QVERIFY(pupil != teacher);
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->passRunning(), 20000);
    // No request of any pass is left that could still bring an answer (the teacher's slow
    // one, about 1.5 kB in 64-byte pieces every 100 ms, included).
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->findChildren<HoldingsRequest *>().isEmpty()
                                 && m_manager->findChildren<ProductRequest *>().isEmpty(), 20000);
    QVERIFY(!m_manager->passRunning());

    const QStringList pupilShelf{QStringLiteral("100101"), QStringLiteral("100103"), QStringLiteral("190000")};
    QCOMPARE(ids(*m_manager), pupilShelf);
    QStringList stored;
    for (const QJsonValue &entry : ApplicationSettings::readJsonArrayFile(DuaManager::storePath(pupil)))
        stored.append(entry[QStringLiteral("dienst_id")].toString());
    stored.sort();
    QCOMPARE(stored, pupilShelf);
    for (const QString &id : pupilShelf)
        QVERIFY2(QFile::exists(DuaData::userFilePath(pupil, id)), qPrintable(id));
    QVERIFY(!QFile::exists(DuaData::userFilePath(pupil, QStringLiteral("100102"))));
    // The teacher's store was not touched after the sign-out either.
    QCOMPARE(QJsonDocument(ApplicationSettings::readJsonArrayFile(DuaManager::storePath(teacher))).toJson(), teacherStore);
}

QTEST_MAIN(TestDuaManagerIntegration)
#include "tst_duamanager_integration.moc"
