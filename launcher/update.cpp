/*
 * Decides whether to offer a newer version of an installed program. CheckForUpdate reads the local
 * file's embedded version, downloads a JSON document with the configured timeouts, compares the
 * versions and, only when the server's is newer, shows the update dialog. If the user accepts, the
 * published address is opened in the browser. Download and parse failures quietly mean no offer. A
 * missing JSON member, a missing or unreadable dialog background or a refused address throws
 * ELauncherError to the caller.
 */
#include "update.h"

#include "HTTPClient.h"
#include "UpdateFrm.h"
#include "Version.h"
#include "config.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/FileVersion.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cmath>

namespace {
// A JSON number as it was most likely written: 4.4 stays "4.4" (not 4.4000000000000004,
// which would read as the version 4.0), whole numbers have no exponent.
QString NumberText(double d)
{
    // Whole numbers up to 2^53 print without a fraction or exponent, so 5.0 becomes "5". Larger or
    // fractional values use the shortest text that reads back to the same double.
    if (std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}
} // namespace

TUpdateCheck::TUpdateCheck(const TStarterConfig *Config)
    : FConfig(Config)
{
}

bool TUpdateCheck::CheckForUpdate(const QString &url, const QString &localfile)
{
    const QString local = GetFileVersion(localfile);
    // Without a local version there is nothing to compare.
    if (local.isEmpty())
        return false;
    TUpdateInfo info;
    // Unreachable servers, empty replies and malformed documents all return false here, so the
    // command runs without an offer.
    if (!FetchUpdateInfo(url, info))
        return false;
    // An equal or older server version gives false without any dialog.
    if (!IsNewer(local, info.latest_version))
        return false;
    const bool result = ShowUpdateForm(info.updatemessage);
    // The address is opened only after the user accepts; if opening fails, the exception leaves
    // this method before it returns.
    if (result)
        OpenURL(info.url);
    return result;
}

QString TUpdateCheck::GetFileVersion(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return QString();
    return ReadFileVersionRecord(FileName);
}

QString TUpdateCheck::DownloadText(const QString &url)
{
    THTTPClient client;
    // Both timeouts come from the configuration, so a slow server delays the program start by at
    // most these limits.
    client.ConnectionTimeout = FConfig->UpdateConnectionTimeout();
    client.DocumentTimeout = FConfig->UpdateDownloadTimeout();
    client.URL = url;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Only ELauncherError is caught here; any other exception passes to the caller.
    try {
        client.Get(buffer);
    } catch (const ELauncherError &) {
        // Unreachable means no update is offered.
        return QString();
    }
    // An empty body gives the empty string, which FetchUpdateInfo treats as a failure.
    return QString::fromUtf8(buffer.data());
}

bool TUpdateCheck::FetchUpdateInfo(const QString &url, TUpdateInfo &info)
{
    const QString text = DownloadText(url);
    if (text.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, is refused in the same quiet way as a
    // syntax error.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    auto member = [&](const char *name) {
        const QJsonValue value = object.value(QLatin1String(name));
        // Numbers and booleans read as text too; objects, arrays and null do not.
        if (value.isString())
            return value.toString();
        if (value.isDouble())
            return NumberText(value.toDouble());
        if (value.isBool())
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        // A missing or unusable member throws instead of returning false, so the caller can show
        // which member was absent.
        throw ELauncherError(QStringLiteral("Wert für \"%1\" nicht gefunden").arg(QLatin1String(name)));
    };
    info.latest_version = member("latest_version");
    info.url = member("url");
    info.updatemessage = member("message");
    return true;
}

bool TUpdateCheck::IsNewer(const QString &localVersion, const QString &latestVersion)
{
    const TVersion local(localVersion);
    const TVersion latest(latestVersion);
    return latest.isNewerThan(local);
}

bool TUpdateCheck::ShowUpdateForm(const QString &message)
{
    TUpdateForm form;
    PrepareForm(&form, message);
    // Any result other than mrOk, including closing the window, means the user declined.
    return ShowModal(&form) == mrOk;
}

void TUpdateCheck::PrepareForm(TUpdateForm *form, const QString &message)
{
    form->setWindowTitle(FConfig->UpdateTitle());
    form->UpdateLabel->setText(message);
    const QString background = FConfig->UpdateBackground();
    if (!background.isEmpty()) {
        // A relative background name is checked against the current folder.
        if (!QFileInfo(background).isFile())
            throw ELauncherError(QStringLiteral("Die Datei \"%1\" wurde nicht gefunden.").arg(background));
        if (!form->bgPicture->LoadFromFile(background))
            throw ELauncherError(QStringLiteral("Das Bild \"%1\" konnte nicht gelesen werden.").arg(background));
        form->AutoSizeToPicture();
    }
    form->DownloadButton->setText(FConfig->UpdateDownloadButton());
    form->StartButton->setText(FConfig->UpdateStartButton());
    form->LayoutButtons();
}

void TUpdateCheck::OpenURL(const QString &url)
{
    // In strict mode a malformed address makes isValid() false, so it is refused below.
    const QUrl address(url, QUrl::StrictMode);
    // The address comes from a downloaded document: only web pages are handed to the
    // system, never local files or other programs' address schemes.
    const QString scheme = address.scheme().toLower();
    const bool webPage = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (!address.isValid() || !webPage || address.host().isEmpty() || !QDesktopServices::openUrl(address))
        throw ELauncherError(QStringLiteral("Die Seite \"%1\" konnte nicht im Browser gestartet werden.").arg(url));
}
