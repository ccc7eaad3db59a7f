/*
 * Defines the logging category that the library's log output is written under.
 */
#include "simplenetlog.h"

Q_LOGGING_CATEGORY(lcSimpleNet, "velmo.simplenet")
