/*
 * Fetches the published update notice through a RemoteSettingsRequest and mirrors its JSON fields
 * as properties. reload builds the request on demand with the platform code, network manager and
 * user agent, then marks the object busy. onDone clears busy, drops the request and copies the
 * fields only when the reply differs from the object kept last. Turning autoreload on triggers one
 * reload.
 */
#include "remotesettings.h"

#include "applicationsettings.h"
#include "logging.h"
#include "remotesettingsrequest.h"

namespace VelmoApp {

// Starts with the desktop code, whose address is empty, so reload fails until setPlatformCode
// selects a platform with a published file.
RemoteSettings::RemoteSettings(QObject *parent)
    : QObject(parent)
    , m_platformCode(RemoteSettingsRequest::DesktopPlatformCode)
{
}

void RemoteSettings::setAutoreload(bool autoreload)
{
    if (m_autoreload == autoreload)
        return;
    m_autoreload = autoreload;
    emit autoreloadChanged();
    // Only the change to true reloads; switching off leaves a running request alone.
    if (m_autoreload)
        reload();
}

void RemoteSettings::setNetwork(QNetworkAccessManager *network)
{
    if (!network) {
        qCCritical(lcApp) << "Invalid Network for RemoteSettings!";
        return;
    }
    m_network = network;
}

void RemoteSettings::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

bool RemoteSettings::reload()
{
    // A call while a request runs is refused rather than queued, and without a network manager
    // nothing is fetched.
    if (m_busy || !m_network)
        return false;
    if (!m_request) {
        m_request = new RemoteSettingsRequest(this);
        m_request->setPlatformCode(m_platformCode);
        m_request->setNetwork(m_network);
        if (const ApplicationSettings *settings = ApplicationSettings::instance())
            m_request->setUseragent(settings->userAgent());
        connect(m_request, &SimpleNet::Request::done, this, &RemoteSettings::onDone);
    }
    // On a failed send the request is discarded, so the next reload builds a fresh one with the
    // current platform code.
    if (m_request->request()) {
        setBusy(true);
        return true;
    }
    qCWarning(lcApp) << "RemoteSettings reload failed";
    delete m_request;
    m_request = nullptr;
    return false;
}

void RemoteSettings::onDone()
{
    setBusy(false);
    RemoteSettingsRequest *request = m_request;
    m_request = nullptr;
    if (!request)
        return;

    if (request->status() != SimpleNet::Request::Finished) {
        qCWarning(lcApp) << "RemoteSettings request failed";
    } else {
        // Keys missing from the reply fall back to empty text, false and 0; a reply equal to
        // m_data emits nothing.
        const QJsonObject object = request->json().object();
        if (object != m_data) {
            m_data = object;
            m_updateTitle = object.value(QLatin1String("updateTitle")).toString();
            m_updateText = object.value(QLatin1String("updateText")).toString();
            m_forceUpdate = object.value(QLatin1String("forceUpdate")).toBool();
            m_forceUpdateDebug = object.value(QLatin1String("forceUpdateDebug")).toBool();
            m_infoUpdate = object.value(QLatin1String("infoUpdate")).toBool();
            m_infoUpdateDebug = object.value(QLatin1String("infoUpdateDebug")).toBool();
            m_version = object.value(QLatin1String("version")).toInt();
            emit updateInfoChanged();
            emit dataChanged();
        }
    }
    // Deletion is deferred because this runs inside the request's own done signal.
    request->deleteLater();
}

} // namespace VelmoApp
