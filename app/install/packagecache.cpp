/*
 * Builds archive and record paths in the package cache folder and clears that folder by scope.
 * Claims are a process-wide count per absolute path, and each removal skips what a claim holds. A
 * record pairs with its archive by the ".record" suffix, and the four public removals differ only
 * in the scope they pass on.
 */
#include "packagecache.h"

#include "applicationsettings.h"
#include "installlogging.h"
#include "resumerecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace VelmoApp {

namespace {

const QString archiveSuffix = QStringLiteral(".zip");
const QString recordSuffix = QStringLiteral(".record");

// Created on first use; a path stays in the table only while its count is above zero, because
// release erases it at zero.
QHash<QString, int> &claims()
{
    static QHash<QString, int> table;
    return table;
}

// Letters, digits and "-" stay; every other byte becomes "%XX". "_" never appears, so
// it can separate the two ids.
QString namePart(const QString &id)
{
    // Example: "ab_c" becomes "ab%5Fc", and "ü" becomes "%C3%BC" (its two UTF-8 bytes in
    // upper-case hex).
    QString part;
    const QByteArray bytes = id.toUtf8();
    for (const char byte : bytes) {
        const uchar c = uchar(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
            part.append(QLatin1Char(char(c)));
        else
            part.append(QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper());
    }
    // The limit counts escaped characters, so an id of 17 punctuation characters escapes to 51 and
    // is hashed into "~" plus 32 hex digits.
    if (part.size() <= PackageCache::maxIdLength)
        return part;
    // "~" is escaped above, so a hashed id never equals an escaped one.
    return QLatin1Char('~')
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32));
}

enum class Scope { Orphans, Product, Downloads, All };

// A whole archive with its record: it waits for its unpacking.
bool isWholeArchive(const QString &archive)
{
    const QFileInfo file(archive);
    return file.isFile() && ResumeRecord::read(archive).complete && ResumeRecord::read(archive).isWhole(file.size());
}

// Lists only the top level of the cache folder and judges each entry on its own; prefix is used by
// Scope::Product alone. An entry that cannot be removed is logged and not counted.
int removeEntries(Scope scope, const QString &prefix = QString())
{
    const QDir dir(PackageCache::folder());
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const QString path = entry.absoluteFilePath();
        const bool record = name.endsWith(recordSuffix);
        // For a record this is its archive, so the claim test and the Downloads test judge the
        // pair by the archive.
        const QString archive = record ? path.chopped(recordSuffix.size()) : path;
        // A running download keeps its archive; its record goes with a removal or a
        // sign-out all the same, so the archive follows once the download lets go.
        if (PackageCache::isClaimed(archive) && (scope == Scope::Orphans || !record))
            continue;
        bool keep = false;
        switch (scope) {
        // Example: "a_b.zip.record" stays only while "a_b.zip" is a file, and the reverse; a
        // folder, or a name with neither suffix, goes.
        case Scope::Orphans:
            // A pair of archive and record keeps itself; either alone is left over.
            keep = entry.isFile() && name.endsWith(record ? archiveSuffix + recordSuffix : archiveSuffix)
                && QFileInfo(record ? archive : PackageCache::recordPath(path)).isFile();
            break;
        // In names built by archivePath the first "_" is the separator, since escaped ids hold
        // none, so the prefix matches only this product's archives and records.
        case Scope::Product:
            keep = !name.startsWith(prefix);
            break;
        // A record stays exactly when its archive does, because both are judged by the archive.
        case Scope::Downloads:
            keep = isWholeArchive(archive);
            break;
        case Scope::All:
            break;
        }
        if (keep)
            continue;
        // A link to a folder is removed as a link; the folder it points to is not entered.
        const bool gone = entry.isDir() && !entry.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (gone)
            ++removed;
        else
            qCWarning(lcInstall) << "PackageCache could not remove" << path;
    }
    if (removed > 0)
        qCInfo(lcInstall) << "PackageCache removed" << removed << "entries without an owner";
    return removed;
}

} // namespace

QString PackageCache::folder()
{
    return ApplicationSettings::cachePath(QStringLiteral("pakete"));
}

// Example: ids "news" and "v2.1" give "<folder>/news_v2%2E1.zip".
QString PackageCache::archivePath(const QString &dienstId, const QString &packageId)
{
    return QStringLiteral("%1/%2_%3%4").arg(folder(), namePart(dienstId), namePart(packageId), archiveSuffix);
}

QString PackageCache::recordPath(const QString &archivePath)
{
    return archivePath + recordSuffix;
}

void PackageCache::claim(const QString &archivePath)
{
    ++claims()[QFileInfo(archivePath).absoluteFilePath()];
}

// Releasing an unclaimed path does nothing; two claims need two releases before isClaimed turns
// false.
void PackageCache::release(const QString &archivePath)
{
    const QString key = QFileInfo(archivePath).absoluteFilePath();
    auto it = claims().find(key);
    if (it == claims().end())
        return;
    if (--it.value() <= 0)
        claims().erase(it);
}

bool PackageCache::isClaimed(const QString &archivePath)
{
    return claims().contains(QFileInfo(archivePath).absoluteFilePath());
}

int PackageCache::removeOrphans()
{
    return removeEntries(Scope::Orphans);
}

int PackageCache::removeProduct(const QString &dienstId)
{
    if (dienstId.isEmpty())
        return 0;
    return removeEntries(Scope::Product, namePart(dienstId) + QLatin1Char('_'));
}

int PackageCache::removeDownloads()
{
    return removeEntries(Scope::Downloads);
}

int PackageCache::removeAll()
{
    return removeEntries(Scope::All);
}

} // namespace VelmoApp
