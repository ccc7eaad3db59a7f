/*
 * Converts JSON values to Qt types for the product info classes, and converts them back for
 * storage. The wholeNumber helper is shared by idText, size and idList. It accepts only a finite
 * JSON double with no fractional part and a magnitude of at most 2^53, so the cast to qint64 is
 * exact. For example 3.0 gives 3, while 3.5, 1e300 and the string "3" are rejected.
 */
#include "jsonfields.h"

#include <cmath>

namespace VelmoApp {
namespace JsonFields {

namespace {

// Whole numbers a double carries exactly.
constexpr double maxExactInteger = 9007199254740992.0; // 2^53

bool wholeNumber(const QJsonValue &value, qint64 *out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // Rejecting non-finite and oversized values keeps the qint64 cast below in range.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > maxExactInteger)
        return false;
    *out = static_cast<qint64>(number);
    return true;
}

} // namespace

QString text(const QJsonValue &value)
{
    return value.toString();
}

QString idText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    qint64 number = 0;
    if (wholeNumber(value, &number))
        return QString::number(number);
    return QString();
}

qint64 size(const QJsonValue &value)
{
    qint64 number = 0;
    if (value.isString()) {
        bool ok = false;
        // The string must be a whole decimal: "1024" gives 1024, while "" or "1,024" fails and
        // gives 0.
        number = value.toString().toLongLong(&ok, 10);
        if (!ok)
            return 0;
    } else if (!wholeNumber(value, &number)) {
        return 0;
    }
    // Negative values parse successfully but are clamped here, so "-5" gives 0.
    return number < 0 ? 0 : number;
}

QString sizeText(qint64 size)
{
    return QString::number(size);
}

QDateTime date(const QJsonValue &value)
{
    // A non-string value gives an empty string, which parses as an invalid date.
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

QString dateText(const QDateTime &date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QStringList idList(const QJsonValue &value)
{
    QStringList list;
    const QJsonArray array = value.toArray();
    // Example: ["a", 7, 7.5, null] gives ("a", "7").
    for (const QJsonValue &element : array) {
        qint64 number = 0;
        if (element.isString())
            list.append(element.toString());
        else if (wholeNumber(element, &number))
            list.append(QString::number(number));
    }
    return list;
}

QJsonArray array(const QStringList &list)
{
    QJsonArray array;
    for (const QString &entry : list)
        array.append(entry);
    return array;
}

} // namespace JsonFields
} // namespace VelmoApp
