#pragma once

#include "abstractjsoninfo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace VelmoApp {

// Catalogue data of a product.
class DuaProductInfo : public AbstractJsonInfo
{
public:
    // Reads from the object under "additionalInfos" when the server sends one, else
    // from the object itself (the stored form).
    void fromJson(const QJsonObject &json) override;
    void toJson(QJsonObject *out) const override;
    void dump() const override;

    QUrl coverUrl;
    QString titel;
    QString bestandteil;
    QString klassenstufe;
    QString dienstArtId;
    QString dienstArtValue;
    QString subtitle;
    QString productNumber;
    QString productNumberAlternative;
    QStringList dienstList;
    QStringList dienstVonList;
    QDateTime publishTimeSoll;
    QDateTime publishTimeIst;
    double price = 0.0;
    bool gratis = false; // read only, never written
};

} // namespace VelmoApp
