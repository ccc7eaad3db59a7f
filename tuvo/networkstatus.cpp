/*
 * Tracks the system's default network configuration (type, name, identifier, mobile flag) and
 * decides whether the program is online. It does this by combining QNetworkConfigurationManager
 * with the ApiNetworkStatus probe, under the force-offline switch and the override set by
 * change(). Configuration events start a 200 ms single-shot timer, so a burst of them yields one
 * updateStatusSlot(); that call refreshes the cached fields, emits their change signals and forces
 * a probe check. The probe's busy, finished and online signals are relayed, and updateStatus()
 * sets the probe's timeout from the connection type.
 */
#include "networkstatus.h"

#include <QTimer>

// Bearer management is deprecated in Qt 5.15; this silences those warnings for the whole file.
QT_WARNING_DISABLE_DEPRECATED

namespace Tuvo {
namespace MobileComponents {

NetworkStatus::NetworkStatus(QObject *parent)
    : QObject(parent)
    , m_changeTimer(new QTimer(this))
    , m_probe(new ApiNetworkStatus(this))
{
    // Registered so that configuration signals can be queued across the queued connections below,
    // which copy their arguments.
    qRegisterMetaType<QNetworkConfiguration>();
    m_changeTimer->setSingleShot(true);
    m_changeTimer->setInterval(200);
    m_changeTimer->setTimerType(Qt::CoarseTimer);
    connect(m_changeTimer, &QTimer::timeout, this, &NetworkStatus::updateStatusSlot, Qt::QueuedConnection);
    connect(&m_manager, &QNetworkConfigurationManager::configurationAdded, this,
            &NetworkStatus::scheduleStatusUpdate, Qt::QueuedConnection);
    connect(&m_manager, &QNetworkConfigurationManager::configurationRemoved, this,
            &NetworkStatus::scheduleStatusUpdate, Qt::QueuedConnection);
    connect(&m_manager, &QNetworkConfigurationManager::configurationChanged, this,
            &NetworkStatus::scheduleStatusUpdate, Qt::QueuedConnection);
    // Direct connection: a fresh probe check runs first, then the system's own value is emitted,
    // which can differ from what isOnline() would answer.
    connect(&m_manager, &QNetworkConfigurationManager::onlineStateChanged, this, [this](bool isOnline) {
        forceCheck();
        emit onlineChanged(isOnline);
    });
    connect(m_probe, &ApiNetworkStatus::finished, this, &NetworkStatus::finished);
    connect(m_probe, &ApiNetworkStatus::busyChanged, this, &NetworkStatus::setBusy);
    // The probe's flag is not passed on; isOnline() recomputes the combined answer.
    connect(m_probe, &ApiNetworkStatus::isOnlineChanged, this, [this] { emit onlineChanged(isOnline()); });
    // Fills the cached fields at construction without signals, so the first real change is
    // compared against actual values.
    updateStatus(false);
}

void NetworkStatus::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

NetworkStatus::Type NetworkStatus::typeFromBearer(int bearerTypeFamily)
{
    switch (bearerTypeFamily) {
    case QNetworkConfiguration::BearerEthernet: return Ethernet;
    case QNetworkConfiguration::BearerWLAN: return WLAN;
    case QNetworkConfiguration::Bearer2G: return Mobile2G;
    case QNetworkConfiguration::BearerBluetooth: return Bluetooth;
    case QNetworkConfiguration::Bearer3G: return Mobile3G;
    case QNetworkConfiguration::Bearer4G: return Mobile4G;
    default: return Unknown;
    }
}

int NetworkStatus::probeTimeoutFor(Type type)
{
    // For example, WLAN gives 5 seconds, while Mobile3G or Unknown gives 30.
    return type == WLAN || type == Ethernet ? 5 : 30;
}

NetworkStatus::Type NetworkStatus::type() const
{
    return typeFromBearer(m_manager.defaultConfiguration().bearerTypeFamily());
}

QString NetworkStatus::name() const
{
    return m_manager.defaultConfiguration().name();
}

QString NetworkStatus::identifier() const
{
    return m_manager.defaultConfiguration().identifier();
}

bool NetworkStatus::isMobile() const
{
    const Type t = type();
    return t == Mobile2G || t == Mobile3G || t == Mobile4G;
}

bool NetworkStatus::isOnline()
{
    return check();
}

// Precedence: force-offline wins, then a non-zero override (1 online, -1 offline), then the system
// view, which any probe answer other than Unknown replaces. Only this last path writes m_online.
// With force the probe runs a new check; otherwise its last status is read.
bool NetworkStatus::evaluate(bool force)
{
    if (m_forceOffline)
        return false;
    if (m_override != 0)
        return m_override > 0;
    m_online = m_manager.isOnline();
    if (m_probe) {
        const ApiNetworkStatus::Status s = force ? m_probe->forceCheck() : m_probe->status();
        if (s != ApiNetworkStatus::Unknown)
            m_online = s == ApiNetworkStatus::Online;
    }
    return m_online;
}

bool NetworkStatus::check()
{
    return evaluate(false);
}

bool NetworkStatus::forceCheck()
{
    return evaluate(true);
}

bool NetworkStatus::update()
{
    // The early returns in evaluate() leave m_online untouched, so only a change in the system or
    // probe view emits here.
    const bool before = m_online;
    check();
    if (m_online != before)
        emit onlineChanged(m_online);
    return m_online;
}

void NetworkStatus::change(const QVariant &value)
{
    // A bool pins the answer (true gives override 1, false gives -1) and reports it at once. Any
    // other value, such as an empty QVariant, clears the pin and emits the recomputed answer.
    if (value.userType() == QMetaType::Bool) {
        m_override = value.toBool() ? 1 : -1;
        emit onlineChanged(value.toBool());
        return;
    }
    m_override = 0;
    emit onlineChanged(isOnline());
}

bool NetworkStatus::isEnabled() const
{
    return m_probe && m_probe->isEnabled();
}

void NetworkStatus::enable()
{
    // Without a probe this does nothing, and isEnabled() stays false.
    if (m_probe)
        m_probe->setEnabled(true);
}

void NetworkStatus::toggleForceOffline()
{
    // While set, every online answer is false; onlineChanged is not emitted by the flip itself.
    m_forceOffline = !m_forceOffline;
    emit forceOfflineChanged();
}

void NetworkStatus::scheduleStatusUpdate()
{
    m_changeTimer->start();
}

void NetworkStatus::updateStatusSlot()
{
    // Refreshes the configuration fields with signals, then forces a probe check whose result is
    // not emitted from here.
    updateStatus(true);
    forceCheck();
}

void NetworkStatus::updateStatus(bool emitSignals)
{
    const Type newType = type();
    const QString newName = name();
    const QString newIdentifier = identifier();
    const bool newMobile = isMobile();
    // All four comparisons are made before any field is written, and every field is written before
    // any signal, so a slot reacting to one signal already reads the new values of the others.
    const bool typeChangedNow = newType != m_type;
    const bool nameChangedNow = newName != m_name;
    const bool identifierChangedNow = newIdentifier != m_identifier;
    const bool mobileChangedNow = newMobile != m_mobile;
    m_type = newType;
    m_name = newName;
    m_identifier = newIdentifier;
    m_mobile = newMobile;
    if (emitSignals) {
        if (typeChangedNow)
            emit typeChanged(m_type);
        if (nameChangedNow)
            emit nameChanged(m_name);
        if (identifierChangedNow)
            emit identifierChanged(m_identifier);
        if (mobileChangedNow)
            emit mobileChanged(m_mobile);
    }
    // The timeout follows the new type each time; switching from WLAN to Mobile4G raises it from 5
    // to 30.
    if (m_probe)
        m_probe->setTimeout(probeTimeoutFor(m_type));
}

} // namespace MobileComponents
} // namespace Tuvo
