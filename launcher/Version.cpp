/*
 * Parses dotted version strings into four integers and compares them part by part, most
 * significant first.
 */
#include "Version.h"

#include "platform/DelimitedText.h"

// For example, "2.5.x" gives 2, 5, 0, 0.
void TVersion::parseString(const QString &v)
{
    for (qint32 &n : FNum)
        n = 0;
    const QStringList items = SplitDelimitedText(v, QLatin1Char('.'));
    for (int i = 0; i < 4 && i < items.size(); ++i) {
        bool ok = false;
        const qint32 n = items.at(i).toInt(&ok, 10);
        FNum[i] = ok ? n : 0;
    }
}

TVersionCompareResult TVersion::compare(const TVersion &Version) const
{
    for (int i = 0; i < 4; ++i) {
        if (FNum[i] < Version.FNum[i])
            return vcs_newer;
        if (Version.FNum[i] < FNum[i])
            return vcs_older;
    }
    return vcs_same;
}

bool TVersion::isNewerThan(const TVersion &Version) const
{
    // The comparison is reversed so that vcs_newer means this version is the higher one.
    return Version.compare(*this) == vcs_newer;
}
