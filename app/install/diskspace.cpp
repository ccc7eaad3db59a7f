/*
 * Measures free space through QStorageInfo or a replaceable probe and applies the reserve rule.
 * fits subtracts the reserve from the free space, and isLow checks whether the free space has
 * already dropped below it.
 */
#include "diskspace.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace VelmoApp {

namespace {

DiskSpace::Probe &probe()
{
    static DiskSpace::Probe instance;
    return instance;
}

// QStorageInfo wants an existing path; an archive or folder about to be made is not.
QString existingAncestor(const QString &path)
{
    QFileInfo info(path);
    // Walks up one level at a time; at the root the parent equals the path itself, which ends the
    // loop.
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        info.setFile(parent);
    }
    return info.absoluteFilePath();
}

} // namespace

DiskSpace::Volume DiskSpace::volume(const QString &path)
{
    if (const Probe &replaced = probe())
        return replaced(path);
    const QStorageInfo storage(existingAncestor(path));
    if (!storage.isValid() || !storage.isReady())
        return {};
    return {storage.bytesAvailable(), storage.bytesTotal()};
}

void DiskSpace::setProbe(Probe replacement)
{
    probe() = std::move(replacement);
}

qint64 DiskSpace::reserve(const Volume &volume)
{
    if (volume.total <= 0)
        return maxReserve;
    // Divides first, so a 10 GiB volume gives 10737418240 / 100 * 5 = 536870910 bytes; above 20
    // GiB the 1 GiB cap wins.
    return qMin(maxReserve, volume.total / 100 * reservePercent);
}

bool DiskSpace::fits(const QString &path, qint64 bytes)
{
    return fits(volume(path), bytes);
}

bool DiskSpace::fits(const Volume &space, qint64 bytes)
{
    if (space.free < 0)
        return true;
    // A negative request counts as zero bytes.
    return qMax<qint64>(bytes, 0) <= space.free - reserve(space);
}

bool DiskSpace::isLow(const QString &path)
{
    const Volume space = volume(path);
    return space.free >= 0 && space.free < reserve(space);
}

} // namespace VelmoApp
