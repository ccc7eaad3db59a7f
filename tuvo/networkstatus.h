#pragma once

#include "apinetworkstatus.h"

// Qt 5.15 marks bearer management deprecated, yet it is the only system view of the
// network that Qt 5 offers.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

#include <QNetworkConfigurationManager>
#include <QObject>
#include <QVariant>

class QTimer;

namespace Tuvo {
namespace MobileComponents {

// Whether the program may go online: the operating system's view of the network, the
// portal probe, and the developer switches, in that order of increasing weight.
class NetworkStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(Type type READ type NOTIFY typeChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString identifier READ identifier NOTIFY identifierChanged)
    Q_PROPERTY(bool mobile READ isMobile NOTIFY mobileChanged)
    Q_PROPERTY(bool online READ isOnline NOTIFY onlineChanged)
    Q_PROPERTY(bool forceOffline READ forceOffline NOTIFY forceOfflineChanged)

public:
    enum Type { Unknown = 0, Mobile2G = 1, Mobile3G = 2, Mobile4G = 3, Bluetooth = 4, WLAN = 5, Ethernet = 6 };
    Q_ENUM(Type)

    explicit NetworkStatus(QObject *parent = nullptr);

    bool isBusy() const { return m_busy; }
    bool forceOffline() const { return m_forceOffline; }
    ApiNetworkStatus *apiNetworkStatus() const { return m_probe; }
    void setBusy(bool busy);

    // The probe's deadline for a connection type: short on fixed and wireless LAN.
    static int probeTimeoutFor(Type type);
    static Type typeFromBearer(int bearerTypeFamily);

public slots:
    virtual Type type() const;
    virtual QString name() const;
    virtual QString identifier() const;
    virtual bool isMobile() const;
    virtual bool isOnline();
    virtual bool update();
    virtual bool check();
    virtual bool forceCheck();
    virtual void change(const QVariant &value);
    virtual bool isEnabled() const;
    virtual void enable();
    void toggleForceOffline();

protected slots:
    virtual void updateStatusSlot();
    virtual void updateStatus(bool emitSignals);

protected:
    // A configuration came, went or changed: one update once the burst has settled.
    void scheduleStatusUpdate();
    QTimer *changeTimer() const { return m_changeTimer; }

signals:
    void busyChanged();
    void typeChanged(Tuvo::MobileComponents::NetworkStatus::Type type);
    void nameChanged(const QString &name);
    void identifierChanged(const QString &identifier);
    void mobileChanged(bool mobile);
    void onlineChanged(bool online);
    void forceOfflineChanged();
    void finished();

private:
    bool evaluate(bool force);

    bool m_busy = false;
    Type m_type = Unknown;
    QString m_name;
    QString m_identifier;
    bool m_mobile = false;
    bool m_online = true;
    bool m_forceOffline = false;
    qint8 m_override = 0;
    QNetworkConfigurationManager m_manager;
    QTimer *m_changeTimer = nullptr;
    ApiNetworkStatus *m_probe = nullptr;
};

} // namespace MobileComponents
} // namespace Tuvo

QT_WARNING_POP
