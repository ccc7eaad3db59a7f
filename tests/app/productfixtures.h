/*
 * Builds QJsonObjects in the shapes the product tests use as server replies and stored shelf
 * entries. package produces a single package; service wraps a list of them in the service reply.
 * holding and catalogueItem produce the other two parts of a shelf entry, and storedEntry merges
 * all three. json turns any result into compact bytes for a reply body or a stored file.
 */
#pragma once

// Small builders for the servers' product JSON, shared by the product library tests.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace ProductFixtures {

inline QJsonObject package(const QString &aid, const QString &kind, const QString &modified = QStringLiteral("2024-05-01T10:00:00Z"),
                           const QString &url = QString())
{
    // When url is empty, a fixed local address with the aid appended is used instead, so every
    // package gets a URL.
    return QJsonObject{
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("aid"), aid},
                     {QStringLiteral("title"), kind + QStringLiteral(" package")},
                     {QStringLiteral("description"), QStringLiteral("Beschreibung ") + aid},
                     {QStringLiteral("entrypoint"), QStringLiteral("index.html")},
                     {QStringLiteral("version"), QStringLiteral("1.0.0.") + aid},
                     {QStringLiteral("size_uncompressed"), QStringLiteral("2048")}}},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("type"), QStringLiteral("archive")},
        {QStringLiteral("size"), QStringLiteral("1024")},
        {QStringLiteral("hash"), QStringLiteral("h") + aid},
        {QStringLiteral("modified"), modified},
        {QStringLiteral("url"), url.isEmpty() ? QStringLiteral("http://127.0.0.1:1/old/") + aid : url},
    };
}

// The service request's reply form.
inline QJsonObject service(const QString &id, const QJsonArray &packages)
{
    // Packages are listed under "application_list" inside "serviceInfos", next to the service id.
    return QJsonObject{{QStringLiteral("serviceInfos"),
                        QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("application_list"), packages}}}};
}

inline QJsonObject holding(const QString &dienstId, const QString &productNumber,
                           const QString &fromDate = QStringLiteral("2023-01-01T00:00:00Z"))
{
    // Derived values: the dienstId "200101" gives the bookshelf_id "B-200101", and the product
    // link is "/p/" followed by the product number.
    return QJsonObject{{QStringLiteral("dienst_id"), dienstId},
                       {QStringLiteral("produktnummer"), productNumber},
                       {QStringLiteral("bookshelf_id"), QStringLiteral("B-") + dienstId},
                       {QStringLiteral("from_date"), fromDate},
                       {QStringLiteral("_links"),
                        QJsonObject{{QStringLiteral("produkt"), QJsonObject{{QStringLiteral("href"), QStringLiteral("/p/") + productNumber}}}}}};
}

inline QJsonObject catalogueItem(const QString &productNumber, const QString &titel)
{
    return QJsonObject{{QStringLiteral("produktnummer"), productNumber},
                       {QStringLiteral("titel"), titel},
                       {QStringLiteral("untertitel"), QStringLiteral("Untertitel")},
                       {QStringLiteral("cover_url"), QStringLiteral("http://127.0.0.1/cover.svg")}};
}

// A complete stored shelf entry: holdings, catalogue and service parts in one object.
inline QJsonObject storedEntry(const QString &dienstId, const QString &productNumber, const QString &titel,
                               int packages = 1, int status = 0, bool isDemo = false)
{
    // The holding comes first; the catalogue fields are then copied over it. insert replaces
    // existing keys, so "produktnummer" is written twice with the same value.
    QJsonObject entry = holding(dienstId, productNumber);
    const QJsonObject item = catalogueItem(productNumber, titel);
    for (auto it = item.begin(); it != item.end(); ++it)
        entry.insert(it.key(), it.value());
    QJsonArray list;
    // The aids count from "1"; the first package is "base" and the rest are "media". With packages
    // = 3 this gives 1 base, 2 media and 3 media; 0 leaves the list empty.
    for (int i = 0; i < packages; ++i)
        list.append(package(QString::number(i + 1), i == 0 ? QStringLiteral("base") : QStringLiteral("media")));
    entry.insert(QStringLiteral("application_list"), list);
    // "id" repeats the dienstId, as the service reply's id does.
    entry.insert(QStringLiteral("id"), dienstId);
    entry.insert(QStringLiteral("status"), status);
    entry.insert(QStringLiteral("isDemo"), isDemo);
    return entry;
}

inline QByteArray json(const QJsonObject &object)
{
    // Compact form: no indentation or line breaks in the bytes.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace ProductFixtures
