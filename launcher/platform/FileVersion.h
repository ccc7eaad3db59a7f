#pragma once

#include <QString>

// Reads the version record that our build embeds in our own programs
// (see cmake/FileVersion.cmake) and gives it as "a.b.c.d". Empty when the file does not
// exist or carries no record.
QString ReadFileVersionRecord(const QString &fileName);
