/*
 * Builds the error tables of three reporting components. Each function takes the id the component
 * got from ErrorHandler::newSourceId and returns a Source that maps the component's error numbers
 * to a user text and a support tag. The texts come from the shared message functions, so several
 * errors of one table show the same sentence and differ only by their tag. ErrorHandler later
 * fills the tag's %1 with the reported code.
 */
#include "errorcatalogue.h"

namespace VelmoApp {
namespace ErrorCatalogue {

namespace {

// Tags are ASCII literals, so the Latin-1 conversion keeps them exactly as written.
ErrorHandler::Message entry(const QString &message, const char *tag)
{
    return {message, QString::fromLatin1(tag)};
}

// The hash is taken by value and moved into the record rather than copied from the caller's brace
// list.
ErrorHandler::Source source(int sourceId, const char *name, QHash<int, ErrorHandler::Message> messages)
{
    ErrorHandler::Source record;
    record.id = sourceId;
    record.name = QString::fromLatin1(name);
    record.messages = std::move(messages);
    return record;
}

} // namespace

QString unknownErrorMessage()
{
    return QStringLiteral("Ein unbekannter Fehler ist aufgetreten.");
}

QString reloginMessage()
{
    return QStringLiteral("Eine Aktualisierung Ihrer Produkte erfordert ein erneutes Einloggen.");
}

QString maintenanceMessage()
{
    return QStringLiteral("Aufgrund von Wartungsarbeiten ist derzeit keine Kommunikation mit unseren Servern "
                          "möglich. Bitte versuchen Sie es zu einem späteren Zeitpunkt noch einmal.");
}

QString diskSpaceMessage()
{
    return QStringLiteral("Nicht genug Speicher!");
}

ErrorHandler::Source oauthLogin(int sourceId)
{
    // Numbers start at 64 and skip 67, so a report of 67 finds no entry; ErrorHandler then logs it
    // and returns false without emitting anything.
    return source(sourceId, "OAuthLogin",
                  {
                      {OAuthSaveUserError, entry(unknownErrorMessage(), "OA/SU: %1")},
                      {OAuthLoadUserError,
                       entry(QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung."), "OA/LFT: %1")},
                      {OAuthLoginFailed,
                       entry(QStringLiteral("Anmeldung nicht möglich.<br>Bitte überprüfen Sie Ihre "
                                            "Internetverbindung."),
                             "OA/L: %1")},
                      {OAuthHttpServerError, entry(unknownErrorMessage(), "OA/HS: %1")},
                  });
}

ErrorHandler::Source duaManager(int sourceId)
{
    // LoadMaintenance and LoadRelogin share the tag "DM/L: %1", so only their texts tell them
    // apart; the same holds for the MP and MS pairs.
    return source(sourceId, "DuaManager",
                  {
                      {DuaManagerUnknownError, entry(unknownErrorMessage(), "DM/?: %1")},
                      {DuaManagerReloginError, entry(reloginMessage(), "DM/U: %1")},
                      {DuaManagerNetworkError,
                       entry(QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"), "DM/N: %1")},
                      {DuaManagerLoadMaintenanceError, entry(maintenanceMessage(), "DM/L: %1")},
                      {DuaManagerLoadReloginError, entry(reloginMessage(), "DM/L: %1")},
                      {DuaManagerProductMaintenanceError, entry(maintenanceMessage(), "DM/MP: %1")},
                      {DuaManagerProductReloginError, entry(reloginMessage(), "DM/MP: %1")},
                      {DuaManagerServiceMaintenanceError, entry(maintenanceMessage(), "DM/MS: %1")},
                      {DuaManagerServiceReloginError, entry(reloginMessage(), "DM/MS: %1")},
                  });
}

ErrorHandler::Source duaDownloadManager(int sourceId)
{
    // Every download error except the disk-space one shows this sentence, and only the tag tells
    // them apart. For example, DownloadUrlError reported with code 404 appears as "DDM/U: 404".
    const QString message = QStringLiteral(
        "Bei einem oder mehreren Ihrer Produkten ist ein Fehler beim Download aufgetreten. Bitte versuchen Sie "
        "es später erneut, oder kontaktieren Sie den Kundenservice.");
    // The disk-space error gets the short text of diskSpaceMessage instead, so code 1 or 2 shows
    // as "DDM/S: 1" or "DDM/S: 2".
    return source(sourceId, "DuaDownloadManager",
                  {
                      {DownloadUnknownError, entry(message, "DDM/?: %1")},
                      {DownloadUrlError, entry(message, "DDM/U: %1")},
                      {DownloadFailedError, entry(message, "DDM/D: %1")},
                      {DownloadExtractionError, entry(message, "DDM/E: %1")},
                      {DownloadDiskSpaceError, entry(diskSpaceMessage(), "DDM/S: %1")},
                  });
}

} // namespace ErrorCatalogue
} // namespace VelmoApp
