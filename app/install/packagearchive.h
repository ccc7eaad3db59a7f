#pragma once

#include <QString>

namespace VelmoApp {

// Unpacks a downloaded package archive into a product folder.
//
// Archives come from the network, so every entry is checked before anything is written:
// absolute names, drive letters, backslashes, ".." components and symbolic links are
// refused, and every target must resolve inside the destination. A refused archive
// writes nothing. Each entry's data is checked (CRC) when it is closed.
class PackageArchive
{
public:
    // Result codes besides the archive library's own (0 = success).
    enum Error {
        NoError = 0,
        WriteFailed = -1,     // a file in the destination could not be written
        UnsafeEntry = -110,   // an entry would land outside the folder, or is a link
        NotAnArchive = -103,  // the file could not be opened as a zip archive
    };

    // Extracts zipPath into destination (created when missing). Returns 0 on success,
    // otherwise the archive library's error code or one of the codes above.
    static int extract(const QString &zipPath, const QString &destination);

    // Whether an entry name may be extracted at all (before path resolution).
    static bool isSafeEntryName(const QString &name);
};

} // namespace VelmoApp
