/*
 * Builds the shelf deterministically from each product's index, so every run and every benchmark
 * gets the same data. generateShelf loops over the indices, fills one product entry per index with
 * values derived from it, takes its title from title() and its two packages from packageElement(),
 * and returns a QJsonArray that the callers serialise and store.
 */
#pragma once

// The benchmarks' shelf: 1,000 stored products with German titles, two packages each,
// a mix of installation states and a demo product every hundred.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace BenchShelf {

// Default count for generateShelf; the benchmarks compare the number of loaded products against
// it.
const int productCount = 1000;

// Index 0 yields the base package, which has an empty prerequisite; index 1 yields the media
// package, whose prerequest_aid "1" names the base package's aid.
inline QJsonObject packageElement(int product, int index)
{
    // The aid is one-based, so index 0 becomes "1" and index 1 becomes "2".
    const QString aid = QString::number(index + 1);
    return QJsonObject{
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("aid"), aid},
                     {QStringLiteral("description"), QStringLiteral("Digitale Ausgabe zum Schulbuch, Paket %1").arg(aid)},
                     {QStringLiteral("entrypoint"), QStringLiteral("index.html")},
                     {QStringLiteral("last_change"), QStringLiteral("2024-03-01T08:00:00Z")},
                     {QStringLiteral("prerequest_aid"), index == 0 ? QString() : QStringLiteral("1")},
                     {QStringLiteral("required_runtime"), QStringLiteral("2.0")},
                     {QStringLiteral("size_uncompressed"), QString::number(50000000 + product)},
                     {QStringLiteral("title"), index == 0 ? QStringLiteral("Grundpaket") : QStringLiteral("Medienpaket")},
                     {QStringLiteral("update_type"), QStringLiteral("full")},
                     {QStringLiteral("version"), QStringLiteral("1.0.%1.0").arg(product % 7)},
                     {QStringLiteral("diskVersion"), QString()}}},
        {QStringLiteral("hash"), QStringLiteral("%1").arg(product * 31 + index, 32, 16, QLatin1Char('0'))},
        {QStringLiteral("kind"), index == 0 ? QStringLiteral("base") : QStringLiteral("media")},
        {QStringLiteral("modified"), QStringLiteral("2024-04-01T10:00:00Z")},
        {QStringLiteral("previouslyModified"), QStringLiteral("2024-04-01T10:00:00Z")},
        {QStringLiteral("size"), QString::number(40000000 + product)},
        {QStringLiteral("type"), QStringLiteral("archive")},
    };
}

// German titles with umlauts so that the collator has real work.
inline QString title(int i)
{
    // Twelve words, chosen by i % 12, so the same leading word comes back every twelve products.
    static const char *const words[] = {"Mathematik", "Deutsch", "Englisch", "Übungsheft", "Ästhetik", "Biologie",
                                        "Chemie", "Öko-Logik", "Zeitreise", "Physik", "Geschichte", "Äsop"};
    // i = 15 gives words[3], grade 5 + 15 % 6 = 8, and so "Übungsheft 8 Band 15". Because every
    // title ends with its index, no two titles are equal.
    return QStringLiteral("%1 %2 Band %3").arg(QString::fromUtf8(words[i % 12]), QString::number(5 + i % 6), QString::number(i));
}

inline QJsonArray generateShelf(int count = productCount)
{
    QJsonArray shelf;
    for (int i = 0; i < count; ++i) {
        // The same string serves as both dienst_id and id: i = 105 gives "100105".
        const QString id = QString::number(100000 + i);
        // Zero-padded to six digits: i = 42 gives "VL-000042". The link, the alternate number, the
        // cover URL and dienstVonList are all built from it.
        const QString number = QStringLiteral("VL-%1").arg(i, 6, 10, QLatin1Char('0'));
        // Every field varies with i. from_date moves (i * 37) % 2000 days past 2018-01-01,
        // klassenstufe runs from 5 to 12, the price runs from 19.95 to 28.95, and status cycles
        // through 0, 1 and 2.
        QJsonObject entry{
            {QStringLiteral("bookshelf_id"), QString::number(7000 + i)},
            {QStringLiteral("customer_id"), QStringLiteral("K-4711")},
            {QStringLiteral("dienst_id"), id},
            {QStringLiteral("produktnummer"), number},
            {QStringLiteral("status_id"), QStringLiteral("1")},
            {QStringLiteral("user_id"), QStringLiteral("bench-user")},
            {QStringLiteral("_links"), QJsonObject{{QStringLiteral("produkt"), QJsonObject{{QStringLiteral("href"), QStringLiteral("/produkt/") + number}}}}},
            {QStringLiteral("from_date"), QDateTime(QDate(2018, 1, 1).addDays((i * 37) % 2000), QTime(8, 0), Qt::UTC).toString(Qt::ISODate)},
            {QStringLiteral("alternate_produktnummer"), number + QStringLiteral("-A")},
            {QStringLiteral("bestandteil"), QStringLiteral("Schülerbuch")},
            {QStringLiteral("klassenstufe"), QString::number(5 + i % 8)},
            {QStringLiteral("cover_url"), QStringLiteral("https://static.example/covers/%1.png").arg(number)},
            {QStringLiteral("dienstList"), QJsonArray{QStringLiteral("eBook"), QStringLiteral("Medien")}},
            {QStringLiteral("dienstVonList"), QJsonArray{number}},
            {QStringLiteral("dienstart"), QJsonObject{{QStringLiteral("id"), QStringLiteral("3")}, {QStringLiteral("value"), QStringLiteral("Digitales Schulbuch")}}},
            {QStringLiteral("erscheinungs_datum_ist"), QStringLiteral("2020-06-01T00:00:00Z")},
            {QStringLiteral("erscheinungs_datum_soll"), QStringLiteral("2020-06-01T00:00:00Z")},
            {QStringLiteral("preis_euro_de"), 19.95 + i % 10},
            {QStringLiteral("titel"), title(i)},
            {QStringLiteral("untertitel"), QStringLiteral("Ausgabe für alle Bundesländer")},
            {QStringLiteral("application_list"), QJsonArray{packageElement(i, 0), packageElement(i, 1)}},
            {QStringLiteral("id"), id},
            {QStringLiteral("isDemo"), i % 100 == 0},
            {QStringLiteral("status"), i % 3},
        };
        shelf.append(entry);
    }
    return shelf;
}

} // namespace BenchShelf
