#pragma once

#include "abstractjsoninfo.h"

#include <QDateTime>

namespace VelmoApp {

// Per-user usage data of a product, kept in the user's own file.
class DuaUserInfo : public AbstractJsonInfo
{
public:
    void fromJson(const QJsonObject &json) override;
    void toJson(QJsonObject *out) const override;
    void dump() const override;

    int clicks = 0;
    QDateTime lastClicked;
    QDateTime timestamp;
    bool favorite = false;
};

} // namespace VelmoApp
