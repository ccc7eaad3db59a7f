/*
 * Declares both logging categories so that any including file can log to them.
 */
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTuvo)
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
