/*
 * Reads and writes a product's per-user data: clicks, two dates and the favourite flag. fromJson
 * overwrites all four fields, so a missing key resets its field to 0, an invalid date or false.
 */
#include "duauserinfo.h"

#include "jsonfields.h"
#include "logging.h"

namespace VelmoApp {

using namespace JsonFields;

void DuaUserInfo::fromJson(const QJsonObject &json)
{
    // toInt(0) gives 0 for a missing key and for any value that is not a JSON number.
    clicks = json.value(QLatin1String("clicks")).toInt(0);
    lastClicked = date(json.value(QLatin1String("lastClicked")));
    timestamp = date(json.value(QLatin1String("timestamp")));
    favorite = json.value(QLatin1String("favorite")).toBool(false);
}

void DuaUserInfo::toJson(QJsonObject *out) const
{
    // A null target is logged and nothing is written.
    if (!out) {
        qCCritical(lcProducts) << "Can't get UserData Json!";
        return;
    }
    out->insert(QLatin1String("clicks"), clicks);
    out->insert(QLatin1String("lastClicked"), dateText(lastClicked));
    out->insert(QLatin1String("timestamp"), dateText(timestamp));
    out->insert(QLatin1String("favorite"), favorite);
}

void DuaUserInfo::dump() const
{
#ifndef VELMO_DISCARD_LOG
    qCInfo(lcProducts) << "DuaUserInfo"
                       << "m_loaded" << loaded << "m_clicks" << clicks << "m_lastClicked" << lastClicked
                       << "m_timestamp" << timestamp << "m_favorite" << favorite;
#endif
}

} // namespace VelmoApp
