#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

class ApplicationSettings;
class QTimer;


namespace Tuvo::MobileComponents {
class NetworkStatus;
}

namespace VelmoApp {

class DuaData;
class HoldingsRequest;
class ProductRequest;
class User;
class UserPreferences;

// The signed-in user's shelf: one DuaData per product, filled from the offline store
// and from the servers (holdings, catalogue, one service request per product).
class DuaManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(bool showWarningIcon READ showWarningIcon NOTIFY showWarningIconChanged)
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)

public:
    DuaManager(ApplicationSettings *settings, Tuvo::MobileComponents::NetworkStatus *networkStatus,
               QObject *parent = nullptr);
    ~DuaManager() override;

    // The sign-in the shelf follows: `login` emits loggedIn() and loggedOut(); `user`
    // and `preferences` are the login's user and shelf preferences.
    void setLogin(QObject *login, User *user, UserPreferences *preferences);

    void setNetwork(QNetworkAccessManager *network);
    QNetworkAccessManager *network() const { return m_network; }

    int sourceId() const { return m_sourceId; }
    bool showWarningIcon() const { return m_showWarningIcon; }
    QString currentUser() const { return m_currentUser; }

    // The product table in the order the products were first added.
    QList<DuaData *> duas() const;
    DuaData *dua(const QString &dienstId) const { return m_duas.value(dienstId); }
    QHash<QString, int> statuses() const { return m_statuses; }
    int outstandingCount() const { return m_outstanding.size(); }
    // A server pass runs (from the holdings request to its last service request).
    bool passRunning() const { return m_passRunning; }
    // The pass that runs is the background check of a stored shelf (checkAfterStart()):
    // it does not make the manager busy.
    bool isChecking() const { return m_passRunning && m_checking; }

    // The longest random delay of the background check; a negative value: no check.
    // Without a call, the environment variable VELMO_SHELF_CHECK_DELAY_MS decides, or
    // else 30 s.
    static void setCheckDelayLimit(int milliseconds);
    static int checkDelayLimit();

    // The end of the program: every product's downloads and extractions stop (staging
    // folders removed); waits up to `waitMs` for them to end.
    void stopInstallations(int waitMs);

    void addDua(const QJsonObject &entry, bool fromStore);
    bool saveDuas(bool force);
    void loadDuaStatus();
    bool validateDua(DuaData *dua);
    void setBridgeCookie(const QString &cookie);

    // "<data>/<user>/userOfflineDua_new.dat"; empty when the user id cannot name a folder.
    static QString storePath(const QString &userId);

    // How long the end of the program waits for stopped installations to end.
    static constexpr int quitWaitMs = 1500;

    Q_INVOKABLE void getOnlineDuas();
    // The window is on screen: a user with a stored shelf gets it checked against the
    // server once, in the background, after a random delay (a class that starts
    // together does not ask at the same second); offline, once the network is back.
    // The sign-in step's own pass (for an empty shelf) counts as that check.
    Q_INVOKABLE void checkAfterStart();
    Q_INVOKABLE void getOfflineDuas(const QString &path);
    Q_INVOKABLE QList<int> getApplicationList(const QString &duaId) const;
    Q_INVOKABLE void refreshDuas();
    Q_INVOKABLE qlonglong freeCacheSpace() const;
    // Whether packages of this unpacked size fit on the data volume with its reserve
    // left free: the rule the unpacking follows.
    Q_INVOKABLE bool hasRoomFor(qlonglong bytes) const;
    Q_INVOKABLE QString getBridgeCookie() const { return m_bridgeCookie; }
    Q_INVOKABLE bool isBusy() const { return m_busy; }
    Q_INVOKABLE void d_logDuas();
    Q_INVOKABLE void d_clearDuas();
    Q_INVOKABLE void d_getOnlineDuas();
    Q_INVOKABLE void d_getOfflineDuas();
    Q_INVOKABLE void d_loadDuaStatus();
    Q_INVOKABLE void d_saveDuaStatus();
    Q_INVOKABLE void d_updateProduct1();
    Q_INVOKABLE void d_downgradeProduct1();
    Q_INVOKABLE void d_updateProduct1Json();
    Q_INVOKABLE void d_fakeProductRequest();
    Q_INVOKABLE void d_saveDuas();
    Q_INVOKABLE void d_logDownloadStatus();
    Q_INVOKABLE void d_forceOffline();
    Q_INVOKABLE QStringList d_logPaths();

signals:
    void progressChanged(int newProgress);
    void duaCountChanged();
    void validDuaCountChanged();
    void duaDataChanged();
    void duaDataLoaded();
    void aboutToReset();
    void showWarningIconChanged();
    void error(int source, int error, int code);
    void busyChanged();
    void bridgeCookieChanged();
    void checkingChanged();

private slots:
    void onLoggedIn();

private:
    bool isOnline() const;
    QString userFolder() const;
    QString userToken() const;
    void setBusy(bool busy);
    void migrateUserFolder();
    void onHoldingsDone(HoldingsRequest *request, int pass);
    void applyHoldings(const QJsonDocument &document, int pass);
    void requestProducts(int pass);
    void onProductsDone(ProductRequest *request, int pass);
    void applyProducts(const QJsonObject &reply, int pass);
    void onServiceRequestDone(DuaData *dua, int pass);
    // The end of a server pass: a new one may start.
    void endPass();
    void startPass(bool check);
    // The background check: planned once the window is shown and a user is signed in,
    // run when due, signed in and online.
    void planCheck();
    void runCheck();
    QJsonArray demoEntries() const;
    // Developer aid: moves the package dates of the first product by `days`.
    void shiftProduct1(int days, bool throughJson);

    int m_sourceId = 0;
    bool m_busy = false;
    // Server passes are numbered; answers of an earlier one (or of one from before a
    // sign-out) are dropped. One runs at a time, until its last service request is done.
    int m_pass = 0;
    bool m_passRunning = false;
    // The running pass is the background check.
    bool m_checking = false;
    // The window has shown its first frame.
    bool m_shown = false;
    // The signed-in user's shelf has been asked of the server (or the check planned).
    bool m_checkPlanned = false;
    bool m_serverAsked = false;
    // The check is due but waits for the network.
    bool m_checkWaits = false;
    QTimer *m_checkTimer = nullptr;
    bool m_showWarningIcon = false;
    QString m_bridgeCookie;
    QString m_currentUser;
    QHash<QString, DuaData *> m_duas;
    QStringList m_order;
    QHash<QString, DuaData *> m_requested;
    QHash<QString, int> m_statuses;
    QList<DuaData *> m_outstanding;
    ApplicationSettings *m_settings = nullptr;
    QPointer<QNetworkAccessManager> m_network;
    QPointer<Tuvo::MobileComponents::NetworkStatus> m_networkStatus;
    QPointer<QObject> m_login;
    QPointer<User> m_user;
    QPointer<UserPreferences> m_preferences;
    QPointer<HoldingsRequest> m_holdingsRequest;
    QPointer<ProductRequest> m_productRequest;
};

} // namespace VelmoApp
