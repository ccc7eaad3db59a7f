// A shelf of 1,000 products: how long the stored shelf takes to load into the product
// manager, compared with parsing the same file with QJsonDocument alone, then building
// the list model and the filter, and re-sorting by each sort role.
#include "applicationsettings.h"
#include "errorhandler.h"
#include "products/dua.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "products/duamodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

using namespace VelmoApp;

namespace {

const int productCount = 1000;
const int rounds = 7;

QJsonObject packageElement(int product, int index)
{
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
QString title(int i)
{
    static const char *const words[] = {"Mathematik", "Deutsch", "Englisch", "Übungsheft", "Ästhetik", "Biologie",
                                        "Chemie", "Öko-Logik", "Zeitreise", "Physik", "Geschichte", "Äsop"};
    return QStringLiteral("%1 %2 Band %3").arg(QString::fromUtf8(words[i % 12]), QString::number(5 + i % 6), QString::number(i));
}

QJsonArray generateShelf()
{
    QJsonArray shelf;
    for (int i = 0; i < productCount; ++i) {
        const QString id = QString::number(100000 + i);
        const QString number = QStringLiteral("VL-%1").arg(i, 6, 10, QLatin1Char('0'));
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

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmo_bench_shelf"));
    QStandardPaths::setTestModeEnabled(true);
    // Per-product log lines would dominate the figures; the delivered build has none.
    QLoggingCategory::setFilterRules(QStringLiteral("velmo.*=false"));
    ErrorHandler errors;

    const QString user = QStringLiteral("bench-user");
    QDir(DuaData::dataLocation()).removeRecursively();
    QDir().mkpath(DuaData::dataLocation() + QLatin1Char('/') + user);
    const QString path = DuaManager::storePath(user);
    const QByteArray compact = QJsonDocument(generateShelf()).toJson(QJsonDocument::Compact);
    if (!ApplicationSettings::writeDataFile(path, compact)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("store: %d products, %.1f KB JSON, %.1f KB on disk\n", productCount, compact.size() / 1024.0,
                QFile(path).size() / 1024.0);

    QVector<double> parse, load, build;
    QVector<QVector<double>> resorts(6);
    const int roles[] = {DuaModel::TitelRole, DuaModel::ClicksRole, DuaModel::TimestampRole,
                         DuaModel::LastClickedRole, DuaModel::FavoriteRole, DuaModel::DuaStatusRole};
    const char *roleNames[] = {"TitelRole", "ClicksRole", "TimestampRole", "LastClickedRole", "FavoriteRole", "DuaStatusRole"};
    int shown = 0;

    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromHex(file.readAll()));
            if (document.array().size() != productCount)
                return 2;
        }
        parse.append(ms(timer));

        DuaManager manager(nullptr, nullptr);
        timer.restart();
        manager.getOfflineDuas(path);
        load.append(ms(timer));
        if (manager.duas().size() != productCount)
            return 3;

        timer.restart();
        DuaModel model;
        model.setDataProvider(&manager);
        DuaFilter filter;
        filter.setModel(&model);
        // The proxy maps lazily: asking for its rows makes it filter and sort.
        shown = filter.count();
        build.append(ms(timer));

        for (int r = 0; r < 6; ++r) {
            timer.restart();
            filter.setSortRole(roles[r]);
            if (filter.count() != shown || !filter.first())
                return 4;
            resorts[r].append(ms(timer));
            if (round == 0 && roles[r] == DuaModel::TitelRole)
                std::printf("title order: first \"%s\", last \"%s\"\n", qPrintable(filter.first()->titel()),
                            qPrintable(filter.last()->titel()));
        }
        filter.setSortRole(0);
    }

    const double parseMs = median(parse);
    const double loadMs = median(load);
    std::printf("median of %d rounds\n", rounds);
    std::printf("  bare parse (QJsonDocument)     %8.2f ms\n", parseMs);
    std::printf("  load into the manager          %8.2f ms   (%.2f x the bare parse; goal < 5)\n", loadMs, loadMs / parseMs);
    std::printf("  model and filter (%d shown)   %8.2f ms\n", shown, median(build));
    for (int r = 0; r < 6; ++r)
        std::printf("  re-sort by %-18s  %8.2f ms   (goal < 50)\n", roleNames[r], median(resorts[r]));
    QDir(DuaData::dataLocation()).removeRecursively();
    return 0;
}
