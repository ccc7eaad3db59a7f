#pragma once

#include <QString>

namespace VelmoApp {

// The folder of downloaded package archives ("<cache>/pakete") and the one rule for
// what may stay in it: nothing without an owner.
//
// An archive is owned while a download of this process writes it or its extraction
// reads it (a claim), or while a record beside it ("<archive>.record", ResumeRecord)
// keeps a partial archive for a download that continues later, or a whole one for its
// unpacking. A record is owned by its archive. Everything else goes: at start all that
// is not owned, at a removal what belongs to the product, at sign-out the user's
// downloads (records too; an archive that a download still holds goes when it lets go)
// but not the whole archives, which wait for their product to be installed.
//
// Main thread only.
class PackageCache
{
public:
    static QString folder();

    // "<product>_<package>.zip". Each id is escaped (only letters, digits and "-" stay)
    // so that no two pairs of ids share a name; an id too long for a file name becomes
    // a hash. The name does not depend on the download address, which changes with
    // every refresh.
    static QString archivePath(const QString &dienstId, const QString &packageId);
    static QString recordPath(const QString &archivePath);

    // Counted: a cancelled download may still be winding down while the next download of
    // the same package has claimed the same file.
    static void claim(const QString &archivePath);
    static void release(const QString &archivePath);
    static bool isClaimed(const QString &archivePath);

    // Each returns how many entries it removed.
    static int removeOrphans();
    static int removeProduct(const QString &dienstId);
    static int removeDownloads();
    static int removeAll();

    static constexpr int maxIdLength = 48;
};

} // namespace VelmoApp
