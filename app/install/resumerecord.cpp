/*
 * Keeps the resume record of a package archive as a JSON object at PackageCache::recordPath of the
 * archive, and names a package version by its date of change. read and write map each field to a
 * key of the same name; byte fields pass through Latin-1 text and the size through a JSON number,
 * so a record written and read back gives the same values.
 */
#include "resumerecord.h"

#include "applicationsettings.h"
#include "packagecache.h"
#include "products/additionalinfo.h"

#include <QFile>
#include <QJsonObject>

namespace VelmoApp {

// Converting to UTC first makes the same instant give the same key whatever time zone the date
// carried.
QString modifiedKey(const AdditionalInfo &package)
{
    return package.modified.toUTC().toString(Qt::ISODate);
}

int ResumeRecord::percentOf(qint64 bytes) const
{
    // Without a size (-1) or without bytes the share is 0; otherwise 500 of 2000 bytes gives 25,
    // and anything past the size is held at 100.
    if (size <= 0 || bytes <= 0)
        return 0;
    return int(qBound<qint64>(0, bytes * 100 / size, 100));
}

ResumeRecord ResumeRecord::read(const QString &archivePath)
{
    const QJsonObject json = ApplicationSettings::readJsonObjectFile(PackageCache::recordPath(archivePath));
    ResumeRecord record;
    record.address = json.value(QStringLiteral("address")).toString();
    record.etag = json.value(QStringLiteral("etag")).toString().toLatin1();
    record.lastModified = json.value(QStringLiteral("lastModified")).toString().toLatin1();
    // A missing size reads as -1, "not announced"; JSON numbers are doubles, hence the conversion
    // both ways.
    record.size = qint64(json.value(QStringLiteral("size")).toDouble(-1));
    record.package = json.value(QStringLiteral("package")).toString();
    record.modified = json.value(QStringLiteral("modified")).toString();
    // Missing keys leave empty strings and false, so a record without validators gives
    // canContinue() false.
    record.complete = json.value(QStringLiteral("complete")).toBool(false);
    return record;
}

bool ResumeRecord::write(const QString &archivePath) const
{
    const QJsonObject json{
        {QStringLiteral("address"), address},
        {QStringLiteral("etag"), QString::fromLatin1(etag)},
        {QStringLiteral("lastModified"), QString::fromLatin1(lastModified)},
        {QStringLiteral("size"), double(size)},
        {QStringLiteral("package"), package},
        {QStringLiteral("modified"), modified},
        {QStringLiteral("complete"), complete},
    };
    return ApplicationSettings::writeJsonFile(PackageCache::recordPath(archivePath), json, false);
}

void ResumeRecord::remove(const QString &archivePath)
{
    QFile::remove(PackageCache::recordPath(archivePath));
}

bool ResumeRecord::exists(const QString &archivePath)
{
    return QFile::exists(PackageCache::recordPath(archivePath));
}

} // namespace VelmoApp
