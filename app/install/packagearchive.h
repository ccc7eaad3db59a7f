#pragma once

#include <QString>

#include <atomic>
#include <functional>

namespace VelmoApp {

// Unpacks a downloaded package archive into a product folder.
//
// Archives come from the network, so every entry is checked before anything is written:
// absolute names, drive letters, backslashes, ".." components and symbolic links are
// refused, and every target must resolve inside the destination. The declared sizes are
// added up first: an archive that would not fit on the volume, or whose sizes cannot be
// true (a zip bomb), is refused. Entries are unpacked into a staging folder beside the
// destination and moved into place only once the whole archive has checked out, so a
// refused or broken archive changes nothing in the destination (and a first install
// that fails leaves no folder). Each entry's data is checked (CRC) when it is closed.
// The installed version's files that the archive does not bring are added to the new
// version in staging (as second names of the same files, not copies, where the file
// system allows), and the two folders change places by renaming: the installed version
// is set aside beside the folder, untouched. The move is recorded beside the folder
// before it starts (see ProductFolders); the caller saves the new status, then removes
// the record, then the version set aside.
class PackageArchive
{
public:
    // Result codes besides the archive library's own (0 = success).
    enum Error {
        NoError = 0,
        WriteFailed = -1,     // a file in the staging folder could not be written
        UnsafeEntry = -110,   // an entry would land outside the folder, or is a link
        NotAnArchive = -103,  // the file could not be opened as a zip archive
        NoSpace = -111,       // the entries do not fit beside the reserve, or the disk filled up
        Oversized = -112,     // declared sizes or compression ratios that cannot be true
        WrongProduct = -113,  // the package names another product's folder (checked by the caller)
        Cancelled = -114,     // stopped from outside; nothing was moved into place
        MoveFailed = -115,    // moving into place failed and the installed version could not
                              // be put back: the record stays for the next start
    };

    // Deflate cannot do better than about 1032:1; a ratio beyond this is a lie.
    static constexpr qint64 maxCompressionRatio = 1100;

    // Extracts zipPath into destination. Returns 0 on success, otherwise the archive
    // library's error code or one of the codes above. `cancel`, when given, is polled
    // while unpacking; once the move has begun it runs to its end. installedStatus: the
    // status of the version in destination, recorded for a start that puts it back.
    static int extract(const QString &zipPath, const QString &destination,
                       const std::atomic_bool *cancel = nullptr, int installedStatus = 0);

    // Whether an archive that failed with `code` is still good to unpack later: it was
    // stopped, or the disk failed it, not its content.
    static bool keepsArchive(int code);

    // Whether an entry name may be extracted at all (before path resolution).
    static bool isSafeEntryName(const QString &name);

    // Called on the worker thread as the work goes on: after each entry written into
    // the staging folder, before each step of the move into place (the record of the
    // move is written by then: setting the installed version aside, moving the new one
    // in) and once both are done (done == total). Tests use it to stop the work at a
    // given point.
    enum class Step { Unpacking, Moving };
    using StepHook = std::function<void(Step step, int done, int total)>;
    static void setStepHook(StepHook hook);
};

} // namespace VelmoApp
