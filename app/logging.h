#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcCrypto)
Q_DECLARE_LOGGING_CATEGORY(lcErrors)
Q_DECLARE_LOGGING_CATEGORY(lcLogin)
Q_DECLARE_LOGGING_CATEGORY(lcProducts)

namespace VelmoApp {

// Installs the program's message handler. The delivered build (VELMO_DISCARD_LOG)
// discards every message; development builds print them to standard error.
void installMessageHandler();

// The three banner lines logged at start.
void logBanner();

} // namespace VelmoApp
