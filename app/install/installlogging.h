#pragma once

#include <QLoggingCategory>

// Downloads, extraction, status file and removal of installed products.
Q_DECLARE_LOGGING_CATEGORY(lcInstall)
