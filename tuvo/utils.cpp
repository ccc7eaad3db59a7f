/*
 * Implements stateless text, URL, value and item helpers that QML calls on the Utils object. Each
 * method works on its own copy of the arguments and returns a new value, except the clipboard and
 * stacking calls, which act on application state. The text helpers chain: convertToUtf8 first
 * spells out umlauts and drops punctuation through replaceSpecialCharacters, then replaces
 * everything above '~' through replaceUtf16Characters. Regular expressions and lookup tables are
 * function-local statics, built once on first call.
 */
#include "utils.h"

#include "platformmanager.h"
#include "tuvologging.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QJSValue>
#include <QJsonArray>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrlQuery>

namespace Tuvo {

QString Utils::fixAmpersand(QString text) const
{
    // Escapes each '&' that does not already start one of the five XML entities or a numeric
    // reference: "a & b &amp; c" becomes "a &amp; b &amp; c", and "&#38;" is left alone.
    static const QRegularExpression bareAmpersand(QStringLiteral("&(?!(?:apos|quot|[gl]t|amp);|#)"));
    return text.replace(bareAmpersand, QStringLiteral("&amp;"));
}

QString Utils::stripTags(QString text) const
{
    // Removes everything from a '<' to the next '>' without parsing, so a '<' with no closing '>'
    // stays.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    return text.remove(tag);
}

QString Utils::decodeHtmlEntities(QString text) const
{
    // Decodes every entity HTML knows, unlike fixHtmlEntities, but parsing the text as HTML also
    // drops its tags.
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString Utils::fixHtmlEntities(QString text) const
{
    static const QHash<QString, QString> entities = {
        {QStringLiteral("Auml"), QStringLiteral("\u00C4")},  {QStringLiteral("Ouml"), QStringLiteral("\u00D6")},
        {QStringLiteral("Uuml"), QStringLiteral("\u00DC")},  {QStringLiteral("auml"), QStringLiteral("\u00E4")},
        {QStringLiteral("ouml"), QStringLiteral("\u00F6")},  {QStringLiteral("uuml"), QStringLiteral("\u00FC")},
        {QStringLiteral("szlig"), QStringLiteral("\u00DF")}, {QStringLiteral("euro"), QStringLiteral("\u20AC")},
        {QStringLiteral("amp"), QStringLiteral("&")},        {QStringLiteral("ndash"), QStringLiteral("\u2013")},
        {QStringLiteral("mdash"), QStringLiteral("\u2014")}, {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("times"), QStringLiteral("\u00D7")},
    };
    // One pass over the text, so "&amp;auml;" becomes "&auml;" and is not decoded twice.
    static const QRegularExpression entity(
        QStringLiteral("&(Auml|Ouml|Uuml|auml|ouml|uuml|szlig|euro|amp|ndash|mdash|quot|times);"));
    QString result;
    result.reserve(text.size());
    int last = 0;
    // Copies the text between matches unchanged and appends the table's character for each match.
    // Names are case-sensitive, so "&AMP;" stays as it is.
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        result += text.midRef(last, match.capturedStart() - last);
        result += entities.value(match.captured(1));
        last = match.capturedEnd();
    }
    // Appends the tail after the last match, or the whole text when nothing matched.
    result += text.midRef(last);
    return result;
}

QVariantList Utils::urlQueryToArray(QString urlString) const
{
    QVariantList list;
    // The string is parsed as the query itself, so pass "a=1&b=2" rather than a full URL.
    const QUrlQuery query(urlString);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        // Keys and values alternate in one flat list, and repeated keys are all kept: "a=1&a=2"
        // gives ["a","1","a","2"].
        list << item.first << item.second;
    }
    return list;
}

QJsonObject Utils::urlQueryToObject(QString urlString) const
{
    QJsonObject object;
    const QUrlQuery query(urlString);
    // A repeated key keeps only its last value, because insert replaces the earlier one.
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        object.insert(item.first, item.second);
    return object;
}

QString Utils::replaceUtf16Characters(QString text, QString replacement) const
{
    if (text.isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    // Walk code points, so a character outside the BMP is replaced once, not per half.
    for (const uint codePoint : text.toUcs4()) {
        if (codePoint > '~')
            result += replacement;
        else
            result += QChar(codePoint);
    }
    return result;
}

QString Utils::maxLength(QString text, int length) const
{
    // A negative length disables the limit. The cut counts UTF-16 units.
    if (length >= 0 && text.size() > length)
        return text.left(length);
    return text;
}

QString Utils::replaceSpecialCharacters(QString text) const
{
    if (text.isEmpty())
        return text;
    // The replacements are applied in order. Case-insensitive matching also replaces the uppercase
    // umlauts, always with the lowercase spelling: "Öl-Preis?" becomes "oel_Preis".
    static const std::pair<QString, QString> replacements[] = {
        {QStringLiteral("\u00DF"), QStringLiteral("sss")}, {QStringLiteral("\u00E4"), QStringLiteral("ae")},
        {QStringLiteral("\u00F6"), QStringLiteral("oe")},  {QStringLiteral("\u00FC"), QStringLiteral("ue")},
        {QStringLiteral(":"), QString()},                  {QStringLiteral("!"), QString()},
        {QStringLiteral("?"), QString()},                  {QStringLiteral("."), QString()},
        {QStringLiteral("-"), QStringLiteral("_")},
    };
    for (const auto &replacement : replacements)
        text.replace(replacement.first, replacement.second, Qt::CaseInsensitive);
    return text;
}

QString Utils::convertToUtf8(QString text, QString replacement) const
{
    if (text.isEmpty())
        return text;
    // Special characters are spelled out first, so umlauts become ASCII letters instead of the
    // replacement character.
    return replaceUtf16Characters(replaceSpecialCharacters(text), replacement);
}

QJsonObject Utils::convertToUtf8(QJsonObject object, QString replacement) const
{
    if (object.isEmpty())
        return object;
    QJsonObject result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        // Keys and string values are converted, while numbers, arrays and nested objects pass
        // through untouched. Two keys that convert to the same text collapse into one entry, and
        // the later one in key order wins.
        result.insert(convertToUtf8(it.key(), replacement),
                      value.isString() ? QJsonValue(convertToUtf8(value.toString(), replacement)) : value);
    }
    return result;
}

QString Utils::replaceWhitespaces(QString text, QString replacement) const
{
    if (text.isEmpty())
        return text;
    // Trims every kind of whitespace at both ends but replaces only inner plain spaces, so tabs
    // and newlines inside the text remain.
    return text.trimmed().replace(QLatin1Char(' '), replacement);
}

QString Utils::upperFirst(QString text) const
{
    // Changes only the first UTF-16 unit.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

QString Utils::formatDuration(quint64 duration) const
{
    // Takes milliseconds and rounds to the nearest second: 61499 gives 61 seconds, shown as
    // "1:01". Anything under 500 gives an empty string.
    const quint64 seconds = (duration + 500) / 1000;
    if (seconds == 0)
        return QString();
    // Minutes are not folded into hours, so one hour shows as "60:00".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool Utils::isArray(QJSValue value) const
{
    if (value.isArray())
        return true;
    // Any other value that converts to a non-empty list also counts as an array.
    return !value.toVariant().toList().isEmpty();
}

bool Utils::isEmptyObject(QVariantMap map) const
{
    return map.isEmpty();
}

bool Utils::isColor(QVariant value) const
{
    if (!value.canConvert<QColor>())
        return false;
    // Strings can pass the conversion check, so validity decides the result: "red" is a colour,
    // "blue-ish" is not.
    return value.value<QColor>().isValid();
}

int Utils::containerIdFromUrl(QUrl url) const
{
    // The greedy prefix makes the last "-digits.html" in the path win: "/a-1/b-42.html" yields 42.
    // The pattern is not anchored at the end of the path.
    static const QRegularExpression container(QStringLiteral("^.*\\-([0-9]+)\\.html"));
    const auto match = container.match(url.path());
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const int id = match.captured(1).toInt(&ok, 10);
    // Digits too many for an int, and an id of 0, are both reported as 0.
    if (!ok || id == 0) {
        qCWarning(lcTuvo) << "Failed to convert match" << match.captured(1) << "to int";
        return 0;
    }
    return id;
}

double Utils::bound(double min, double value, double max) const
{
    // If min exceeds max, min wins: bound(5, 1, 3) returns 5.
    return qMax(min, qMin(value, max));
}

QString Utils::clipboardText() const
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Returns an empty string when no clipboard exists.
    return clipboard ? clipboard->text() : QString();
}

void Utils::setClipboardText(QString text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QVariantList Utils::objectValues(QVariantMap map) const
{
    return map.values();
}

void Utils::stackBefore(QQuickItem *item, QQuickItem *before)
{
    // Only the moved item and its parent are checked. The sibling argument is passed on as it is.
    if (!item || !item->parentItem()) {
        qCWarning(lcTuvo) << "Cannot stack after because item has no parent";
        return;
    }
    item->stackBefore(before);
}

void Utils::stackAfter(QQuickItem *item, QQuickItem *after)
{
    if (!item || !item->parentItem()) {
        qCWarning(lcTuvo) << "Cannot stack after because item has no parent";
        return;
    }
    item->stackAfter(after);
}

ImageInfo Utils::imageInfo(QUrl url) const
{
    ImageInfo info;
    if (!url.isValid() || url.isEmpty()) {
        qCWarning(lcTuvo) << "Cannot get image info of invalid url" << url;
        return info;
    }
    QString file;
    const QString scheme = url.scheme();
    if (url.isLocalFile())
        file = url.toLocalFile();
    else if (scheme == QLatin1String("qrc"))
        file = QLatin1Char(':') + url.path();
    else if (scheme == QLatin1String("assets"))
        file = PlatformManager::assetFolder() + QLatin1Char('/') + url.path().remove(QRegularExpression(QStringLiteral("^/+")));
    else {
        qCWarning(lcTuvo) << "Cannot get image info for URL" << url;
        return info;
    }
    QImageReader reader(file);
    // Reads only what the reader reports without a full decode, so the size can be invalid when
    // the format does not expose it.
    info.size = reader.size();
    info.format = QString::fromLatin1(reader.format());
    // Supported only when a format was detected and the installed image plugins can read it.
    info.supported = !reader.format().isEmpty() && QImageReader::supportedImageFormats().contains(reader.format());
    return info;
}

} // namespace Tuvo
