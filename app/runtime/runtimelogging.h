#pragma once

#include <QLoggingCategory>

// Product pages: the injected runtime's host side and the annotation service login.
Q_DECLARE_LOGGING_CATEGORY(lcRuntime)
