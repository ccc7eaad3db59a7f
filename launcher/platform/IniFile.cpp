/*
 * Parses INI text into an ordered list of sections, each holding its entries in file order, and
 * answers lookups by linear search. The constructor or SetText decodes the raw bytes by their
 * byte-order mark, then reads line by line. The Read methods all go through FindEntry, and the
 * integer and boolean readers use TryStrToInt. TryStrToInt accepts signed decimal and 32-bit
 * hexadecimal and rejects anything else, including surrounding blanks.
 */
#include "IniFile.h"

#include <QFile>
#include <QTextCodec>

TMemIniFile::TMemIniFile(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened leaves FSections empty, so every read returns its default.
    if (file.open(QIODevice::ReadOnly))
        SetText(file.readAll());
}

QString TMemIniFile::DecodeText(const QByteArray &raw)
{
    if (raw.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(raw.mid(3));
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
        // The first byte tells the order: the bytes FF FE 41 00 read as little-endian and give
        // "A".
        const bool little = static_cast<uchar>(raw.at(0)) == 0xFF;
        QString text;
        text.reserve((raw.size() - 2) / 2);
        // A trailing odd byte is dropped.
        for (int i = 2; i + 1 < raw.size(); i += 2) {
            const uchar a = static_cast<uchar>(raw.at(i));
            const uchar b = static_cast<uchar>(raw.at(i + 1));
            text.append(QChar(little ? ushort(a | (b << 8)) : ushort((a << 8) | b)));
        }
        return text;
    }
    // No mark: the ANSI code page of a western Windows system.
    if (QTextCodec *codec = QTextCodec::codecForName("Windows-1252"))
        return codec->toUnicode(raw);
    // Used only if no Windows-1252 codec is available.
    return QString::fromLatin1(raw);
}

void TMemIniFile::SetText(const QByteArray &raw)
{
    // Each call replaces all previously held sections.
    FSections.clear();
    const QString text = DecodeText(raw);
    Section *current = nullptr;
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    for (const QStringRef &rawLine : lines) {
        // Trimming also removes the "\r" that CRLF line ends leave after splitting on "\n".
        const QString line = rawLine.trimmed().toString();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            int end = line.indexOf(QLatin1Char(']'));
            // A header without "]" takes the rest of the line, so "[Main" names the section
            // "Main".
            if (end < 0)
                end = line.size();
            const QString name = line.mid(1, end - 1).trimmed();
            current = nullptr;
            // A repeated header, in any case, continues the earlier section instead of creating a
            // second one.
            for (Section &s : FSections) {
                if (s.Name.compare(name, Qt::CaseInsensitive) == 0) {
                    current = &s;
                    break;
                }
            }
            if (!current) {
                FSections.append(Section{name, {}});
                // The pointer is taken only after the append, since appending can move the earlier
                // sections in memory.
                current = &FSections.last();
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines without "=" and lines before the first section header are ignored.
        if (eq < 0 || !current)
            continue;
        // Only the first "=" splits, so "a = b=c" gives key "a" and value "b=c".
        current->Entries.append(Entry{line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
}

const TMemIniFile::Section *TMemIniFile::FindSection(const QString &name) const
{
    for (const Section &s : FSections) {
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

const TMemIniFile::Entry *TMemIniFile::FindEntry(const QString &section, const QString &key) const
{
    const Section *s = FindSection(section);
    if (!s)
        return nullptr;
    // The first of several equal keys wins.
    for (const Entry &e : s->Entries) {
        if (e.Name.compare(key, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

bool TMemIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString &section, const QString &key) const
{
    return FindEntry(section, key) != nullptr;
}

QString TMemIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Entry *e = FindEntry(section, key);
    return e ? e->Value : def;
}

qint32 TMemIniFile::ReadInteger(const QString &section, const QString &key, qint32 def) const
{
    const Entry *e = FindEntry(section, key);
    return e ? StrToIntDef(e->Value, def) : def;
}

bool TMemIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    // The value must be an integer: "2" reads as true, "0" as false, and "yes" is not a number, so
    // it gives the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TryStrToInt(const QString &s, qint32 &value)
{
    int i = 0;
    bool negative = false;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < s.size() && s.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s.at(i) == QLatin1Char('0')
               && (s.at(i + 1) == QLatin1Char('x') || s.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "$", fails, as does the empty
    // string.
    if (i >= s.size())
        return false;
    quint64 acc = 0;
    for (; i < s.size(); ++i) {
        const ushort c = s.at(i).unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        acc = acc * base + digit;
        // Checking after every digit stops any value beyond 32 bits before the accumulator itself
        // could overflow.
        if (acc > 0xFFFFFFFFull)
            return false;
    }
    qint64 result;
    if (base == 16) {
        // Hexadecimal fills the 32 bits, so the top bit gives a negative number.
        result = static_cast<qint32>(static_cast<quint32>(acc));
    } else {
        result = static_cast<qint64>(acc);
        // The negative limit is one larger: "-2147483648" is accepted and "2147483648" is
        // rejected.
        if (negative ? result > 2147483648LL : result > 2147483647LL)
            return false;
    }
    // Negating in 64 bits before narrowing keeps -2147483648 exact.
    value = static_cast<qint32>(negative ? -result : result);
    return true;
}

qint32 StrToIntDef(const QString &s, qint32 def)
{
    qint32 v;
    return TryStrToInt(s, v) ? v : def;
}
