#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace VelmoApp {

// The shelf's search: the words a person types, each of which must occur in one of a
// product's texts. Case and accents do not count, as a German reader would have it:
// "ubungen" and "uebungen" find "Übungen", "strasse" finds "Straße", and the digits of an
// ISBN find it with or without its hyphens.
class ShelfSearch
{
public:
    // A product's texts in the forms the words are looked up in.
    struct Haystack
    {
        QString source;       // the texts as given: tells when they changed
        QString plain;        // folded (case, accents and ß away)
        QString transcribed;  // folded, with "ae", "oe", "ue" written as "a", "o", "u"
        QString digits;       // the digits of the product number
    };

    explicit ShelfSearch(const QString &text = QString());

    // No words: everything matches.
    bool isEmpty() const { return m_words.isEmpty(); }
    bool matches(const Haystack &haystack) const;

    // fields: the texts searched in, one per field (a word never spans two of them).
    static Haystack haystack(const QStringList &fields, const QString &productNumber);
    static QString fold(const QString &text);
    static QString transcribe(const QString &folded);

private:
    struct Word
    {
        QString plain;
        QString transcribed;
        QString digits;  // a word of digits and hyphens only: its digits
    };

    QVector<Word> m_words;
};

} // namespace VelmoApp
