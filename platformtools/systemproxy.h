#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QUrl>

namespace PlatformTools {

// Makes every network access use the system's proxy configuration; `installed` tells
// whether the system names a proxy for `url`.
class SystemProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool installed READ isInstalled NOTIFY installedChanged)
    Q_PROPERTY(bool autoreload READ autoreload WRITE setAutoreload NOTIFY autoreloadChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
public:
    explicit SystemProxy(QObject *parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    bool isInstalled() const { return m_installed; }
    bool autoreload() const { return m_autoreload; }
    // Switching it on reloads once right away (after the current event).
    void setAutoreload(bool autoreload);
    bool isBusy() const { return m_busy; }

    Q_INVOKABLE void reload();

signals:
    void urlChanged();
    void installedChanged();
    void autoreloadChanged();
    void busyChanged();
    void reloaded();

private:
    void setBusy(bool busy);

    QUrl m_url;
    bool m_installed = false;
    bool m_autoreload = false;
    bool m_busy = false;
    bool m_reloadQueued = false;
};

} // namespace PlatformTools
