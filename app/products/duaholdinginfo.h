#pragma once

#include "abstractjsoninfo.h"

#include <QDateTime>
#include <QString>

namespace VelmoApp {

// One entry of the holdings answer: a product the user holds.
class DuaHoldingInfo : public AbstractJsonInfo
{
public:
    void fromJson(const QJsonObject &json) override;
    void toJson(QJsonObject *out) const override;
    void dump() const override;

    QString bookshelfId;
    QString customerId;
    QString dienstId; // the product's key everywhere in the program
    QString productNumber;
    QString statusId;
    QString userId;
    QString productLink;
    QDateTime fromDate;
};

} // namespace VelmoApp
