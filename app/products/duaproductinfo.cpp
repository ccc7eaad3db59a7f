/*
 * Reads a product's catalogue record from JSON and writes it back in a flat stored form. fromJson
 * takes either the server's object, whose fields sit under "additionalInfos", or the flat object,
 * and overwrites every field on each call. A key that is missing therefore clears its field rather
 * than keeping the old value. toJson writes all keys at the top level, so reading a stored object
 * back goes through the flat branch. The JsonFields helpers turn missing or mistyped values into
 * empty ones, and dump logs every field unless logging is compiled out.
 */
#include "duaproductinfo.h"

#include "jsonfields.h"
#include "logging.h"

namespace VelmoApp {

using namespace JsonFields;

void DuaProductInfo::fromJson(const QJsonObject &json)
{
    const QJsonValue nested = json.value(QLatin1String("additionalInfos"));
    // If "additionalInfos" is missing or is not an object (for example null or a string), the
    // fields are read from the top-level object instead.
    const QJsonObject source = nested.isObject() ? nested.toObject() : json;
    const QJsonObject dienstArt = source.value(QLatin1String("dienstart")).toObject();

    coverUrl = QUrl(text(source.value(QLatin1String("cover_url"))));
    titel = text(source.value(QLatin1String("titel")));
    bestandteil = text(source.value(QLatin1String("bestandteil")));
    klassenstufe = text(source.value(QLatin1String("klassenstufe")));
    // The id may arrive as a JSON number. idText turns 42 into "42", toJson writes it back as the
    // string "42", and idText reads that string unchanged, so the value survives a store-and-load
    // cycle.
    dienstArtId = idText(dienstArt.value(QLatin1String("id")));
    dienstArtValue = text(dienstArt.value(QLatin1String("value")));
    subtitle = text(source.value(QLatin1String("untertitel")));
    productNumber = text(source.value(QLatin1String("produktnummer")));
    productNumberAlternative = text(source.value(QLatin1String("alternate_produktnummer")));
    dienstList = idList(source.value(QLatin1String("dienstList")));
    dienstVonList = idList(source.value(QLatin1String("dienstVonList")));
    publishTimeSoll = date(source.value(QLatin1String("erscheinungs_datum_soll")));
    publishTimeIst = date(source.value(QLatin1String("erscheinungs_datum_ist")));
    price = source.value(QLatin1String("preis_euro_de")).toDouble(0.0);
    // Only a JSON true gives true; the string "true" or a missing key gives false.
    gratis = source.value(QLatin1String("is_kostenlos")).toBool(false);
}

void DuaProductInfo::toJson(QJsonObject *out) const
{
    // A null target is logged and nothing is written.
    if (!out) {
        qCCritical(lcProducts) << "Can't get ProductData Json!";
        return;
    }
    out->insert(QLatin1String("cover_url"), coverUrl.toString());
    out->insert(QLatin1String("titel"), titel);
    out->insert(QLatin1String("bestandteil"), bestandteil);
    out->insert(QLatin1String("klassenstufe"), klassenstufe);
    // The nested object mirrors the "dienstart" shape that fromJson reads the id and value from.
    out->insert(QLatin1String("dienstart"),
                QJsonObject{{QLatin1String("id"), dienstArtId}, {QLatin1String("value"), dienstArtValue}});
    out->insert(QLatin1String("untertitel"), subtitle);
    out->insert(QLatin1String("produktnummer"), productNumber);
    out->insert(QLatin1String("alternate_produktnummer"), productNumberAlternative);
    out->insert(QLatin1String("dienstList"), array(dienstList));
    out->insert(QLatin1String("dienstVonList"), array(dienstVonList));
    // An invalid date is written as an empty string, and date() parses an empty string as invalid
    // again, so an unset date stays unset after a round trip.
    out->insert(QLatin1String("erscheinungs_datum_soll"), dateText(publishTimeSoll));
    out->insert(QLatin1String("erscheinungs_datum_ist"), dateText(publishTimeIst));
    out->insert(QLatin1String("preis_euro_de"), price);
}

void DuaProductInfo::dump() const
{
#ifndef VELMO_DISCARD_LOG
    qCInfo(lcProducts) << "DuaProductInfo"
                       << "m_loaded" << loaded << "m_coverUrl" << coverUrl << "m_titel" << titel << "m_bestandteil"
                       << bestandteil << "m_klassenstufe" << klassenstufe << "m_dienstArtId" << dienstArtId
                       << "m_dienstArtValue" << dienstArtValue << "m_subtitle" << subtitle << "m_productNumber"
                       << productNumber << "m_productNumberAlternative" << productNumberAlternative
                       << "m_dienstList" << dienstList << "m_dienstVonList" << dienstVonList << "m_publishTimeSoll"
                       << publishTimeSoll << "m_publishTimeIst" << publishTimeIst << "m_price" << price
                       << "m_gratis" << gratis;
#endif
}

} // namespace VelmoApp
