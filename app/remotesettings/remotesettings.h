/*
 * Declares the QML-facing holder of the remote update notice. Every update field shares
 * updateInfoChanged, which is emitted together with dataChanged after a changed reply, so bindings
 * on several fields see them change at once.
 */
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QNetworkAccessManager>
#include <QPointer>


namespace VelmoApp {

class RemoteSettingsRequest;

// The remotely published update notice: whether a newer build exists and whether the
// user must update. The desktop build has no published file; reloads are refused.
class RemoteSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QJsonObject data READ data NOTIFY dataChanged)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY updateInfoChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY updateInfoChanged)
    Q_PROPERTY(bool forceUpdate READ forceUpdate NOTIFY updateInfoChanged)
    Q_PROPERTY(bool forceUpdateDebug READ forceUpdateDebug NOTIFY updateInfoChanged)
    Q_PROPERTY(bool infoUpdate READ infoUpdate NOTIFY updateInfoChanged)
    Q_PROPERTY(bool infoUpdateDebug READ infoUpdateDebug NOTIFY updateInfoChanged)
    Q_PROPERTY(int version READ version NOTIFY updateInfoChanged)
    Q_PROPERTY(bool autoreload READ autoreload WRITE setAutoreload NOTIFY autoreloadChanged)
    Q_PROPERTY(QNetworkAccessManager *network READ network WRITE setNetwork NOTIFY networkChanged)

public:
    explicit RemoteSettings(QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    QJsonObject data() const { return m_data; }
    QString updateTitle() const { return m_updateTitle; }
    QString updateText() const { return m_updateText; }
    bool forceUpdate() const { return m_forceUpdate; }
    bool forceUpdateDebug() const { return m_forceUpdateDebug; }
    bool infoUpdate() const { return m_infoUpdate; }
    bool infoUpdateDebug() const { return m_infoUpdateDebug; }
    int version() const { return m_version; }
    bool autoreload() const { return m_autoreload; }
    void setAutoreload(bool autoreload);
    QNetworkAccessManager *network() const { return m_network; }
    void setNetwork(QNetworkAccessManager *network);

    // The platform whose file is fetched; this build carries the desktop code.
    int platformCode() const { return m_platformCode; }
    // Read only when reload creates the next request; a request already running keeps its code.
    void setPlatformCode(int code) { m_platformCode = code; }

    // Returns true only when a request was sent; it returns false when busy, without a network
    // manager, or when sending failed.
    Q_INVOKABLE bool reload();

signals:
    void busyChanged();
    void dataChanged();
    void updateInfoChanged();
    void autoreloadChanged();
    void networkChanged();
    void finished();
    void failed(int statusCode, const QString &errorMessage);

private:
    void setBusy(bool busy);
    // Connected to the request's done signal; it ends the busy state whatever the outcome.
    void onDone();

    bool m_busy = false;
    // The last accepted object; replies equal to it change nothing.
    QJsonObject m_data;
    QString m_updateTitle;
    QString m_updateText;
    bool m_forceUpdate = false;
    bool m_forceUpdateDebug = false;
    bool m_infoUpdate = false;
    bool m_infoUpdateDebug = false;
    // Zero until a reply carries a numeric version.
    int m_version = 0;
    bool m_autoreload = false;
    // Guarded pointer: a destroyed manager reads as null, and reload then refuses.
    QPointer<QNetworkAccessManager> m_network;
    // Owned child, non-null from its creation in reload until onDone or a failed send clears it.
    RemoteSettingsRequest *m_request = nullptr;
    // Set in the constructor to the desktop code.
    int m_platformCode;
};

} // namespace VelmoApp
