#pragma once

#include <QString>

enum TVersionCompareResult { vcs_same, vcs_newer, vcs_older };

// Four-part version number: major, minor, release, build; missing parts count 0.
class TVersion
{
public:
    TVersion() = default;
    explicit TVersion(const QString &v) { parseString(v); }

    // Items are separated by "." (and by blanks); an item that is no decimal number is 0;
    // items after the fourth are ignored.
    void parseString(const QString &v);
    // vcs_newer when the other version is the newer one.
    TVersionCompareResult compare(const TVersion &Version) const;
    // True when this version is higher than the other.
    bool isNewerThan(const TVersion &Version) const;

    qint32 FNum[4] = {0, 0, 0, 0};
};
