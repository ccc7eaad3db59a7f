/*
 * Configures a cookie-free GET for the JSON settings file, whose address depends on the platform
 * code. It refuses to send when that address is empty and accepts only an object as reply.
 */
#include "remotesettingsrequest.h"

#include "applicationsettings.h"
#include "logging.h"

#include <QNetworkRequest>

namespace VelmoApp {

RemoteSettingsRequest::RemoteSettingsRequest(QObject *parent)
    : SimpleNet::JSONRequest(parent)
{
    setName(QStringLiteral("RemoteSettings"));
    setType(Get);
    setCookies(false);
    setResponseRequired(true);
    setKeepResponse(true);
    setRedirects(QNetworkRequest::NoLessSafeRedirectPolicy);
    // m_platformCode still holds its default here, so the url starts empty until setPlatformCode
    // picks the macOS code.
    setUrl(addressFor(m_platformCode));
}

void RemoteSettingsRequest::setPlatformCode(int code)
{
    m_platformCode = code;
    setUrl(addressFor(code));
}

QUrl RemoteSettingsRequest::addressFor(int platformCode)
{
    if (platformCode != MacPlatformCode)
        return QUrl();
    const ApplicationSettings *settings = ApplicationSettings::instance();
    if (!settings)
        return QUrl();
    QUrl url = settings->setting(QStringLiteral("remoteSettingsBase")).toUrl();
    // The file path is appended to the base's own path, so a base with path /cfg keeps /cfg in
    // front of the fixed file path.
    url.setPath(url.path() + QStringLiteral("/software/velmolernen/update_config_macos.json"));
    return url;
}

bool RemoteSettingsRequest::request()
{
    if (url().isEmpty()) {
        qCInfo(lcApp) << "RemoteSettings not implemented for" << m_platformCode;
        return false;
    }
    return JSONRequest::request();
}

bool RemoteSettingsRequest::handleJson(const QJsonDocument &document)
{
    return document.isObject();
}

} // namespace VelmoApp
