#pragma once

#include <QString>

#include <functional>

namespace VelmoApp {

// Free space on a volume and the reserve that installing always leaves free, so that a
// package never fills the disk to the last byte (the system and other programs need
// room too). The same rule decides before a download, before an unpack and in the
// download dialog.
class DiskSpace
{
public:
    // -1: unknown.
    struct Volume
    {
        qint64 free = -1;
        qint64 total = -1;
    };

    static constexpr qint64 maxReserve = qint64(1) << 30; // 1 GiB
    static constexpr int reservePercent = 5;

    // The volume that holds `path` (or its nearest existing parent).
    static Volume volume(const QString &path);
    // Tests play a small or full disk; an empty function restores the real probe. Read
    // from worker threads: set it before starting work.
    using Probe = std::function<Volume(const QString &path)>;
    static void setProbe(Probe probe);

    // The smaller of 1 GiB and 5 % of the volume; 1 GiB when the size is unknown.
    static qint64 reserve(const Volume &volume);
    // Whether `bytes` more fit on the volume of `path` with the reserve left free. A
    // volume whose free space is unknown does not stop anything.
    static bool fits(const QString &path, qint64 bytes);
    static bool fits(const Volume &volume, qint64 bytes);
    // Whether the volume of `path` is already into its reserve: a write that fails there
    // failed for want of space.
    static bool isLow(const QString &path);
};

} // namespace VelmoApp
