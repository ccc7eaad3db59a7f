#pragma once

#include "errorhandler.h"

// The message tables of the reporting components. Each component builds its source
// record from here in its constructor and registers it:
//     m_sourceId = ErrorHandler::newSourceId();
//     ErrorHandler::addSource(ErrorCatalogue::duaManager(m_sourceId));
namespace VelmoApp {
namespace ErrorCatalogue {

// Error numbers of the login method ("OAuthLogin").
enum OAuthLoginError : int {
    OAuthSaveUserError = 64,  // OA/SU
    OAuthLoadUserError = 65,  // OA/LFT
    OAuthLoginFailed = 66,    // OA/L, registered but not raised
    OAuthHttpServerError = 68 // OA/HS
};

// Error numbers of the product manager ("DuaManager"); only DuaManagerNetworkError is
// raised at present, the others stay registered.
enum DuaManagerError : int {
    DuaManagerUnknownError = 0,          // DM/?
    DuaManagerReloginError = 1,          // DM/U
    DuaManagerNetworkError = 2,          // DM/N
    DuaManagerLoadMaintenanceError = 3,  // DM/L
    DuaManagerLoadReloginError = 4,      // DM/L
    DuaManagerProductMaintenanceError = 5, // DM/MP
    DuaManagerProductReloginError = 6,   // DM/MP
    DuaManagerServiceMaintenanceError = 7, // DM/MS
    DuaManagerServiceReloginError = 8    // DM/MS
};

// Error numbers of the package download manager ("DuaDownloadManager").
enum DuaDownloadManagerError : int {
    DownloadUnknownError = 0,    // DDM/?
    DownloadUrlError = 1,        // DDM/U
    DownloadFailedError = 2,     // DDM/D
    DownloadExtractionError = 3, // DDM/E
    // The disk is too full for a package: the text of the interface's disk-space error,
    // code 1 while downloading, 2 while unpacking.
    DownloadDiskSpaceError = 4   // DDM/S
};

// The interface's text for a disk too full for a package.
QString diskSpaceMessage(); // "Nicht genug Speicher!"

// The messages that several tables share.
QString unknownErrorMessage();     // "Ein unbekannter Fehler ist aufgetreten."
QString reloginMessage();          // a refresh needs a new sign-in
QString maintenanceMessage();      // servers unreachable for maintenance

ErrorHandler::Source oauthLogin(int sourceId);
ErrorHandler::Source duaManager(int sourceId);
ErrorHandler::Source duaDownloadManager(int sourceId);

} // namespace ErrorCatalogue
} // namespace VelmoApp
