// A shelf of 1,000 products: how long the stored shelf takes to load into the product
// manager, compared with parsing the same file with QJsonDocument alone, then building
// the list model and the filter, and re-sorting by each sort role; and the products'
// user files saved at the end of a server pass, when every file is written (as every
// pass did before) and when none changed.
#include "applicationsettings.h"
#include "errorhandler.h"
#include "products/dua.h"
#include "products/duadata.h"
#include "products/duamanager.h"
#include "products/duamodel.h"
#include "benchshelf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

using namespace VelmoApp;

namespace {

const int productCount = BenchShelf::productCount;
const int rounds = 7;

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
    const QByteArray compact = QJsonDocument(BenchShelf::generateShelf()).toJson(QJsonDocument::Compact);
    if (!ApplicationSettings::writeDataFile(path, compact)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("store: %d products, %.1f KB JSON, %.1f KB on disk\n", productCount, compact.size() / 1024.0,
                QFile(path).size() / 1024.0);

    QVector<double> parse, load, build, writeAll, writeNone;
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

        // The user files, as the save at the end of a server pass writes them.
        const QString userFolder = DuaData::dataLocation() + QLatin1Char('/') + user;
        for (const QString &name : QDir(userFolder).entryList({QStringLiteral("*.dat")}, QDir::Files)) {
            if (name != QFileInfo(path).fileName())
                QFile::remove(userFolder + QLatin1Char('/') + name);
        }
        for (DuaData *dua : manager.duas())
            dua->setUser(user, QString());
        timer.restart();
        for (DuaData *dua : manager.duas())
            dua->saveUserInfo();
        writeAll.append(ms(timer));
        timer.restart();
        for (DuaData *dua : manager.duas())
            dua->saveUserInfo();
        writeNone.append(ms(timer));
    }

    const double parseMs = median(parse);
    const double loadMs = median(load);
    std::printf("median of %d rounds\n", rounds);
    std::printf("  bare parse (QJsonDocument)     %8.2f ms\n", parseMs);
    std::printf("  load into the manager          %8.2f ms   (%.2f x the bare parse; goal < 5)\n", loadMs, loadMs / parseMs);
    std::printf("  model and filter (%d shown)   %8.2f ms\n", shown, median(build));
    for (int r = 0; r < 6; ++r)
        std::printf("  re-sort by %-18s  %8.2f ms   (goal < 50)\n", roleNames[r], median(resorts[r]));
    std::printf("  user files saved, all written  %8.2f ms\n", median(writeAll));
    std::printf("  user files saved, none changed %8.2f ms   (%.3f x all written)\n", median(writeNone),
                median(writeNone) / median(writeAll));
    QDir(DuaData::dataLocation()).removeRecursively();
    return 0;
}
