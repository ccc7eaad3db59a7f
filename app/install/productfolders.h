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
//   .<id>.moving   written before the new content moves into place, removed once the
//                  status file says what was installed. It says whether an installed
//                  version was set aside for the move, and that version's status: a
//                  start that finds it puts that version back (or, for a first install,
//                  removes the folder); the status file gets the status it had
//   .<id>.previous the installed version, set aside while the new one moves in; goes
//                  once the status file names the new one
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
    static QString previousFolder(const QString &productFolder);
    // Creates a small record file; false when it could not be written.
    static bool writeRecord(const QString &path);

    // What a move record says. A record without this content (written by an earlier
    // version of the program) reads as not valid: the folder is then a mix.
    struct Move
    {
        bool valid = false;
        bool previous = false; // an installed version was set aside
        int status = 0;        // that version's status
    };
    static bool writeMoveRecord(const QString &productFolder, const Move &move);
    static Move readMoveRecord(const QString &productFolder);

    // False when another job holds the folder; wait for released() then.
    static bool claim(const QString &dienstId);
    static void release(const QString &dienstId);
    static bool isClaimed(const QString &dienstId);

    // At start: a product with a move record gets back the version set aside for the
    // move, with its status, or (a first install, or a record that says nothing) loses its
    // folder and gets the status NoPackage in the status file; so does a product whose
    // status names content that is not there. Staging folders, half-removed folders,
    // versions set aside and records that no job holds go. Returns the products whose
    // status was set back.
    static QStringList repair(const QString &statusFile);

signals:
    void released(const QString &dienstId);

private:
    ProductFolders() = default;
    QSet<QString> m_claims;
};

} // namespace VelmoApp
