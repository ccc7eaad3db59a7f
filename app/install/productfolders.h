#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace VelmoApp {

// What installing keeps beside the product folders ("<data>/duas/<dienstId>") while it
// works, and the repair at start of what a crash left there:
//
//   .<id>-XXXXXX   a staging folder of an extraction, or a product folder on its way
//                  out (removal); never owned after the job that made it
//   .<id>.moving   written before the first file moves from staging into the product
//                  folder, removed once the status file says what was installed; found
//                  at start, the folder is a mix of versions and goes
//   .<id>.media    a media package was unpacked while no base was installed
//
// A job of this process claims the product folder while it runs; the repair and other
// jobs leave a claimed folder alone. Claims are made and released on the main thread.
class ProductFolders : public QObject
{
    Q_OBJECT
public:
    static ProductFolders *instance();

    static QString root();
    static QString stagingTemplate(const QString &productFolder);
    static QString moveRecord(const QString &productFolder);
    static QString mediaRecord(const QString &productFolder);
    // Creates a small record file; false when it could not be written.
    static bool writeRecord(const QString &path);

    // False when another job holds the folder; wait for released() then.
    static bool claim(const QString &dienstId);
    static void release(const QString &dienstId);
    static bool isClaimed(const QString &dienstId);

    // At start: a product with a move record loses its folder and gets the status
    // NoPackage in the status file; so does a product whose status names content that is
    // not there. Staging folders, half-removed folders and records that no job holds go.
    // Returns the products whose status was set back.
    static QStringList repair(const QString &statusFile);

signals:
    void released(const QString &dienstId);

private:
    ProductFolders() = default;
    QSet<QString> m_claims;
};

} // namespace VelmoApp
