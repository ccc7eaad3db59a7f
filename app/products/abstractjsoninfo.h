#pragma once

#include <QJsonObject>

namespace VelmoApp {

// Base of the product records that are read from the servers' JSON and written into
// the offline shelf store. Readers never fail: what is missing or mistyped reads as
// the empty value.
class AbstractJsonInfo
{
public:
    virtual ~AbstractJsonInfo();

    virtual void fromJson(const QJsonObject &json) = 0;
    // Adds the fields to *out without clearing it: several records share one object.
    virtual void toJson(QJsonObject *out) const = 0;
    // Diagnostic dump of every field; does nothing in the delivered build.
    virtual void dump() const = 0;

    // Set by the owner after a successful read.
    bool loaded = false;
};

} // namespace VelmoApp
