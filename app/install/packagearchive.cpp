#include "packagearchive.h"

#include "installlogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace VelmoApp {

namespace {

struct Entry
{
    QString name;
    bool directory = false;
};

// The resolved target of an entry, or an empty text when it would leave the folder.
QString targetPath(const QString &root, const QString &name)
{
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + name);
    return target.startsWith(root + QLatin1Char('/')) ? target : QString();
}

// A folder inside root whose real location (links resolved) is still inside root.
bool makeFolderInside(const QString &canonicalRoot, const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real == canonicalRoot || real.startsWith(canonicalRoot + QLatin1Char('/'));
}

} // namespace

bool PackageArchive::isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return false;
    if (name.startsWith(QLatin1Char('/')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false; // drive letter, "C:..."
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

int PackageArchive::extract(const QString &zipPath, const QString &destination)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip)) {
        const int code = zip.getZipError();
        return code != UNZ_OK ? code : NotAnArchive;
    }

    // First pass over the central directory: refuse the archive before writing anything.
    QVector<Entry> entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return zip.getZipError() != UNZ_OK ? zip.getZipError() : NotAnArchive;
        if (!isSafeEntryName(info.name) || info.isSymbolicLink()) {
            qCWarning(lcInstall) << "PackageArchive refuses entry" << info.name << "of" << zipPath;
            return UnsafeEntry;
        }
        entries.append({info.name, info.name.endsWith(QLatin1Char('/'))});
    }
    if (zip.getZipError() != UNZ_OK)
        return zip.getZipError();

    if (!QDir().mkpath(destination))
        return WriteFailed;
    const QString root = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    for (const Entry &entry : qAsConst(entries)) {
        if (targetPath(root, entry.name).isEmpty() && QDir::cleanPath(entry.name) != QLatin1String(".")) {
            qCWarning(lcInstall) << "PackageArchive refuses entry" << entry.name << "of" << zipPath;
            return UnsafeEntry;
        }
    }

    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    int index = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        const Entry &entry = entries.at(index);
        const QString target = targetPath(root, entry.name);
        if (target.isEmpty())
            continue; // "./" and the like: the folder itself
        if (entry.directory) {
            if (!makeFolderInside(canonicalRoot, target))
                return WriteFailed;
            continue;
        }
        if (!makeFolderInside(canonicalRoot, QFileInfo(target).path()))
            return WriteFailed;

        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            return in.getZipError() != UNZ_OK ? in.getZipError() : NotAnArchive;
        // Never write through a link that may already sit at the target.
        if (QFileInfo(target).isSymLink())
            QFile::remove(target);
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qCWarning(lcInstall) << "PackageArchive cannot write" << target << out.errorString();
            return WriteFailed;
        }
        qint64 read;
        while ((read = in.read(buffer.data(), buffer.size())) > 0) {
            if (out.write(buffer.constData(), read) != read) {
                qCWarning(lcInstall) << "PackageArchive cannot write" << target << out.errorString();
                return WriteFailed;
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
            qCWarning(lcInstall) << "PackageArchive cannot write" << target << out.errorString();
            return WriteFailed;
        }
        out.close();
        if (out.error() != QFileDevice::NoError)
            return WriteFailed;
    }
    return zip.getZipError();
}

} // namespace VelmoApp
