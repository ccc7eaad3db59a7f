/*
 * Derives the hidden entries beside each product folder, reads and writes the move record, keeps
 * exclusive claims on products, and repairs the root at start. Every hidden name starts with "."
 * and the product name, so productOf and stagingProductOf read the product back from a listing.
 * repair makes three passes: unfinished moves, then leftovers, then statuses without a folder, and
 * writes the status table only when something changed.
 */
#include "productfolders.h"

#include "applicationsettings.h"
#include "downloadstatusfile.h"
#include "installlogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace VelmoApp {

namespace {

const QString moveSuffix = QStringLiteral(".moving");
const QString mediaSuffix = QStringLiteral(".media");
const QString previousSuffix = QStringLiteral(".previous");
// QTemporaryDir replaces the six X with random characters.
constexpr int stagingTail = 7; // "-XXXXXX"

// The product a dot entry belongs to, by its form; empty for anything else.
QString productOf(const QString &name, const QString &suffix)
{
    // Example: ".news.moving" gives "news"; "..moving" is refused, since one character must lie
    // between the dot and the suffix.
    if (!name.startsWith(QLatin1Char('.')) || name.size() <= suffix.size() + 1 || !name.endsWith(suffix))
        return QString();
    return name.mid(1, name.size() - 1 - suffix.size());
}

QString stagingProductOf(const QString &name)
{
    // Only the dash seven from the end is checked: ".news-aB3xYz" gives "news".
    if (!name.startsWith(QLatin1Char('.')) || name.size() <= stagingTail + 1
        || name.at(name.size() - stagingTail) != QLatin1Char('-'))
        return QString();
    return name.mid(1, name.size() - 1 - stagingTail);
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    // Nothing there counts as removed; a dangling link does not exist yet is still a link, so it
    // is removed.
    if (!info.exists() && !info.isSymLink())
        return true;
    return info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
}

} // namespace

ProductFolders *ProductFolders::instance()
{
    static ProductFolders *folders = new ProductFolders;
    return folders;
}

QString ProductFolders::root()
{
    QString path = ApplicationSettings::duaPath(QString());
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Example: "/r/news" gives "/r/.news-XXXXXX", in the same parent, so the final rename stays on one
// volume.
QString ProductFolders::stagingTemplate(const QString &productFolder)
{
    const QFileInfo target(productFolder);
    return QStringLiteral("%1/.%2-XXXXXX").arg(target.absolutePath(), target.fileName());
}

QString ProductFolders::moveRecord(const QString &productFolder)
{
    const QFileInfo target(productFolder);
    return QStringLiteral("%1/.%2%3").arg(target.absolutePath(), target.fileName(), moveSuffix);
}

QString ProductFolders::mediaRecord(const QString &productFolder)
{
    const QFileInfo target(productFolder);
    return QStringLiteral("%1/.%2%3").arg(target.absolutePath(), target.fileName(), mediaSuffix);
}

QString ProductFolders::previousFolder(const QString &productFolder)
{
    const QFileInfo target(productFolder);
    return QStringLiteral("%1/.%2%3").arg(target.absolutePath(), target.fileName(), previousSuffix);
}

namespace {

// Truncates earlier content; true only when every byte was written, flushed and closed without an
// error.
bool writeSmallFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(content) == content.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace

bool ProductFolders::writeRecord(const QString &path)
{
    return writeSmallFile(path, "1\n");
}

bool ProductFolders::writeMoveRecord(const QString &productFolder, const Move &move)
{
    // Example: previous true and status 2 are written as {"previous":true,"status":2} plus a
    // newline.
    const QJsonObject json{{QStringLiteral("previous"), move.previous}, {QStringLiteral("status"), move.status}};
    return writeSmallFile(moveRecord(productFolder), QJsonDocument(json).toJson(QJsonDocument::Compact) + '\n');
}

ProductFolders::Move ProductFolders::readMoveRecord(const QString &productFolder)
{
    Move move;
    QFile file(moveRecord(productFolder));
    // A missing record, or one without a boolean previous and a numeric status, returns the move
    // with valid unset.
    if (!file.open(QIODevice::ReadOnly))
        return move;
    // Only the first 4096 bytes are read; a longer record fails to parse and counts as invalid.
    const QJsonObject json = QJsonDocument::fromJson(file.read(4096)).object();
    const QJsonValue previous = json.value(QStringLiteral("previous"));
    const QJsonValue status = json.value(QStringLiteral("status"));
    if (!previous.isBool() || !status.isDouble())
        return move;
    move.valid = true;
    move.previous = previous.toBool();
    // A recorded 7 reads as 2, and -1 as 0.
    move.status = qBound(0, status.toInt(), 2);
    return move;
}

// Exclusive, unlike the counted claims of PackageCache: a second claim of the same id fails until
// it is released.
bool ProductFolders::claim(const QString &dienstId)
{
    ProductFolders *folders = instance();
    if (folders->m_claims.contains(dienstId))
        return false;
    folders->m_claims.insert(dienstId);
    return true;
}

void ProductFolders::release(const QString &dienstId)
{
    ProductFolders *folders = instance();
    if (folders->m_claims.remove(dienstId))
        emit folders->released(dienstId);
}

bool ProductFolders::isClaimed(const QString &dienstId)
{
    return instance()->m_claims.contains(dienstId);
}

QStringList ProductFolders::repair(const QString &statusFile)
{
    const QDir dir(root());
    QStringList repaired;
    DownloadStatusFile::Table table = DownloadStatusFile::read(statusFile);
    // A lambda, so each pass lists the root afresh and the second pass sees what the first
    // removed.
    const auto entries = [&dir] {
        return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };

    // A move that never ended. The version set aside comes back as it was, with its
    // status; a first install (or a record that does not say) goes.
    for (const QString &name : entries()) {
        const QString id = productOf(name, moveSuffix);
        if (id.isEmpty() || isClaimed(id))
            continue;
        const QString folder = dir.filePath(id);
        const QString previous = previousFolder(folder);
        const Move move = readMoveRecord(folder);
        // Listed even when the repair below fails, so the third pass keeps the status set here.
        repaired.append(id);
        if (move.valid && move.previous) {
            // Without the folder set aside, the move had not begun: the folder is the
            // installed version as it was.
            if (QFileInfo(previous).isDir()) {
                qCWarning(lcInstall) << "ProductFolders found an unfinished update of" << folder
                                     << "- putting the version before it back";
                // Whatever the move left in the folder goes before the set-aside version is
                // renamed back into its place.
                if (!removePath(folder) || !QDir().rename(previous, folder)) {
                    qCWarning(lcInstall) << "ProductFolders could not put back" << previous;
                    table.insert(id, 0);
                    continue; // the record stays: the next start tries again
                }
            }
            // The recorded status returns only when a folder is there; with neither folder on disk
            // it is 0.
            table.insert(id, QFileInfo(folder).isDir() ? move.status : 0);
        } else {
            // A first install, or a record that could not be read: what reached the folder is
            // removed with its media record.
            qCWarning(lcInstall) << "ProductFolders found an unfinished move into" << folder << "- removing it";
            table.insert(id, 0);
            if (!removePath(folder)) {
                qCWarning(lcInstall) << "ProductFolders could not remove" << folder;
                continue; // the record stays: the next start tries again
            }
            removePath(mediaRecord(folder));
        }
        QFile::remove(dir.filePath(name));
    }

    // Left by jobs that did not end: staging folders, folders on their way out, records
    // of products that are not there.
    for (const QString &name : entries()) {
        if (!productOf(name, moveSuffix).isEmpty())
            continue; // claimed, or could not be repaired
        // Tried as a media record, then as a folder set aside, then as a staging folder;
        // ".news.previous" gives "news" with previous true.
        QString id = productOf(name, mediaSuffix);
        const bool media = !id.isEmpty();
        if (!media)
            id = productOf(name, previousSuffix);
        const bool previous = !media && !id.isEmpty();
        if (id.isEmpty())
            id = stagingProductOf(name);
        // A claimed product keeps its staging folder and other entries for the job that holds it.
        if (id.isEmpty() || isClaimed(id))
            continue;
        if (media && QFileInfo(dir.filePath(id)).isDir())
            continue;
        // A version set aside for a move that could not be repaired: the next start.
        if (previous && QFileInfo::exists(moveRecord(dir.filePath(id))))
            continue;
        qCInfo(lcInstall) << "ProductFolders removes the left-over" << dir.filePath(name);
        if (!removePath(dir.filePath(name)))
            qCWarning(lcInstall) << "ProductFolders could not remove" << dir.filePath(name);
    }

    // A status that names content which is not on disk.
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.value() == 0 || isClaimed(it.key()) || repaired.contains(it.key()))
            continue;
        const QString folder = dir.filePath(it.key());
        if (QFileInfo(folder).isDir())
            continue;
        qCWarning(lcInstall) << "ProductFolders finds no content for installed product" << it.key();
        // Marked as not installed and listed, so the table is written below.
        it.value() = 0;
        repaired.append(it.key());
    }
    // Returns the ids whose folders or status were changed.
    if (!repaired.isEmpty() && !DownloadStatusFile::write(statusFile, table))
        qCWarning(lcInstall) << "ProductFolders could not write" << statusFile;
    return repaired;
}

} // namespace VelmoApp
