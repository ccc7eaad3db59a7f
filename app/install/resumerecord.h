#pragma once

#include <QByteArray>
#include <QString>

namespace VelmoApp {

struct AdditionalInfo;

// What a partial package archive needs to be continued, kept beside it as
// "<archive>.record" (PackageCache): the address it came from (without its query, which
// holds the signature), the validator of the server's answer, the whole size and the
// package it is, in which version. Written when an answer starts the archive, before its first byte.
//
// Once the archive is whole the record says so ("complete"): the archive then waits for
// its unpacking, which may be stopped (the program ends, the disk is full) and tried
// again without downloading anything.
struct ResumeRecord
{
    QString address;
    QByteArray etag;         // strong only: a weak one cannot ask for a range
    QByteArray lastModified; // the answer's date, as sent
    qint64 size = -1;        // the whole archive; -1: not announced
    QString package;
    QString modified;        // the package's date of change: which version it is
    bool complete = false;   // the archive is whole: `size` bytes, nothing to ask for

    // A validator to continue with; without one a partial archive cannot be trusted.
    // A complete archive needs none.
    bool canContinue() const { return complete || !etag.isEmpty() || !lastModified.isEmpty(); }
    // Whether an archive of `bytes` is whole by this record.
    bool isWhole(qint64 bytes) const { return size > 0 && bytes == size; }
    // What "If-Range" carries: the ETag, or else the date.
    QByteArray validator() const { return etag.isEmpty() ? lastModified : etag; }
    // The share of the archive that `bytes` are, in percent (0 without a size).
    int percentOf(qint64 bytes) const;

    // An empty record (canContinue() false) when there is none or it is unreadable.
    static ResumeRecord read(const QString &archivePath);
    bool write(const QString &archivePath) const;
    static void remove(const QString &archivePath);
    static bool exists(const QString &archivePath);
};

// How a record names the version of a package: its date of change.
QString modifiedKey(const AdditionalInfo &package);

} // namespace VelmoApp
