#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Lenient readers for the servers' JSON: a missing or mistyped value gives the empty
// value of its kind, never an error.
namespace VelmoApp {
namespace JsonFields {

// A JSON string as it is; anything else is empty.
QString text(const QJsonValue &value);

// Ids: a JSON string as it is, or a whole JSON number in decimal; anything else is empty.
QString idText(const QJsonValue &value);

// Sizes: a decimal number in a JSON string, or a whole JSON number; anything else
// (negative values included) is 0.
qint64 size(const QJsonValue &value);
QString sizeText(qint64 size);

// Dates in ISO form; an unreadable date is invalid and is written as an empty string.
QDateTime date(const QJsonValue &value);
QString dateText(const QDateTime &date);

// An array of ids; elements that are neither strings nor whole numbers are skipped.
QStringList idList(const QJsonValue &value);
QJsonArray array(const QStringList &list);

} // namespace JsonFields
} // namespace VelmoApp
