#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>

namespace VelmoTest {

// The local publisher services of a CTest fixture (tools/devservices, started by
// devservices-ctl): their address, the program's deployment settings that point at
// them, and their fault switches.
class DevServices
{
public:
    // The fixture's state folder from VELMO_DEVSERVICES_STATE (empty outside CTest).
    static QString fixtureState();

    // Reads the addresses the running instance left in its state folder; false when
    // there is none.
    bool open(const QString &stateFolder = fixtureState());

    QString base() const { return m_base; }
    QString deploymentFile() const { return m_state + QStringLiteral("/deployment.json"); }

    // One of the switches ("/__admin/fault", "/__admin/settings", "/__admin/reset");
    // true when the services took it.
    bool admin(const QByteArray &path, const QByteArray &json = QByteArrayLiteral("{}"));
    bool reset() { return admin(QByteArrayLiteral("/__admin/reset")); }
    // What the services' switches are set to and what they saw (GET /__admin/state);
    // empty when nothing answered.
    QJsonObject state();
    // GET of a path on the services; the status, 0 when nothing answered.
    int get(const QString &path, const QByteArray &bearerToken = QByteArray());

    // The deployment settings with every server address on a loopback port that
    // nobody listens on: the program as it is when the services are stopped.
    bool writeClosedDeployment(const QString &file) const;

private:
    QString m_state;
    QString m_base;
    QNetworkAccessManager m_network;
};

} // namespace VelmoTest
