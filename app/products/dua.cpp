/*
 * Puts a QML-facing product object over a DuaData record set. setData attaches or swaps the data
 * and relays its change signals, with pause and download-state changes also sent as
 * progressChanged. It takes ownership of parentless data and then announces its state anew.
 * Getters read the holding, product, service and user records and return empty values when there
 * is no data; actions forward to the data and do nothing without it. The package list model is
 * made on first use and kept pointed at the current data, including being emptied when the data is
 * destroyed.
 */
#include "dua.h"

#include "additionalinfos.h"
#include "duadata.h"
#include "logging.h"

#include <QJsonArray>
#include <QLocale>

namespace VelmoApp {

Dua::Dua(QObject *parent)
    : QObject(parent)
{
}

// Same as default construction followed by setData, so ownership and relays apply from the start.
Dua::Dua(DuaData *data, QObject *parent)
    : QObject(parent)
{
    setData(data);
}

Dua::~Dua() = default;

void Dua::setData(DuaData *data)
{
    // Setting the same data again changes nothing and emits nothing.
    if (data == m_data)
        return;
    if (m_data) {
        // Cuts the old relays, the destroyed handler included, so the old data's later signals or
        // deletion no longer touch this object.
        disconnect(m_data, nullptr, this, nullptr);
        // Only data this object adopted is deleted, and deferred, so a caller still running inside
        // the old data's code returns first.
        if (m_data->parent() == this)
            m_data->deleteLater();
    }
    m_data = data;
    if (data) {
        // Adopts data that has no parent; data with a parent stays with its parent.
        if (!data->parent())
            data->setParent(this);
        connect(data, &DuaData::holdingInfoChanged, this, &Dua::holdingInfoChanged);
        connect(data, &DuaData::productInfoChanged, this, &Dua::productInfoChanged);
        connect(data, &DuaData::serviceInfoChanged, this, &Dua::serviceInfoChanged);
        connect(data, &DuaData::userInfoChanged, this, &Dua::userInfoChanged);
        connect(data, &DuaData::readyChanged, this, &Dua::readyChanged);
        connect(data, &DuaData::downloadingChanged, this, &Dua::downloadingChanged);
        connect(data, &DuaData::extractingChanged, this, &Dua::extractingChanged);
        connect(data, &DuaData::pausedChanged, this, &Dua::pausedChanged);
        // Readers of the progress are also told when the pause or download state changes.
        connect(data, &DuaData::pausedChanged, this, &Dua::progressChanged);
        connect(data, &DuaData::stalledChanged, this, &Dua::stalledChanged);
        connect(data, &DuaData::progressChanged, this, &Dua::progressChanged);
        connect(data, &DuaData::downloadingChanged, this, &Dua::progressChanged);
        connect(data, &DuaData::recentlyDownloadedChanged, this, &Dua::recentlyDownloadedChanged);
        connect(data, &DuaData::statusChanged, this, &Dua::statusChanged);
        connect(data, &DuaData::removed, this, &Dua::removed);
        connect(data, &DuaData::downloadFinished, this, &Dua::downloadFinished);
        connect(data, &DuaData::downloadFailed, this, &Dua::downloadFailed);
        // The data may be deleted elsewhere; this handler forgets it and empties the package list
        // before announcing the state anew.
        connect(data, &QObject::destroyed, this, [this] {
            m_data = nullptr;
            // The packages went with the data: empty the list before anyone re-reads it.
            if (m_packages)
                m_packages->setDataProvider(nullptr);
            announceAll(false);
        });
    }
    // An existing package model follows the new data; a model not yet made picks it up in
    // packageModel().
    if (m_packages)
        m_packages->setDataProvider(data);
    // readyChanged carries the data's ready flag, or false when there is no data.
    announceAll(data && data->ready());
}

// Emits each per-product change signal once, so bindings re-read after the data was swapped or
// lost.
void Dua::announceAll(bool ready)
{
    emit holdingInfoChanged();
    emit productInfoChanged();
    emit serviceInfoChanged();
    emit userInfoChanged();
    emit readyChanged(ready);
    emit downloadingChanged();
    emit extractingChanged();
    emit pausedChanged();
    emit stalledChanged();
    emit progressChanged();
    emit statusChanged();
}

bool Dua::ready() const { return m_data && m_data->ready(); }
// Casts the data's status number to DuaStatus; gives NoPackage when there is no data.
Dua::DuaStatus Dua::status() const { return m_data ? DuaStatus(m_data->status()) : NoPackage; }

// Gives a name and number for logs, e.g. MainPackage becomes its name followed by its number in
// parentheses; any value other than MainPackage and CompletePackage reads as NoPackage.
QString Dua::statusToText(int status)
{
    switch (status) {
    case MainPackage: return QStringLiteral("MainPackage (%1)").arg(status);
    case CompletePackage: return QStringLiteral("CompletePackage (%1)").arg(status);
    default: return QStringLiteral("NoPackage (%1)").arg(status);
    }
}

// Without data it describes status 0.
QString Dua::statusToText() const { return statusToText(m_data ? m_data->status() : 0); }
bool Dua::placeholder() const { return m_data && m_data->placeholder(); }
bool Dua::isDemo() const { return m_data && m_data->isDemo(); }
bool Dua::downloading() const { return m_data && m_data->downloading(); }
bool Dua::extracting() const { return m_data && m_data->extracting(); }
bool Dua::paused() const { return m_data && m_data->paused(); }
bool Dua::stalled() const { return m_data && m_data->stalled(); }
int Dua::downloadProgress() const { return m_data ? m_data->downloadProgress() : 0; }
bool Dua::recentlyDownloaded() const { return m_data && m_data->recentlyDownloaded(); }
QString Dua::bookshelfId() const { return m_data ? m_data->holding().bookshelfId : QString(); }
QString Dua::customerId() const { return m_data ? m_data->holding().customerId : QString(); }
QString Dua::dienstId() const { return m_data ? m_data->holding().dienstId : QString(); }
QString Dua::statusId() const { return m_data ? m_data->holding().statusId : QString(); }
QString Dua::userId() const { return m_data ? m_data->holding().userId : QString(); }
QString Dua::productLink() const { return m_data ? m_data->holding().productLink : QString(); }
QUrl Dua::coverUrl() const { return m_data ? m_data->product().coverUrl : QUrl(); }
QString Dua::titel() const { return m_data ? m_data->product().titel : QString(); }
QString Dua::productNumber() const { return m_data ? m_data->holding().productNumber : QString(); }
QString Dua::bestandteil() const { return m_data ? m_data->product().bestandteil : QString(); }
QString Dua::klassenstufe() const { return m_data ? m_data->product().klassenstufe : QString(); }
QString Dua::dienstArtValue() const { return m_data ? m_data->product().dienstArtValue : QString(); }
QString Dua::subtitle() const { return m_data ? m_data->product().subtitle : QString(); }
QString Dua::productNumberAlternative() const
{
    return m_data ? m_data->product().productNumberAlternative : QString();
}
QDateTime Dua::publishTimeIst() const { return m_data ? m_data->product().publishTimeIst : QDateTime(); }
QDateTime Dua::publishTimeSoll() const { return m_data ? m_data->product().publishTimeSoll : QDateTime(); }
QStringList Dua::dienstList() const { return m_data ? m_data->product().dienstList : QStringList(); }
QStringList Dua::dienstVonList() const { return m_data ? m_data->product().dienstVonList : QStringList(); }
double Dua::price() const { return m_data ? m_data->product().price : 0.0; }
bool Dua::gratis() const { return m_data && m_data->product().gratis; }

// Made on the first call with the current data and parented to this object; every later call
// returns the same model.
AdditionalInfosModel *Dua::packageModel()
{
    if (!m_packages)
        m_packages = new AdditionalInfosModel(m_data, this);
    return m_packages;
}

// additionalInfo and additionalInfos both return the same package model.
QAbstractListModel *Dua::additionalInfo() { return packageModel(); }
QAbstractListModel *Dua::additionalInfos() { return packageModel(); }

QString Dua::description() const
{
    // Gives the first package's description, or empty when there is no data or no package.
    if (!m_data || m_data->service().packages.empty())
        return QString();
    return m_data->service().packages.front()->description;
}

// Builds an HTML fragment that starts with a line break and, for each package, gives its
// upper-cased kind plus its version and modified time in the locale's short format, in blue.
QString Dua::versions() const
{
    QString text = QStringLiteral("<br>");
    if (!m_data)
        return text;
    const QLocale locale;
    for (const auto &package : m_data->service().packages) {
        const QString kind = package->kind.toUpper();
        text += QStringLiteral("%1-Modified:<br><font color='blue'>%2 %3</font><br>")
                    .arg(kind, package->version, locale.toString(package->modified, QLocale::ShortFormat));
        // Installed products also show the on-disk version and its previous modified time.
        // Example: a base package adds a BASE-Modified line and, if installed, a
        // BASE-PreviouslyModified line.
        if (m_data->status() != NoPackage) {
            text += QStringLiteral("%1-PreviouslyModified:<br><font color='blue'>%2 %3</font><br>")
                        .arg(kind, package->diskVersion,
                             locale.toString(package->previouslyModified, QLocale::ShortFormat));
        }
    }
    return text;
}

bool Dua::updateAvailable() const { return m_data && m_data->updateAvailable(); }
QString Dua::entrypoint() const { return m_data ? m_data->service().entryPoint() : QString(); }
QDateTime Dua::lastClicked() const { return m_data ? m_data->user().lastClicked : QDateTime(); }
QDateTime Dua::timestamp() const { return m_data ? m_data->user().timestamp : QDateTime(); }
bool Dua::favorite() const { return m_data && m_data->user().favorite; }
int Dua::clicks() const { return m_data ? m_data->user().clicks : 0; }
QDateTime Dua::fromDate() const { return m_data ? m_data->holding().fromDate : QDateTime(); }
bool Dua::storable() const { return m_data && m_data->storable(); }

void Dua::replaceTrackingJS()
{
    if (m_data)
        m_data->replaceTrackingJS();
}

void Dua::checkUpdateAvailable()
{
    if (m_data)
        m_data->checkUpdateAvailable();
}

void Dua::clicked()
{
    if (m_data)
        m_data->clicked();
}

void Dua::download(int packageNumber)
{
    // packageNumber is a row of the package model, so the model is created here if needed.
    AdditionalInfos *entry = packageModel()->at(packageNumber);
    if (!entry || !m_data) {
        // An out-of-range number or missing data is logged and ignored.
        qCCritical(lcProducts) << "Invalid Additional Info for downloading!";
        return;
    }
    m_data->download(entry->info());
}

// Counts the bytes that downloading the given rows would unpack. Example: rows 0 and 7 on a
// two-package product, where only row 0 would be downloaded and has sizeUncompressed 2048, give
// 2048; row 7 is skipped as out of range.
qint64 Dua::downloadSize(const QVariantList &packageNumbers)
{
    qint64 size = 0;
    for (const QVariant &number : packageNumbers) {
        AdditionalInfos *entry = packageModel()->at(number.toInt());
        if (entry && m_data && m_data->wouldDownload(entry->info()))
            size += qMax<qint64>(0, entry->sizeUncompressed());
    }
    return size;
}

void Dua::remove()
{
    if (m_data)
        m_data->remove();
}

void Dua::abortDownload()
{
    if (m_packages && m_data)
        m_data->abortDownload();
}

void Dua::pauseDownload()
{
    if (m_data)
        m_data->pauseDownload();
}

void Dua::resumeDownload()
{
    if (m_data)
        m_data->resumeDownload();
}

bool Dua::holdsWholeArchive() const
{
    return m_data && m_data->holdsWholeArchive();
}

void Dua::toggleFavorite()
{
    // Reads the current flag and writes its inverse through setFavorite.
    if (m_data)
        m_data->setFavorite(!m_data->user().favorite);
}

// MainPackage downloads row 0 only, CompletePackage downloads every row in model order, and
// NoPackage only logs a warning.
void Dua::updatePackages()
{
    switch (status()) {
    case NoPackage:
        qCWarning(lcProducts) << "Trying to Update non existent Dua!";
        break;
    case MainPackage:
        download(0);
        break;
    case CompletePackage:
        // Each row goes through download(), which logs and skips any row it can't resolve.
        for (int i = 0; i < packageModel()->count(); ++i)
            download(i);
        break;
    }
}

void Dua::logDua()
{
    if (!m_data)
        return;
    // Per the record base, dump does nothing in the delivered build.
    m_data->holding().dump();
    m_data->product().dump();
    m_data->service().dump();
    m_data->user().dump();
}

void Dua::logDuaJSON()
{
}

// Replaces this product's service record with a fixed two-package one built in code, without any
// network request.
void Dua::debugPackageIncrease()
{
    if (!m_data)
        return;
    // A base and a media package, as the service request would send them.
    const auto element = [](const char *aid, const char *kind, const char *title) {
        return QJsonObject{
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("aid"), QString::fromLatin1(aid)},
                         {QStringLiteral("title"), QString::fromLatin1(title)},
                         {QStringLiteral("description"), QString::fromLatin1(title)},
                         {QStringLiteral("entrypoint"), QStringLiteral("index.html")},
                         {QStringLiteral("update_type"), QStringLiteral("full")},
                         {QStringLiteral("version"), QStringLiteral("1.0.0.1")},
                         {QStringLiteral("size_uncompressed"), QStringLiteral("2048")}}},
            {QStringLiteral("kind"), QString::fromLatin1(kind)},
            {QStringLiteral("type"), QStringLiteral("archive")},
            {QStringLiteral("size"), QStringLiteral("1024")},
            {QStringLiteral("modified"), QStringLiteral("2020-01-01T00:00:00Z")},
        };
    };
    // The id is this product's dienstId, so the packages belong to it; the sizes and version are
    // given as strings.
    const QJsonObject service{
        {QStringLiteral("serviceInfos"),
         QJsonObject{{QStringLiteral("id"), m_data->dienstId()},
                     {QStringLiteral("application_list"),
                      QJsonArray{element("1", "base", "Grundpaket"), element("2", "media", "Medienpaket")}}}}};
    m_data->setServiceInfo(service);
}

void Dua::flip()
{
    // Toggles and always notifies; no data is needed.
    m_flipped = !m_flipped;
    emit flippedChanged();
}

} // namespace VelmoApp
