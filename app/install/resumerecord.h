#pragma once

#include <QByteArray>
#include <QString>

namespace VelmoApp {

struct AdditionalInfo;

// What a partial package archive needs to be continued, kept beside it as
// "<archive>.record" (PackageCache): the address it came from (without its query, which
// holds the signature), the validator of the server's answer, the whole size and the
// package it is, in which version. Written when an answer starts the archive, before its first byte.
struct ResumeRecord
{
    QString address;
    QByteArray etag;         // strong only: a weak one cannot ask for a range
    QByteArray lastModified; // the answer's date, as sent
    qint64 size = -1;        // the whole archive; -1: not announced
    QString package;
    QString modified;        // the package's date of change: which version it is

    // A validator to continue with; without one a partial archive cannot be trusted.
    bool canContinue() const { return !etag.isEmpty() || !lastModified.isEmpty(); }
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
