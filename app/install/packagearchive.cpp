#include "packagearchive.h"

#include "diskspace.h"
#include "filedownload.h"
#include "installlogging.h"
#include "productfolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace VelmoApp {

namespace {

struct Entry
{
    QString name;
    bool directory = false;
    quint64 size = 0;
};

// Far beyond any real package; keeps the sums below from overflowing.
constexpr quint64 maxEntrySize = quint64(1) << 44;
constexpr qint64 copyChunk = 256 * 1024;

PackageArchive::StepHook &stepHook()
{
    static PackageArchive::StepHook hook;
    return hook;
}

void reached(PackageArchive::Step step, int done, int total)
{
    if (const PackageArchive::StepHook &hook = stepHook())
        hook(step, done, total);
}

// The resolved target of an entry, or an empty text when it would leave the folder.
QString targetPath(const QString &root, const QString &name)
{
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
    return target.startsWith(root + QLatin1Char('/')) ? target : QString();
}

// A folder inside root whose real location (links resolved) is still inside root.
bool makeFolderInside(const QString &canonicalRoot, const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        qCWarning(lcInstall) << "PackageArchive cannot make the folder" << folder << qt_error_string(errno);
        return false;
    }
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real == canonicalRoot || real.startsWith(canonicalRoot + QLatin1Char('/'));
}

bool isCancelled(const std::atomic_bool *cancel)
{
    return cancel && cancel->load();
}

// A second name for `from` at `to` (same volume), so both folders hold the file and
// neither can change the other's copy by replacing it; a copy where the file system has
// no such names.
bool linkOrCopy(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    if (CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()), nullptr))
        return true;
#else
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
#endif
    return QFile::copy(from, to);
}

// The installed version's files that the archive does not replace, added to the new
// version in `staging` (a media package goes with its base, an update keeps what it does
// not bring). The installed folder itself is not changed. NoError, Cancelled or
// WriteFailed (the caller decides whether the disk was full).
int carryOver(const QString &installed, const QString &staging, const std::atomic_bool *cancel)
{
    const QString canonicalRoot = QFileInfo(staging).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return PackageArchive::WriteFailed;
    const QDir base(installed);
    // Folders of the installed version whose name the new version gives to a file: what
    // they hold stays behind.
    QStringList replaced;
    QDirIterator it(installed, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (isCancelled(cancel))
            return PackageArchive::Cancelled;
        const QString path = it.next();
        const QFileInfo entry = it.fileInfo();
        // Archives bring no links; whatever else put one there, it does not go on.
        if (entry.isSymLink())
            continue;
        const QString relative = base.relativeFilePath(path);
        if (std::any_of(replaced.cbegin(), replaced.cend(),
                        [&relative](const QString &folder) { return relative.startsWith(folder); }))
            continue;
        const QString target = staging + QLatin1Char('/') + relative;
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) {
            if (entry.isDir() && !existing.isDir())
                replaced.append(relative + QLatin1Char('/'));
            continue; // the new version's own
        }
        if (entry.isDir()) {
            if (!makeFolderInside(canonicalRoot, target))
                return PackageArchive::WriteFailed;
            continue;
        }
        if (!entry.isFile())
            continue;
        if (!makeFolderInside(canonicalRoot, QFileInfo(target).path()) || !linkOrCopy(path, target)) {
            qCWarning(lcInstall) << "PackageArchive could not carry" << path << "over to" << target;
            return PackageArchive::WriteFailed;
        }
    }
    return PackageArchive::NoError;
}

} // namespace

bool PackageArchive::keepsArchive(int code)
{
    return code == Cancelled || code == NoSpace || code == WriteFailed || code == MoveFailed;
}

bool PackageArchive::isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return false;
    if (name.startsWith(QLatin1Char('/')))
        return false;
    // A name that is a file name on every desktop system: none of the characters that one
    // of them forbids or reads as something else, no name ending in a dot or a blank.
    static const QString forbidden = QStringLiteral("?*:<>|\"");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
            return false;
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return false;
        if (part != QLatin1String(".") && (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' '))))
            return false;
    }
    return true;
}

void PackageArchive::setStepHook(StepHook hook)
{
    stepHook() = std::move(hook);
}

int PackageArchive::extract(const QString &zipPath, const QString &destination, const std::atomic_bool *cancel,
                            int installedStatus)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip)) {
        const int code = zip.getZipError();
        return code != UNZ_OK ? code : NotAnArchive;
    }

    // First pass over the central directory: refuse the archive before writing anything.
    QVector<Entry> entries;
    quint64 unpacked = 0;
    quint64 packed = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return zip.getZipError() != UNZ_OK ? zip.getZipError() : NotAnArchive;
        if (!isSafeEntryName(info.name) || info.isSymbolicLink()) {
            qCWarning(lcInstall) << "PackageArchive refuses entry" << info.name << "of" << zipPath;
            return UnsafeEntry;
        }
        const bool directory = info.name.endsWith(QLatin1Char('/'));
        if (info.uncompressedSize > maxEntrySize || info.compressedSize > maxEntrySize
            || info.uncompressedSize > quint64(maxCompressionRatio) * qMax<quint64>(info.compressedSize, 1)) {
            qCWarning(lcInstall) << "PackageArchive refuses entry" << info.name << "of" << zipPath << "declaring"
                                 << info.uncompressedSize << "bytes from" << info.compressedSize;
            return Oversized;
        }
        unpacked += info.uncompressedSize;
        packed += info.compressedSize;
        entries.append({info.name, directory, info.uncompressedSize});
    }
    if (zip.getZipError() != UNZ_OK)
        return zip.getZipError();
    // Entries that share their packed data (the overlapping-file zip bomb) claim more
    // than the archive holds.
    if (packed > quint64(QFileInfo(zipPath).size())) {
        qCWarning(lcInstall) << "PackageArchive refuses" << zipPath << "claiming" << packed << "packed bytes";
        return Oversized;
    }

    const QFileInfo target(destination);
    const QString parent = target.absolutePath();
    if (!QDir().mkpath(parent))
        return WriteFailed;
    const DiskSpace::Volume space = DiskSpace::volume(parent);
    if (!DiskSpace::fits(space, qint64(unpacked))) {
        qCWarning(lcInstall) << "PackageArchive needs" << unpacked << "bytes for" << zipPath << "but" << space.free
                             << "are free, of which" << DiskSpace::reserve(space) << "stay in reserve";
        return NoSpace;
    }
    // A write that fails while the disk is into its reserve failed for want of space.
    const auto writeFailed = [&parent] { return DiskSpace::isLow(parent) ? NoSpace : WriteFailed; };

    // Beside the destination, on the same volume, so the final move is a rename.
    QTemporaryDir staging(ProductFolders::stagingTemplate(destination));
    if (!staging.isValid())
        return writeFailed();
    const QString root = QDir::cleanPath(QFileInfo(staging.path()).absoluteFilePath());
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    for (const Entry &entry : qAsConst(entries)) {
        if (targetPath(root, entry.name).isEmpty() && QDir::cleanPath(entry.name) != QLatin1String(".")) {
            qCWarning(lcInstall) << "PackageArchive refuses entry" << entry.name << "of" << zipPath;
            return UnsafeEntry;
        }
    }

    QByteArray buffer(copyChunk, Qt::Uninitialized);
    int index = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        if (isCancelled(cancel))
            return Cancelled;
        const Entry &entry = entries.at(index);
        const QString path = targetPath(root, entry.name);
        if (path.isEmpty())
            continue; // "./" and the like: the folder itself
        if (entry.directory) {
            if (!makeFolderInside(canonicalRoot, path))
                return writeFailed();
            continue;
        }
        if (!makeFolderInside(canonicalRoot, QFileInfo(path).path()))
            return writeFailed();

        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            return in.getZipError() != UNZ_OK ? in.getZipError() : NotAnArchive;
        // Unbuffered: a full disk shows at the write that met it, with the system's reason.
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            qCWarning(lcInstall) << "PackageArchive cannot write" << path << out.errorString();
            return writeFailed();
        }
        quint64 written = 0;
        qint64 read;
        while ((read = in.read(buffer.data(), buffer.size())) > 0) {
            if (isCancelled(cancel))
                return Cancelled;
            written += quint64(read);
            if (written > entry.size) {
                // More than the entry declared: the checked sizes would not hold.
                qCWarning(lcInstall) << "PackageArchive entry" << entry.name << "of" << zipPath << "exceeds its size";
                return Oversized;
            }
            if (!SimpleNet::FileDownload::writeAll(&out, buffer.constData(), read)) {
                qCWarning(lcInstall) << "PackageArchive cannot write" << path << out.errorString();
                return writeFailed();
            }
        }
        const bool readFailed = read < 0;
        in.close();
        if (readFailed || in.getZipError() != UNZ_OK) {
            const int code = in.getZipError();
            qCWarning(lcInstall) << "PackageArchive damaged entry" << entry.name << "of" << zipPath << code;
            return code != UNZ_OK ? code : NotAnArchive;
        }
        if (!out.flush()) {
            qCWarning(lcInstall) << "PackageArchive cannot write" << path << out.errorString();
            return writeFailed();
        }
        out.close();
        if (out.error() != QFileDevice::NoError) {
            qCWarning(lcInstall) << "PackageArchive cannot write" << path << out.errorString();
            return writeFailed();
        }
        reached(Step::Unpacking, index + 1, entries.size());
    }
    if (zip.getZipError() != UNZ_OK)
        return zip.getZipError();
    if (isCancelled(cancel))
        return Cancelled;

    // The whole archive checked out. With an installed version the new one is made
    // whole beside it first (the files it keeps), then the two change places by
    // renaming: the installed version is set aside, not touched, until the caller has
    // saved the new status. Recorded first, so that a start after a crash half-way puts
    // the installed version back (or removes a first install that did not end).
    const QFileInfo existing(destination);
    if (existing.isSymLink() || (existing.exists() && !existing.isDir())) {
        // Not a folder this program made: no version to keep.
        if (!QFile::remove(destination))
            return writeFailed();
    }
    const bool update = QFileInfo(destination).isDir();
    if (update) {
        const int carried = carryOver(destination, root, cancel);
        if (carried == Cancelled)
            return Cancelled;
        if (carried != NoError)
            return writeFailed();
    }
    if (isCancelled(cancel))
        return Cancelled;

    ProductFolders::Move move;
    move.previous = update;
    move.status = installedStatus;
    if (!ProductFolders::writeMoveRecord(destination, move)) {
        qCWarning(lcInstall) << "PackageArchive could not record the move into" << destination;
        return writeFailed();
    }
    const QString record = ProductFolders::moveRecord(destination);
    const QString previous = ProductFolders::previousFolder(destination);
    const int steps = update ? 2 : 1;
    reached(Step::Moving, 0, steps);
    if (update) {
        // Left by an update whose clean-up did not end: nothing refers to it.
        if (QFileInfo::exists(previous) && !QDir(previous).removeRecursively()) {
            qCWarning(lcInstall) << "PackageArchive could not remove" << previous;
            QFile::remove(record);
            return writeFailed();
        }
        if (!QDir().rename(destination, previous)) {
            qCWarning(lcInstall) << "PackageArchive could not set" << destination << "aside";
            QFile::remove(record);
            return writeFailed();
        }
        reached(Step::Moving, 1, steps);
    }
    if (!QDir().rename(root, destination)) {
        qCWarning(lcInstall) << "PackageArchive could not move" << root << "to" << destination;
        if (update && !QDir().rename(previous, destination)) {
            // The record stays: the next start puts the installed version back.
            qCWarning(lcInstall) << "PackageArchive could not put" << previous << "back";
            return MoveFailed;
        }
        QFile::remove(record);
        return writeFailed();
    }
    staging.setAutoRemove(false);
    reached(Step::Moving, steps, steps);
    return NoError;
}

} // namespace VelmoApp
