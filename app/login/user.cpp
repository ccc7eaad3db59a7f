/*
 * Fills a User from a token's claims and keeps the user's list preferences with a dirty mark.
 * setData reads each field from its claim, trying alternative key spellings in a fixed order, and
 * announces all of them with one dataChanged. The UserPreferences setters mark the object dirty on
 * each real change; fromJson and reset overwrite every field, clear the mark and emit every change
 * signal, so views refresh even where a value stayed the same.
 */
#include "user.h"

#include <QJsonArray>

namespace VelmoApp {

User::User(QObject *parent)
    : QObject(parent)
{
}

void User::setAutologin(bool autologin)
{
    if (m_autologin == autologin)
        return;
    m_autologin = autologin;
    emit autologinChanged();
}

void User::setToken(const QString &token)
{
    if (m_token == token)
        return;
    m_token = token;
    emit tokenChanged();
}

void User::setLastlogin(const QDateTime &lastlogin)
{
    if (m_lastlogin == lastlogin)
        return;
    m_lastlogin = lastlogin;
    emit lastloginChanged();
}

void User::setData(const QJsonObject &claims)
{
    // A claim that is missing or of the wrong type keeps the current value, because the current
    // value is the toBool or toString default; the same holds for sub and email.
    m_autologin = claims.value(QLatin1String("autologin")).toBool(m_autologin);
    m_userId = claims.value(QLatin1String("sub")).toString(m_userId);
    // A present customerNumber wins even when it is not a string: the old number then stays and
    // customer_number is not read.
    if (claims.contains(QLatin1String("customerNumber")))
        m_customerNumber = claims.value(QLatin1String("customerNumber")).toString(m_customerNumber);
    else
        m_customerNumber = claims.value(QLatin1String("customer_number")).toString(m_customerNumber);

    // With none of the three keys the name becomes empty instead of keeping the old one.
    if (claims.contains(QLatin1String("displayName")))
        m_displayName = claims.value(QLatin1String("displayName")).toString(m_displayName);
    else if (claims.contains(QLatin1String("display_name")))
        m_displayName = claims.value(QLatin1String("display_name")).toString(m_displayName);
    else
        m_displayName = claims.value(QLatin1String("name")).toString();

    m_email = claims.value(QLatin1String("email")).toString(m_email);

    // Roles replace all attributes, and an unknown role name adds NoAttribute, that is nothing;
    // for example the roles lehrer and schule give 8 | 4 = 12.
    if (claims.contains(QLatin1String("realm_access"))) {
        static const QHash<QString, UserAttribute> roles = {
            {QStringLiteral("aussendienst"), Aussendienst},
            {QStringLiteral("referendar"), Referendar},
            {QStringLiteral("schule"), Schule},
            {QStringLiteral("lehrer"), Lehrer},
            {QStringLiteral("lehrer-ohne-schule"), LehrerOhneSchule},
        };
        UserAttributes attributes;
        const QJsonArray list = claims.value(QLatin1String("realm_access")).toObject().value(QLatin1String("roles")).toArray();
        for (const QJsonValue &role : list)
            attributes |= roles.value(role.toString(), NoAttribute);
        m_attributes = attributes;
    } else {
        const QJsonValue value = claims.value(QLatin1String("attributes"));
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            // Each of the five flags is set from its boolean, and a missing key clears it.
            m_attributes.setFlag(Aussendienst, object.value(QLatin1String("is_aussendienst")).toBool());
            m_attributes.setFlag(Referendar, object.value(QLatin1String("is_referendar")).toBool());
            m_attributes.setFlag(Schule, object.value(QLatin1String("is_school")).toBool());
            m_attributes.setFlag(Lehrer, object.value(QLatin1String("is_teacher")).toBool());
            m_attributes.setFlag(LehrerOhneSchule, object.value(QLatin1String("is_teacher_without_school")).toBool());
        } else {
            // A plain number is taken as the flag bits, so 9 is Aussendienst and Lehrer; with no
            // number the attributes stay as they are.
            m_attributes = UserAttributes(value.toInt(int(m_attributes)));
        }
    }
    // The only signal for every field set above, autologin included.
    emit dataChanged();
}

void User::clear()
{
    // Resets every field, token and last login included, without emitting any signal.
    m_autologin = false;
    m_token.clear();
    m_userId.clear();
    m_customerNumber.clear();
    m_displayName.clear();
    m_email.clear();
    m_attributes = NoAttribute;
    m_lastlogin = QDateTime();
}

UserPreferences::UserPreferences(QObject *parent)
    : QObject(parent)
{
}

void UserPreferences::setDirty(bool dirty)
{
    // Only a repeated false is skipped: setting true again emits dirtyChanged each time.
    if (m_dirty == dirty && !dirty)
        return;
    m_dirty = dirty;
    emit dirtyChanged();
}

void UserPreferences::setDuaSortRole(int role)
{
    if (m_duaSortRole == role)
        return;
    m_duaSortRole = role;
    emit duaSortRoleChanged();
    setDirty(true);
}

void UserPreferences::setDuaSortOrder(Qt::SortOrder order)
{
    if (m_duaSortOrder == order)
        return;
    m_duaSortOrder = order;
    emit duaSortOrderChanged();
    setDirty(true);
}

void UserPreferences::setDuaShowDemos(bool show)
{
    if (m_duaShowDemos == show)
        return;
    m_duaShowDemos = show;
    emit duaShowDemosChanged();
    setDirty(true);
}

void UserPreferences::fromJson(const QJsonObject &object)
{
    m_dirty = false;
    m_duaSortRole = object.value(QLatin1String("previousSortRole")).toInt(m_duaSortRole);
    const int order = object.value(QLatin1String("previousSortOrder")).toInt(int(m_duaSortOrder));
    // Only 0 or 1, ascending or descending, is accepted; a stored 5 keeps the current order.
    if (order == Qt::AscendingOrder || order == Qt::DescendingOrder)
        m_duaSortOrder = Qt::SortOrder(order);
    m_duaShowDemos = object.value(QLatin1String("showDemos")).toBool(m_duaShowDemos);
    emitAll();
}

QJsonObject UserPreferences::toJson(QJsonObject base) const
{
    // Keys of base other than these three stay as they are, and the dirty mark is not written.
    base.insert(QStringLiteral("previousSortRole"), m_duaSortRole);
    base.insert(QStringLiteral("previousSortOrder"), int(m_duaSortOrder));
    base.insert(QStringLiteral("showDemos"), m_duaShowDemos);
    return base;
}

void UserPreferences::reset()
{
    m_dirty = false;
    m_duaSortRole = DefaultSortRole;
    m_duaSortOrder = Qt::AscendingOrder;
    m_duaShowDemos = true;
    emitAll();
}

void UserPreferences::emitAll()
{
    emit dirtyChanged();
    emit duaSortRoleChanged();
    emit duaSortOrderChanged();
    emit duaShowDemosChanged();
}

} // namespace VelmoApp
