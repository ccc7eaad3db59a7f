#pragma once

#include <QHash>
#include <QString>

namespace VelmoApp {

// "downloadStatus.dat": the installation status of every product ever installed, as
// {"data": [{"dienstId": ..., "downloadStatus": ...}, ...]} in a stored JSON file.
class DownloadStatusFile
{
public:
    using Table = QHash<QString, int>;

    // dienstId -> status; a later entry of the same id replaces an earlier one.
    // A missing or unreadable file gives an empty table.
    static Table read(const QString &path);
    static bool write(const QString &path, const Table &table);
    // Rewrites the file with one entry set, all others kept.
    static bool saveEntry(const QString &path, const QString &dienstId, int status);
};

} // namespace VelmoApp
