#pragma once

#include "jsonrequest.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>

class QNetworkAccessManager;

namespace Tuvo::MobileComponents {
class NetworkStatus;
}

namespace VelmoApp {

// Asks the bridge service for a session of the signed-in user. Carries the user's
// token (global handler); a reply without a session id fails with NoResponse.
class BridgeRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT

public:
    BridgeRequest(const QUrl &bridgeUrl, QNetworkAccessManager *network, QObject *parent);

    QString sessionId() const { return m_sessionId; }

public slots:
    bool handleJson(const QJsonDocument &document) override;

private:
    QString m_sessionId;
};

// Logs the user into the publisher's annotation service on behalf of one product:
// reads the product's produkt.xml, gets a session from the bridge service and posts
// the login. The product page hands the outcome to the product's runtime.
class AnnotationLogin : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString duaId READ duaId WRITE setDuaId NOTIFY duaIdChanged)
    Q_PROPERTY(QString version READ version NOTIFY dataChanged)
    Q_PROPERTY(QString serviceId READ serviceId NOTIFY dataChanged)
    Q_PROPERTY(QObject *status READ status WRITE setStatus NOTIFY statusChanged)

public:
    explicit AnnotationLogin(QObject *parent = nullptr);
    ~AnnotationLogin() override;

    bool busy() const { return m_busy; }
    bool loaded() const { return m_loaded; }
    bool active() const { return m_active; }
    void setActive(bool active);
    QString duaId() const { return m_duaId; }
    void setDuaId(const QString &duaId);
    QString version() const { return m_version; }
    QString serviceId() const { return m_serviceId; }
    QObject *status() const;
    void setStatus(QObject *status);

    // Outside QML the manager is handed in; inside, the engine's is taken on completion.
    QNetworkAccessManager *network() const { return m_network; }
    void setNetwork(QNetworkAccessManager *network) { m_network = network; }

    // Whether the product allows the annotation connection (protect_options).
    bool connectionPossible() const { return m_connectionPossible; }

    void classBegin() override;
    void componentComplete() override;

    Q_INVOKABLE bool load();
    Q_INVOKABLE bool login();

signals:
    void busyChanged();
    void loadedChanged();
    void activeChanged();
    void duaIdChanged();
    void statusChanged();
    void dataChanged();
    void success(const QString &userSso, const QString &userId);
    void error(const QString &code, const QString &message);
    void corrupt();

private:
    bool isOnline() const;
    void setBusy(bool busy);
    bool startBridgeRequest();
    void onBridgeDone();
    void onLoginDone();

    bool m_busy = false;
    bool m_loaded = false;
    bool m_active = true;
    bool m_autoStarted = false;
    bool m_connectionPossible = true;
    QString m_duaId;
    QString m_version;
    QString m_serviceId;
    QString m_serviceKey;
    QString m_bookshelfId;
    QString m_mandantId;
    QString m_loginToken;
    QUrl m_annotationUrl;
    QString m_basicAuthUser;
    QString m_basicAuthPassword;
    QPointer<Tuvo::MobileComponents::NetworkStatus> m_status;
    QPointer<QNetworkAccessManager> m_network;
    QPointer<BridgeRequest> m_bridgeRequest;
    QPointer<SimpleNet::JSONRequest> m_loginRequest;
};

} // namespace VelmoApp
