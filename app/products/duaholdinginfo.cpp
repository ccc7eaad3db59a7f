/*
 * Reads and writes one holding entry. fromJson fills the six id fields, the product link nested
 * under _links.produkt.href and from_date. toJson writes the same keys back, rebuilding the nested
 * _links object, so its output has the shape fromJson reads. dump logs every field at info level.
 */
#include "duaholdinginfo.h"

#include "jsonfields.h"
#include "logging.h"

namespace VelmoApp {

using namespace JsonFields;

void DuaHoldingInfo::fromJson(const QJsonObject &json)
{
    // The server sends these as strings; whole numbers are taken as well.
    bookshelfId = idText(json.value(QLatin1String("bookshelf_id")));
    customerId = idText(json.value(QLatin1String("customer_id")));
    dienstId = idText(json.value(QLatin1String("dienst_id")));
    productNumber = idText(json.value(QLatin1String("produktnummer")));
    statusId = idText(json.value(QLatin1String("status_id")));
    userId = idText(json.value(QLatin1String("user_id")));
    // The link sits two objects deep. A missing or non-object level turns into an empty
    // QJsonObject, so a reply without _links hands an undefined value to text() rather than
    // failing here.
    productLink = text(json.value(QLatin1String("_links"))
                           .toObject()
                           .value(QLatin1String("produkt"))
                           .toObject()
                           .value(QLatin1String("href")));
    fromDate = date(json.value(QLatin1String("from_date")));
}

void DuaHoldingInfo::toJson(QJsonObject *out) const
{
    // With a null target nothing is written and only a critical line is logged.
    if (!out) {
        qCCritical(lcProducts) << "Can't get HoldingData Json!";
        return;
    }
    out->insert(QLatin1String("bookshelf_id"), bookshelfId);
    out->insert(QLatin1String("customer_id"), customerId);
    out->insert(QLatin1String("dienst_id"), dienstId);
    out->insert(QLatin1String("produktnummer"), productNumber);
    out->insert(QLatin1String("status_id"), statusId);
    out->insert(QLatin1String("user_id"), userId);
    // Builds the same two-level _links.produkt.href shape that fromJson walks, so the output can
    // be read back without loss of the link.
    out->insert(QLatin1String("_links"),
                QJsonObject{{QLatin1String("produkt"), QJsonObject{{QLatin1String("href"), productLink}}}});
    out->insert(QLatin1String("from_date"), dateText(fromDate));
}

void DuaHoldingInfo::dump() const
{
#ifndef VELMO_DISCARD_LOG
    qCInfo(lcProducts) << "DuaHoldingInfo"
                       << "m_loaded" << loaded << "m_bookshelfId" << bookshelfId << "m_customerId" << customerId
                       << "m_dienstId" << dienstId << "m_productNumber" << productNumber << "m_statusId" << statusId
                       << "m_userId" << userId << "m_productLink" << productLink << "m_fromDate" << fromDate;
#endif
}

} // namespace VelmoApp
