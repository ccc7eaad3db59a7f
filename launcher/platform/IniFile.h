#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// INI text held in memory, read once and never written.
// Rules: a byte-order mark selects UTF-8 or UTF-16, otherwise the text is Windows-1252;
// section and key names are matched without regard to case; ";" starts a comment line;
// blanks around names and values are trimmed; a key present with an empty value gives
// the empty string, a missing key gives the caller's default.
class TMemIniFile
{
public:
    TMemIniFile() = default;
    // Reads the file; a file that cannot be opened gives an empty INI.
    explicit TMemIniFile(const QString &fileName);

    void SetText(const QByteArray &raw);
    static QString DecodeText(const QByteArray &raw);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    qint32 ReadInteger(const QString &section, const QString &key, qint32 def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;

private:
    struct Entry
    {
        QString Name;
        QString Value;
    };
    struct Section
    {
        QString Name;
        QVector<Entry> Entries;
    };
    const Section *FindSection(const QString &name) const;
    const Entry *FindEntry(const QString &section, const QString &key) const;

    QVector<Section> FSections;
};

// Text to integer as the launcher's configuration reads it: decimal with an optional
// sign, or hexadecimal with "$" or "0x" (32 bits, so "$FFFFFFFF" is -1).
bool TryStrToInt(const QString &s, qint32 &value);
qint32 StrToIntDef(const QString &s, qint32 def);
