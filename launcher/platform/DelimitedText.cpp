/*
 * Splits text into items at the delimiter and at runs of characters up to space. For example,
 * "a,,b" gives "a", "", "b", and "a b" gives "a", "b".
 */
#include "DelimitedText.h"

QStringList SplitDelimitedText(const QString &s, QChar delimiter)
{
    QStringList items;
    int p = 0;
    const int n = s.size();
    auto isBlank = [&](int i) { return i < n && s.at(i).unicode() <= ' '; };
    while (isBlank(p))
        ++p;
    while (p < n) {
        const int start = p;
        while (p < n && s.at(p).unicode() > ' ' && s.at(p) != delimiter)
            ++p;
        items.append(s.mid(start, p - start));
        while (isBlank(p))
            ++p;
        if (p < n && s.at(p) == delimiter) {
            // Only a delimiter that is the very last character adds the trailing empty item; "a, "
            // gives just "a".
            if (p + 1 == n)
                items.append(QString());
            do {
                ++p;
            } while (isBlank(p));
        }
    }
    return items;
}
