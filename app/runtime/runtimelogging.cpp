/*
 * Defines the runtime category; by default it shows info messages and above.
 */
#include "runtimelogging.h"

Q_LOGGING_CATEGORY(lcRuntime, "velmo.runtime", QtInfoMsg)
