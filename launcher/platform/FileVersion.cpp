/*
 * Scans a file's bytes for a marker text followed by a NUL-terminated "a.b.c.d" version. The file
 * is memory-mapped when possible and read in full otherwise. Each occurrence of the marker is
 * tried in turn, and the first one whose text parses as four numbers of at most 16 bits wins.
 */
#include "FileVersion.h"

#include <QFile>
#include <QRegularExpression>

QString ReadFileVersionRecord(const QString &fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return QString();
    const qint64 size = file.size();
    // Mapping avoids copying a large program file; if the mapping fails, the whole file is read
    // instead.
    const uchar *data = file.map(0, size);
    QByteArray content;
    if (data)
        content = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(qMin<qint64>(size, INT_MAX)));
    else
        content = file.readAll();

    // Assembled at run time so that this program's own copy of the marker text is not
    // taken for its record.
    const QByteArray marker = QByteArray("VELMO-FILE-") + QByteArray("VERSION:");
    static const QRegularExpression numbers(QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})$"));
    // Searching again from pos + 1 means a bad candidate only skips to the next occurrence of the
    // marker.
    for (int pos = content.indexOf(marker); pos >= 0; pos = content.indexOf(marker, pos + 1)) {
        const int start = pos + marker.size();
        int end = start;
        while (end < content.size() && end - start < 24 && content.at(end) != '\0')
            ++end;
        // The version text must end in a NUL within 24 characters; a longer or unterminated run is
        // skipped.
        if (end >= content.size() || content.at(end) != '\0')
            continue;
        const QRegularExpressionMatch m = numbers.match(QString::fromLatin1(content.mid(start, end - start)));
        if (!m.hasMatch())
            continue;
        // A fixed file version holds four 16-bit numbers.
        QStringList parts;
        bool valid = true;
        for (int i = 1; i <= 4 && valid; ++i) {
            const int n = m.captured(i).toInt();
            valid = n <= 0xFFFF;
            parts << QString::number(n);
        }
        if (valid)
            return parts.join(QLatin1Char('.'));
    }
    return QString();
}
