/*
 * Defines the install log category, showing info messages and above by default.
 */
#include "installlogging.h"

Q_LOGGING_CATEGORY(lcInstall, "velmo.install", QtInfoMsg)
