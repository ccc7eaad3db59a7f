/*
 * Splits a query into words at whitespace and precomputes each word's folded form, its transcribed
 * form and, for ISBN-like words, its digits. haystack builds the same forms of a product's texts
 * once, so matches needs only substring checks. A word counts as found if any of its forms occurs
 * in the matching haystack form, and every word must be found. fold is applied before transcribe
 * on both sides, so "Übungen" and "uebungen" both become "ubungen".
 */
#include "shelfsearch.h"

#include <QRegularExpression>

namespace VelmoApp {

namespace {

QString digitsOf(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits;
}

bool digitsAndHyphensOnly(const QString &word)
{
    for (const QChar c : word) {
        if (!c.isDigit() && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

} // namespace

ShelfSearch::ShelfSearch(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    for (const QString &word : words) {
        Word w;
        w.plain = fold(word);
        w.transcribed = transcribe(w.plain);
        if (digitsAndHyphensOnly(word))
            w.digits = digitsOf(word);
        m_words.append(w);
    }
}

bool ShelfSearch::matches(const Haystack &haystack) const
{
    for (const Word &word : m_words) {
        const bool found = haystack.plain.contains(word.plain) || haystack.transcribed.contains(word.transcribed)
            || (!word.digits.isEmpty() && haystack.digits.contains(word.digits));
        if (!found)
            return false;
    }
    return true;
}

ShelfSearch::Haystack ShelfSearch::haystack(const QStringList &fields, const QString &productNumber)
{
    Haystack h;
    h.source = fields.join(QLatin1Char('\n'));
    h.plain = fold(h.source);
    h.transcribed = transcribe(h.plain);
    // The digit form is taken from the product number only, so digit-only words match other fields
    // through the plain form alone.
    h.digits = digitsOf(productNumber);
    return h;
}

QString ShelfSearch::fold(const QString &text)
{
    // Simple case folding keeps ß (and its capital) as one letter; readers spell it "ss".
    QString folded = text.toCaseFolded();
    folded.replace(QChar(0x00DF), QLatin1String("ss")).replace(QChar(0x1E9E), QLatin1String("ss"));
    // NFKD splits "ü" into "u" plus a combining diaeresis; the loop drops that non-spacing mark,
    // leaving "u".
    const QString decomposed = folded.normalized(QString::NormalizationForm_KD);
    QString plain;
    plain.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            plain.append(c);
    }
    return plain;
}

QString ShelfSearch::transcribe(const QString &folded)
{
    QString text = folded;
    // Transcription runs on queries and texts alike, so "Quelle" becomes "qulle" on both sides and
    // still matches.
    text.replace(QLatin1String("ae"), QLatin1String("a"))
        .replace(QLatin1String("oe"), QLatin1String("o"))
        .replace(QLatin1String("ue"), QLatin1String("u"));
    return text;
}

} // namespace VelmoApp
