/*
 * Keeps the signed-in user's shelf of DuaData products in m_duas, keyed by dienst_id, with m_order
 * giving the display order. On sign-in the shelf is read from a per-user JSON store. A server pass
 * then refreshes it: the holdings request, one catalogue request listing every product number, and
 * each product's own service request, after which the store is written back. Download statuses
 * come from a shared status file into m_statuses and are pushed to the products. m_pass tags every
 * asynchronous answer, and sign-out bumps it, so answers from an older pass or an earlier user are
 * dropped.
 */
#include "duamanager.h"

#include "applicationsettings.h"
#include "cataloguerequests.h"
#include "duadata.h"
#include "errorcatalogue.h"
#include "errorhandler.h"
#include "install/downloadstatusfile.h"
#include "install/diskspace.h"
#include "install/duadownloadmanager.h"
#include "install/packagecache.h"
#include "install/productfolders.h"
#include "logging.h"
#include "login/user.h"
#include "networkstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

namespace VelmoApp {

namespace {

// Name of the store file inside each user's folder under DuaData::dataLocation().
const QString storeFileName = QStringLiteral("userOfflineDua_new.dat");

// Upper bound in ms for the random wait before the background shelf check.
constexpr int defaultCheckDelayLimit = 30000;
// Set by a test; otherwise the environment decides (see checkDelayLimit()).
bool checkDelaySet = false;
// Read only while checkDelaySet is true.
int checkDelay = defaultCheckDelayLimit;

} // namespace

// After this call checkDelayLimit returns the given value and no longer looks at the environment.
void DuaManager::setCheckDelayLimit(int milliseconds)
{
    checkDelaySet = true;
    checkDelay = milliseconds;
}

// Precedence is the set value, then VELMO_SHELF_CHECK_DELAY_MS, then 30000. A negative result
// turns the background check off in planCheck, and zero runs it at once. Example: the variable set
// to "abc" leaves ok false, so the result is 30000.
int DuaManager::checkDelayLimit()
{
    if (checkDelaySet)
        return checkDelay;
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("VELMO_SHELF_CHECK_DELAY_MS", &ok);
    return ok ? fromEnvironment : defaultCheckDelayLimit;
}

DuaManager::DuaManager(ApplicationSettings *settings, Tuvo::MobileComponents::NetworkStatus *networkStatus,
                       QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_networkStatus(networkStatus)
{
    // Registers this object as an error source so that its error signals carry m_sourceId.
    m_sourceId = ErrorHandler::newSourceId();
    ErrorHandler::addSource(ErrorCatalogue::duaManager(m_sourceId));
    if (ErrorHandler *handler = ErrorHandler::instance())
        connect(this, &DuaManager::error, handler, &ErrorHandler::handle);

    // One program per data folder runs (see SingleInstance): what a crash or a killed
    // program left half-done is repaired before the statuses are read.
    ProductFolders::repair(DuaData::statusFilePath());
    PackageCache::removeOrphans();
    // Fills m_statuses before any product exists; products created later in addDua take their
    // first status from this table.
    loadDuaStatus();

    // Closing the window must not leave the program running on, unseen, until an
    // extraction is done.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { stopInstallations(quitWaitMs); });

    if (m_networkStatus) {
        connect(m_networkStatus, &Tuvo::MobileComponents::NetworkStatus::onlineChanged, this, [this](bool online) {
            // Downloads that broke off while the network was gone go on when it is back.
            for (DuaData *dua : duas())
                dua->setOnline(online);
            // m_checkWaits is set only when runCheck found the network down, so this retries only
            // a deferred check.
            if (online && m_checkWaits)
                runCheck();
        });
    }
}

DuaManager::~DuaManager() = default;

void DuaManager::setLogin(QObject *login, User *user, UserPreferences *preferences)
{
    // Cuts every connection from the earlier objects to this manager, so a replaced sign-in object
    // no longer drives it.
    if (m_login)
        disconnect(m_login, nullptr, this, nullptr);
    if (m_preferences)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_login = login;
    m_user = user;
    m_preferences = preferences;
    if (m_preferences)
        connect(m_preferences, &UserPreferences::duaSortRoleChanged, this, &DuaManager::duaCountChanged);
    if (m_login) {
        // By name: any sign-in object with these two signals will do.
        if (!connect(m_login, SIGNAL(loggedOut()), this, SLOT(d_clearDuas())))
            qCWarning(lcProducts) << "DuaManager login has no loggedOut signal";
        if (!connect(m_login, SIGNAL(loggedIn()), this, SLOT(onLoggedIn())))
            qCWarning(lcProducts) << "DuaManager login has no loggedIn signal";
    }
}

void DuaManager::setNetwork(QNetworkAccessManager *network)
{
    m_network = network;
}

bool DuaManager::isOnline() const
{
    // Without a network status object the manager counts as online.
    return !m_networkStatus || m_networkStatus->isOnline();
}

QString DuaManager::userFolder() const
{
    // The user id also names the user's data folder; it is empty when no user is set.
    return m_user ? m_user->userId() : QString();
}

QString DuaManager::userToken() const
{
    return m_user ? m_user->token() : QString();
}

// Empty when the id cannot name a folder. Example: user id "42" gives
// dataLocation()/42/userOfflineDua_new.dat.
QString DuaManager::storePath(const QString &userId)
{
    if (!isSafePathComponent(userId))
        return QString();
    return QStringLiteral("%1/%2/%3").arg(DuaData::dataLocation(), userId, storeFileName);
}

// Emits on every call, even when the value does not change, so callers guard with if (m_busy).
void DuaManager::setBusy(bool busy)
{
    m_busy = busy;
    emit busyChanged();
}

// Walks m_order and looks each id up in m_duas; addDua and d_clearDuas change both together, which
// keeps the two lists aligned.
QList<DuaData *> DuaManager::duas() const
{
    QList<DuaData *> list;
    list.reserve(m_order.size());
    for (const QString &id : m_order)
        list.append(m_duas.value(id));
    return list;
}

// --- sign-in ----------------------------------------------------------------------------

void DuaManager::onLoggedIn()
{
    const QString user = userFolder();
    // A repeated loggedIn for the same user neither reads the store again nor asks the server.
    if (user == m_currentUser)
        return;
    // Set even for an unusable id, so the server pass and the check below still run for that user.
    m_currentUser = user;
    if (!isSafePathComponent(user)) {
        // An id from outside that cannot name a folder: no store to read or write.
        qCWarning(lcProducts) << "DuaManager user id cannot name a folder:" << user;
    } else {
        // Runs before the store is read so that the store is found in the folder named by the user
        // id.
        migrateUserFolder();
        getOfflineDuas(storePath(user));
    }
    // Only an empty shelf asks the server at once; a shelf read from the store waits for the
    // background check.
    if (m_duas.isEmpty())
        getOnlineDuas();
    planCheck();
}

void DuaManager::checkAfterStart()
{
    m_shown = true;
    planCheck();
}

void DuaManager::planCheck()
{
    // Plans at most one check per sign-in, and only after the window is shown and a user is signed
    // in. Both onLoggedIn and checkAfterStart call this, so whichever of them comes second plans
    // it.
    if (!m_shown || m_currentUser.isEmpty() || m_checkPlanned || m_serverAsked)
        return;
    const int limit = checkDelayLimit();
    if (limit < 0)
        return;
    m_checkPlanned = true;
    if (!m_checkTimer) {
        m_checkTimer = new QTimer(this);
        m_checkTimer->setSingleShot(true);
        connect(m_checkTimer, &QTimer::timeout, this, &DuaManager::runCheck);
    }
    // bounded() excludes its upper bound, hence limit + 1. With the default of 30000 the delay is
    // uniform in 0..30000 ms.
    const int delay = limit > 0 ? QRandomGenerator::global()->bounded(limit + 1) : 0;
    qCInfo(lcProducts) << "DuaManager checks the shelf with the server in" << delay << "ms";
    m_checkTimer->start(delay);
}

void DuaManager::runCheck()
{
    // Cleared first, so one deferral leads to exactly one retry when the network comes back.
    m_checkWaits = false;
    // A pass started by the user sets m_serverAsked, so a timer that fires afterwards does
    // nothing.
    if (!m_checkPlanned || m_serverAsked || m_currentUser.isEmpty())
        return;
    if (!isOnline()) {
        m_checkWaits = true;
        return;
    }
    if (m_passRunning)
        return; // a pass of its own is asking already
    startPass(true);
}

void DuaManager::migrateUserFolder()
{
    // Renames the folder named by the customer number to one named by the user id. Example:
    // customer number "1234" and user id "u9" move dataLocation()/1234 to dataLocation()/u9.
    if (!isOnline() || !m_user)
        return;
    const QString customerNumber = m_user->customerNumber();
    const QString userId = m_user->userId();
    if (customerNumber.isEmpty() || userId.isEmpty() || customerNumber == userId)
        return;
    // The user id was already checked by onLoggedIn before this call.
    if (!isSafePathComponent(customerNumber))
        return;
    const QString oldFolder = QStringLiteral("%1/%2").arg(DuaData::dataLocation(), customerNumber);
    const QString newFolder = QStringLiteral("%1/%2").arg(DuaData::dataLocation(), userId);
    // An existing folder for the new id is never overwritten or merged.
    if (!QDir(oldFolder).exists() || QDir(newFolder).exists())
        return;

    // The whole folder moves: the shelf store and every product's user file (clicks,
    // last use, favourite) with it. The sign-in step then reads the store from there.
    if (QDir().rename(oldFolder, newFolder))
        qCInfo(lcProducts) << "DuaManager moved the shelf from" << oldFolder << "to" << newFolder;
    else
        qCWarning(lcProducts) << "DuaManager could not move" << oldFolder << "to" << newFolder;
}

// --- offline store ----------------------------------------------------------------------

void DuaManager::getOfflineDuas(const QString &path)
{
    // Codes 0 (no file) and 1 (empty list) tell the two cases apart; they are reported only while
    // offline.
    if (path.isEmpty() || !QFile::exists(path)) {
        qCWarning(lcProducts) << "User has no offline Duas!" << path;
        if (!isOnline())
            emit error(m_sourceId, ErrorCatalogue::DuaManagerNetworkError, 0);
        return;
    }
    const QJsonArray list = ApplicationSettings::readJsonArrayFile(path);
    if (list.isEmpty()) {
        qCWarning(lcProducts) << "User has no offline Duas!" << path;
        if (!isOnline())
            emit error(m_sourceId, ErrorCatalogue::DuaManagerNetworkError, 1);
        return;
    }
    bool stale = false;
    for (const QJsonValue &value : list) {
        const QJsonObject entry = value.toObject();
        // fromStore is true, so the stored entry also supplies the product info.
        addDua(entry, true);
        // The status file decides; a store written before a crash may say otherwise.
        const DuaData *dua = m_duas.value(entry.value(QStringLiteral("dienst_id")).toString());
        // A product that already existed keeps its current status. Example: the store says 2 and
        // the status table says 0, so the product ends at 0, stale becomes true and the store is
        // rewritten once after the loop.
        stale = stale || (dua && entry.contains(QStringLiteral("status")) && entry.value(QStringLiteral("status")).toInt() != dua->status());
    }
    emit duaCountChanged();
    emit duaDataLoaded();
    if (stale)
        saveDuas(false);
}

void DuaManager::addDua(const QJsonObject &entry, bool fromStore)
{
    if (entry.isEmpty())
        return;
    // The key must name a safe folder, because it names the product's folders and files.
    const QString id = entry.value(QStringLiteral("dienst_id")).toString();
    // The key names the product's folders and files.
    if (!isSafePathComponent(id)) {
        qCWarning(lcProducts) << "DuaManager ignores a product with an unusable dienst_id:" << id;
        return;
    }

    DuaData *dua = m_duas.value(id);
    const bool created = !dua;
    if (created) {
        // Parented to the manager, so stopInstallations still finds the product after d_clearDuas
        // has dropped it from m_duas.
        dua = new DuaData(this);
        // Connection, user and online state are given only at creation; only the online state is
        // pushed to products later, from the network handler in the constructor.
        dua->setConnection(m_settings ? m_settings->ssoUrl() : QUrl(), m_network);
        dua->setUser(userFolder(), userToken());
        dua->setOnline(isOnline());
        // After a product is removed, the status table is read again and the store rewritten.
        connect(dua, &DuaData::removed, this, [this] {
            loadDuaStatus();
            saveDuas(false);
        });
        connect(dua, &DuaData::downloadStartet, this, &DuaManager::duaDataLoaded);
        connect(dua, &DuaData::downloadFinished, this, [this] {
            loadDuaStatus();
            emit duaDataLoaded();
            saveDuas(false);
        });
        // Qt drops this connection when the product is destroyed, so the captured pointer is never
        // used after that.
        connect(dua, &DuaData::statusChanged, this, [this, dua] {
            // The product owns its status (it writes the status file); the table follows.
            m_statuses.insert(dua->dienstId(), dua->status());
            emit duaDataChanged();
        });
        connect(dua, &DuaData::readyChanged, this, [this, dua] { validateDua(dua); });
        // Inserted into both containers together, which keeps duas() aligned.
        m_duas.insert(id, dua);
        m_order.append(id);
    }

    // Holding and service info are replaced on every call, so a server pass refreshes products
    // that already exist.
    dua->setHoldingInfo(entry);
    dua->setServiceInfo(entry);
    if (created) {
        // A product with no entry in the table starts with status 0.
        dua->setStatus(m_statuses.value(dua->dienstId(), 0));
        // Read once, when the product joins the shelf: from then on the product holds
        // the newer state and writes it itself. A missing or unreadable file gives nothing.
        const QString userFile = DuaData::userFilePath(userFolder(), dua->dienstId());
        dua->setStoredUserInfo(userFile.isEmpty() ? QJsonObject() : ApplicationSettings::readJsonObjectFile(userFile, false));
    }

    // Server entries carry no product info; applyProducts sets it from the catalogue reply.
    if (fromStore)
        dua->setProductInfo(entry);
}

bool DuaManager::saveDuas(bool force)
{
    // Returns false only when busy without force, or when no usable user id exists; past those
    // checks it returns true whatever writeDataFile reports.
    if (m_busy && !force)
        return false;
    if (!m_user || !m_user->hasUserId()) {
        qCWarning(lcProducts) << "Failed Saving Duas due to invalid userId!";
        return false;
    }
    // An empty shelf never touches the file.
    if (m_duas.isEmpty())
        return true;
    const QString path = storePath(userFolder());
    if (path.isEmpty()) {
        qCWarning(lcProducts) << "Failed Saving Duas due to invalid userId!";
        return false;
    }
    QJsonArray array;
    for (DuaData *dua : duas()) {
        // Only storable products are kept, and only their user files are saved.
        if (!dua->storable())
            continue;
        array.append(dua->toJson());
        dua->saveUserInfo();
    }
    // Example: every product is still loading, so the array is empty; if the file already holds
    // entries, it stays as it is.
    if (array.isEmpty() && !ApplicationSettings::readJsonArrayFile(path).isEmpty()) {
        // Nothing complete to keep yet: leave the last good shelf in place.
        qCWarning(lcProducts) << "DuaManager keeps the stored shelf: no product is complete";
        return true;
    }
    // The user's folder may not exist yet for a user who has never stored a shelf.
    QDir().mkpath(QStringLiteral("%1/%2").arg(DuaData::dataLocation(), userFolder()));
    if (ApplicationSettings::writeDataFile(path, QJsonDocument(array).toJson(QJsonDocument::Compact)))
        qCInfo(lcProducts) << "DuaManager stored" << array.size() << "products in" << path;
    return true;
}

void DuaManager::loadDuaStatus()
{
    // Merges the file into m_statuses; ids missing from the file keep their old values, both in
    // the table and in the products.
    const DownloadStatusFile::Table table = DownloadStatusFile::read(DuaData::statusFilePath());
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        m_statuses.insert(it.key(), it.value());
        if (DuaData *dua = m_duas.value(it.key()))
            dua->setStatus(it.value());
    }
}

bool DuaManager::validateDua(DuaData *dua)
{
    if (!dua) {
        qCCritical(lcProducts) << "Tried Validating Invalid Dua!";
        return false;
    }
    // Returns true only for a product that is both ready and storable; only those products are
    // checked for updates and counted as valid.
    if (!dua->ready())
        return false;
    if (dua->storable()) {
        dua->checkUpdateAvailable();
        emit validDuaCountChanged();
        qCInfo(lcProducts).noquote() << dua->dienstId() << dua->product().titel << "Valid";
        return true;
    }
    qCWarning(lcProducts).noquote() << dua->dienstId() << dua->product().titel << "Invalid";
    return false;
}

// --- server pass ----------------------------------------------------------------------------

void DuaManager::getOnlineDuas()
{
    if (!isOnline()) {
        emit error(m_sourceId, ErrorCatalogue::DuaManagerNetworkError, 997);
        return;
    }
    if (m_currentUser.isEmpty()) {
        qCWarning(lcProducts) << "DuaManager starts no server pass without a signed-in user";
        return;
    }
    // When the running pass is the background check, a request from the user turns it into a busy
    // pass: the checking flag drops and busy stays up until endPass.
    if (m_passRunning) {
        qCInfo(lcProducts) << "DuaManager server pass already running";
        // Asked for by the user: the background check is theirs now.
        if (m_checking) {
            m_checking = false;
            emit checkingChanged();
            setBusy(true);
        }
        return;
    }
    startPass(false);
}

void DuaManager::startPass(bool check)
{
    // The pass number is captured by the done handler and compared with m_pass when the answer
    // arrives.
    const int pass = ++m_pass;
    const QUrl base = m_settings ? m_settings->ssoUrl() : QUrl();
    // Only the path of holdingsUrl is used; the scheme and host come from ssoUrl.
    const QString path = m_settings ? m_settings->holdingsUrl().path() : QString();
    auto *request = new HoldingsRequest(this, base, path, m_network);
    if (m_settings)
        request->setUseragent(m_settings->userAgent());
    connect(request, &SimpleNet::Request::done, this, [this, request, pass] { onHoldingsDone(request, pass); });
    // If the request cannot start, nothing is marked as running, and m_serverAsked stays false so
    // a later check can still run.
    if (!request->request()) {
        request->deleteLater();
        if (!check)
            setBusy(false);
        return;
    }
    m_holdingsRequest = request;
    m_passRunning = true;
    // Blocks every further planned check until sign-out resets it.
    m_serverAsked = true;
    if (m_checkTimer)
        m_checkTimer->stop();
    if (check) {
        qCInfo(lcProducts) << "DuaManager checks the shelf with the server in the background";
        m_checking = true;
        emit checkingChanged();
    } else {
        setBusy(true);
    }
}

void DuaManager::endPass()
{
    // The one place that clears the running, checking and busy state; every failure along the pass
    // chain ends here.
    m_passRunning = false;
    if (m_checking) {
        m_checking = false;
        emit checkingChanged();
    }
    if (m_busy)
        setBusy(false);
}

void DuaManager::onHoldingsDone(HoldingsRequest *request, int pass)
{
    // Freed before the pass test, so stale answers are released too.
    request->deleteLater();
    if (pass != m_pass)
        return; // an earlier pass, or one from before a sign-out
    if (request->status() != SimpleNet::Request::Finished) {
        endPass();
        return;
    }
    applyHoldings(request->json(), pass);
}

// Always returns exactly one demo entry; its product number and service id come from two settings
// and are empty without settings.
QJsonArray DuaManager::demoEntries() const
{
    const QString number = m_settings ? m_settings->setting(QStringLiteral("demoProductNumber")).toString() : QString();
    const QString serviceId = m_settings ? m_settings->setting(QStringLiteral("demoServiceId")).toString() : QString();
    return QJsonArray{QJsonObject{
        {QStringLiteral("_links"),
         QJsonObject{{QStringLiteral("produkt"), QJsonObject{{QStringLiteral("href"), QStringLiteral("url")}}}}},
        {QStringLiteral("produktnummer"), number},
        {QStringLiteral("dienst_id"), serviceId},
        {QStringLiteral("from_date"), QStringLiteral("2018-09-11T22:00:00.000000+00:00")},
        {QStringLiteral("isDemo"), true},
    }};
}

void DuaManager::applyHoldings(const QJsonDocument &document, int pass)
{
    const QJsonObject object = document.object();
    // A document that is not an object also gives an empty object and ends the pass.
    if (object.isEmpty()) {
        qCWarning(lcProducts) << "DuaManager holdings reply is empty";
        endPass();
        return;
    }
    QJsonArray items = object.value(QStringLiteral("items")).toArray();
    qCInfo(lcProducts) << "User has" << items.size() << "products online!";
    const QJsonArray demos = demoEntries();
    qCInfo(lcProducts) << "We have" << demos.size() << "demo Duas!";
    for (const QJsonValue &demo : demos)
        items.append(demo);
    // Products absent from the reply are not removed; addDua only adds or updates.
    for (const QJsonValue &value : qAsConst(items))
        addDua(value.toObject(), false);
    // Continues the same pass with one catalogue request.
    requestProducts(pass);
}

void DuaManager::requestProducts(int pass)
{
    if (m_duas.isEmpty()) {
        endPass();
        return;
    }
    // m_requested records which object was asked about under each dienst_id; products without a
    // product number are left out.
    m_requested.clear();
    QJsonArray numbers;
    for (DuaData *dua : duas()) {
        const QString number = dua->holding().productNumber;
        if (number.isEmpty())
            continue;
        m_requested.insert(dua->dienstId(), dua);
        numbers.append(number);
    }

    auto *request = new ProductRequest(this);
    if (m_settings)
        request->setUseragent(m_settings->userAgent());
    request->setNetwork(m_network);
    request->setKeepReply(true);
    // Scheme and host come from ssoUrl, path and query from productUrl.
    QUrl url = m_settings ? m_settings->ssoUrl() : QUrl();
    const QUrl productPath(m_settings ? m_settings->productUrl() : QString());
    url.setPath(productPath.path());
    url.setQuery(productPath.query());
    request->setUrl(url);
    connect(request, &SimpleNet::Request::done, this, [this, request, pass] { onProductsDone(request, pass); });
    if (!request->request(QJsonObject{{QStringLiteral("produktnummerList"), numbers}})) {
        request->deleteLater();
        endPass();
        return;
    }
    // Kept so that d_clearDuas can disconnect and delete it.
    m_productRequest = request;
}

void DuaManager::onProductsDone(ProductRequest *request, int pass)
{
    request->deleteLater();
    if (pass != m_pass)
        return;
    if (request->status() != SimpleNet::Request::Finished) {
        endPass();
        return;
    }
    applyProducts(request->json().object(), pass);
}

void DuaManager::applyProducts(const QJsonObject &reply, int pass)
{
    const int count = reply.value(QStringLiteral("count")).toInt(0);
    if (count < 1) {
        endPass();
        return;
    }
    const QJsonArray items = reply.value(QStringLiteral("items")).toArray();
    if (items.isEmpty()) {
        qCWarning(lcProducts) << "Empty multiproductReply!";
        endPass();
        return;
    }
    // QHash::insert replaces, so of two items with the same product number the later one is used.
    QHash<QString, QJsonObject> byNumber;
    for (const QJsonValue &value : items) {
        if (!value.isObject())
            continue;
        const QJsonObject item = value.toObject();
        const QString number = item.value(QStringLiteral("produktnummer")).toString();
        if (!number.isEmpty())
            byNumber.insert(number, item);
    }
    for (DuaData *dua : duas()) {
        // Only products asked about in this pass, and still the same object, are updated.
        if (!m_requested.contains(dua->dienstId()) || m_requested.value(dua->dienstId()) != dua)
            continue;
        const auto it = byNumber.constFind(dua->holding().productNumber);
        if (it == byNumber.constEnd())
            continue;
        dua->setProductInfo(it.value());
        m_outstanding.append(dua);
        // Drops a handler left from an earlier pass, so each product has exactly one handler for
        // its service answer.
        disconnect(dua, &DuaData::serviceRequestDone, this, nullptr);
        connect(dua, &DuaData::serviceRequestDone, this, [this, dua, pass] { onServiceRequestDone(dua, pass); });
        dua->requestService();
    }
    // A busy pass releases the user once catalogue data is applied; the background check keeps its
    // flag until endPass.
    if (!m_checking)
        setBusy(false);
    loadDuaStatus();
    emit duaDataLoaded();
    saveDuas(false);
    // With no service request outstanding, the pass ends here; otherwise the last
    // onServiceRequestDone ends it.
    if (m_outstanding.isEmpty())
        endPass();
}

void DuaManager::onServiceRequestDone(DuaData *dua, int pass)
{
    // Ignores answers from an older pass and from products this pass is not waiting for.
    if (pass != m_pass || !m_outstanding.contains(dua))
        return;
    m_outstanding.removeAll(dua);
    disconnect(dua, &DuaData::serviceRequestDone, this, nullptr);
    if (m_outstanding.isEmpty()) {
        qCInfo(lcProducts) << "DuaManager server pass finished with" << m_duas.size() << "products";
        endPass();
        saveDuas(false);
        emit validDuaCountChanged();
    }
    // Validates every product after its service answer, after the pass has possibly ended.
    validateDua(dua);
}

// --- queries and developer aids --------------------------------------------------------------

QList<int> DuaManager::getApplicationList(const QString &duaId) const
{
    DuaData *dua = duaId.isEmpty() ? nullptr : m_duas.value(duaId);
    if (!dua)
        return {};
    // Example: a CompletePackage product gives {1, 2}; any other status, or an unknown id, gives
    // an empty list.
    switch (dua->status()) {
    case DuaData::MainPackage: return {1};
    case DuaData::CompletePackage: return {1, 2};
    default: return {};
    }
}

void DuaManager::refreshDuas()
{
    // Emits every signal without changing any data, so views read everything again.
    emit duaCountChanged();
    emit duaDataChanged();
    emit duaDataLoaded();
    emit validDuaCountChanged();
}

bool DuaManager::hasRoomFor(qlonglong bytes) const
{
    return DiskSpace::fits(DuaData::dataLocation(), bytes);
}

qlonglong DuaManager::freeCacheSpace() const
{
    // The volume the installing rules look at (-1 when it cannot be told).
    return DiskSpace::volume(DuaData::dataLocation()).free;
}

void DuaManager::setBridgeCookie(const QString &cookie)
{
    // An empty cookie is ignored and the previous cookie kept.
    if (cookie.isEmpty()) {
        qCWarning(lcProducts) << "Empty bridgeCookie!";
        return;
    }
    m_bridgeCookie = cookie;
    emit bridgeCookieChanged();
}

void DuaManager::d_clearDuas()
{
    // Emitted first, so views let go before the products vanish.
    emit aboutToReset();
    // A pass of the user who left must not fill the next user's shelf: its answers now
    // belong to an earlier pass and are dropped.
    ++m_pass;
    m_passRunning = false;
    // Disconnected first, so a late done signal no longer reaches this manager.
    for (QObject *request : {static_cast<QObject *>(m_holdingsRequest), static_cast<QObject *>(m_productRequest)}) {
        if (request) {
            disconnect(request, nullptr, this, nullptr);
            request->deleteLater();
        }
    }
    // Copied before the containers are cleared, so the products can still be stopped after the
    // signals below.
    const QList<DuaData *> old = duas();
    m_duas.clear();
    m_order.clear();
    m_requested.clear();
    m_outstanding.clear();
    if (m_busy)
        setBusy(false);
    if (m_checking) {
        m_checking = false;
        emit checkingChanged();
    }
    // The next user's shelf is checked on its own.
    m_checkPlanned = false;
    m_serverAsked = false;
    m_checkWaits = false;
    if (m_checkTimer)
        m_checkTimer->stop();
    // Reset and announced unconditionally, so the next user starts without the warning.
    m_showWarningIcon = false;
    emit showWarningIconChanged();
    m_currentUser.clear();
    emit duaDataChanged();
    emit duaCountChanged();
    emit duaDataLoaded();
    // Nobody shows them any more; their running requests go with them. Their downloads
    // and extractions stop first: nothing of the user who left writes into a folder that
    // the next user's copy of the product may use.
    for (DuaData *dua : old) {
        disconnect(dua, nullptr, this, nullptr);
        dua->cancelWork();
        dua->deleteWhenIdle();
    }
    // Downloads belong to the user who left. A whole archive whose unpacking stopped is
    // the publisher's package as it is: it waits for the product's next installation.
    PackageCache::removeDownloads();
}

void DuaManager::stopInstallations(int waitMs)
{
    // Products of a user who signed out may still be winding down: children all the same.
    const QList<DuaData *> products = findChildren<DuaData *>(QString(), Qt::FindDirectChildrenOnly);
    // What is half downloaded stays for the next start.
    for (DuaData *dua : products)
        dua->cancelWork(true);
    // Asks for the children again on each round, so products deleted during the wait drop out.
    const auto busy = [this] {
        const QList<DuaData *> now = findChildren<DuaData *>(QString(), Qt::FindDirectChildrenOnly);
        return std::any_of(now.cbegin(), now.cend(), [](DuaData *dua) { return !dua->isIdle(); });
    };
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop in 20 ms slices until every product is idle or waitMs passes; other
    // handlers run during the wait.
    while (busy() && clock.elapsed() < waitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (busy())
        qCWarning(lcProducts) << "DuaManager stops waiting for installations after" << clock.elapsed() << "ms";
    else
        qCInfo(lcProducts) << "DuaManager stopped all installations in" << clock.elapsed() << "ms";
}

void DuaManager::d_logDuas()
{
    for (DuaData *dua : duas()) {
        // Logs four info blocks per product, in shelf order.
        dua->holding().dump();
        dua->product().dump();
        dua->service().dump();
        dua->user().dump();
    }
}

void DuaManager::d_getOnlineDuas()
{
    getOnlineDuas();
}

void DuaManager::d_getOfflineDuas()
{
    getOfflineDuas(storePath(userFolder()));
}

void DuaManager::d_loadDuaStatus()
{
    loadDuaStatus();
}

void DuaManager::d_saveDuaStatus()
{
    // Writes the whole in-memory table; a failed write logs nothing.
    if (DownloadStatusFile::write(DuaData::statusFilePath(), m_statuses))
        qCInfo(lcProducts) << "Save Downloaded Duas successful!";
}

// Moves each package date of the first product by days and then reruns its update check; days = 1
// moves every date one day later. throughJson takes the route through the service JSON and
// setServiceInfo, otherwise the packages are edited in place.
void DuaManager::shiftProduct1(int days, bool throughJson)
{
    const QList<DuaData *> list = duas();
    if (list.isEmpty())
        return;
    DuaData *dua = list.first();
    if (throughJson) {
        QJsonObject json;
        dua->service().toJson(&json);
        QJsonArray packages = json.value(QStringLiteral("application_list")).toArray();
        for (int i = 0; i < packages.size(); ++i) {
            QJsonObject element = packages.at(i).toObject();
            // An unparseable date gives an invalid QDateTime, which stays invalid after addDays
            // and is written back as an empty string.
            const QDateTime modified = QDateTime::fromString(element.value(QStringLiteral("modified")).toString(), Qt::ISODate);
            element.insert(QStringLiteral("modified"), modified.addDays(days).toString(Qt::ISODate));
            packages[i] = element;
        }
        json.insert(QStringLiteral("application_list"), packages);
        dua->setServiceInfo(json);
    } else {
        for (const auto &package : dua->service().packages)
            package->modified = package->modified.addDays(days);
    }
    dua->checkUpdateAvailable();
}

void DuaManager::d_updateProduct1()
{
    shiftProduct1(1, false);
}

void DuaManager::d_downgradeProduct1()
{
    shiftProduct1(-1, false);
}

void DuaManager::d_updateProduct1Json()
{
    shiftProduct1(1, true);
}

// Feeds applyProducts a reply read from a file instead of the network; every product counts as
// requested.
void DuaManager::d_fakeProductRequest()
{
    // A catalogue reply saved by hand beside the shelf store.
    const QString path = DuaData::dataLocation() + QStringLiteral("/fakeProductRequest.json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcProducts) << "DuaManager has no fake catalogue reply at" << path;
        return;
    }
    if (m_passRunning) {
        qCInfo(lcProducts) << "DuaManager server pass already running";
        return;
    }
    m_requested.clear();
    for (DuaData *dua : duas())
        m_requested.insert(dua->dienstId(), dua);
    m_passRunning = true;
    // A new pass number drops answers from any earlier pass; endPass or the service answers finish
    // it as usual.
    applyProducts(QJsonDocument::fromJson(file.readAll()).object(), ++m_pass);
}

void DuaManager::d_saveDuas()
{
    // force bypasses the busy guard.
    if (saveDuas(true))
        qCInfo(lcProducts) << "Saved";
    else
        qCWarning(lcProducts) << "Save Failed!";
}

void DuaManager::d_logDownloadStatus()
{
    for (auto it = m_statuses.constBegin(); it != m_statuses.constEnd(); ++it)
        qCInfo(lcProducts) << "status table" << it.key() << it.value();
    // Logs the status file's data array after the in-memory table, so the two can be compared.
    const QJsonArray data = ApplicationSettings::readJsonObjectFile(DuaData::statusFilePath(), false)
                                .value(QStringLiteral("data"))
                                .toArray();
    for (const QJsonValue &value : data)
        qCInfo(lcProducts) << "status file" << value.toObject();
}

void DuaManager::d_forceOffline()
{
    for (DuaData *dua : duas()) {
        // Products without a download manager are skipped.
        if (dua->downloadManager())
            dua->downloadManager()->failDownloads();
    }
}

QStringList DuaManager::d_logPaths()
{
    // Each line wraps its path in italic tags; the lines are logged and also returned to the
    // caller.
    const QString line = QStringLiteral("%1: <i>%2</i>");
    const QStringList lines{
        line.arg(QStringLiteral("TEMP"), ApplicationSettings::tempPath(QString())),
        line.arg(QStringLiteral("DATA"), DuaData::dataLocation()),
        line.arg(QStringLiteral("DUA"), ApplicationSettings::duaPath(QString())),
        line.arg(QStringLiteral("CACHE"), QStandardPaths::writableLocation(QStandardPaths::CacheLocation)),
        line.arg(QStringLiteral("DATALOCATION"), QStandardPaths::writableLocation(QStandardPaths::DataLocation)),
        line.arg(QStringLiteral("APPDATALOCATION"), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
        line.arg(QStringLiteral("APPLOCALDATALOCATION"),
                 QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)),
        line.arg(QStringLiteral("USERPATH"), QStringLiteral("%1/%2").arg(DuaData::dataLocation(), userFolder())),
    };
    for (const QString &entry : lines)
        qCInfo(lcProducts).noquote() << entry;
    return lines;
}

} // namespace VelmoApp
