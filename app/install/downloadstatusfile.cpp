/*
 * Reads and writes a JSON table of install status per product id. saveEntry() reads the whole
 * file, sets one key and writes all of it back.
 */
#include "downloadstatusfile.h"

#include "applicationsettings.h"

#include <QJsonArray>
#include <QJsonObject>

namespace VelmoApp {

DownloadStatusFile::Table DownloadStatusFile::read(const QString &path)
{
    Table table;
    const QJsonArray data = ApplicationSettings::readJsonObjectFile(path).value(QLatin1String("data")).toArray();
    for (const QJsonValue &value : data) {
        const QJsonObject entry = value.toObject();
        const QJsonValue id = entry.value(QLatin1String("dienstId"));
        // A numeric id becomes its integer text, so 42 and "42" give one key; entries without an
        // id are skipped.
        const QString dienstId = id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toString();
        if (dienstId.isEmpty())
            continue;
        // A missing status reads as 0.
        table.insert(dienstId, entry.value(QLatin1String("downloadStatus")).toInt());
    }
    return table;
}

bool DownloadStatusFile::write(const QString &path, const Table &table)
{
    QJsonArray data;
    // Written in the hash's own order, which need not match the file's earlier order.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        data.append(QJsonObject{{QStringLiteral("dienstId"), it.key()}, {QStringLiteral("downloadStatus"), it.value()}});
    return ApplicationSettings::writeJsonFile(path, QJsonObject{{QStringLiteral("data"), data}});
}

bool DownloadStatusFile::saveEntry(const QString &path, const QString &dienstId, int status)
{
    Table table = read(path);
    table.insert(dienstId, status);
    return write(path, table);
}

} // namespace VelmoApp
