#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

namespace VelmoApp {

// One downloadable package of a product. Owned by its DuaServiceInfo; other objects
// keep pointers to it, so a refresh updates it in place instead of replacing it.
struct AdditionalInfo
{
    QUrl url; // fetched fresh before each download, never stored
    QString aid;
    QString prerequestAid;
    QString description;
    QString entryPoint;
    QString title;
    QString updateType;
    QString version;
    QString diskVersion;
    QString hash;
    QString type;
    QString kind; // "base" for the base package
    QString requiredRuntime;
    QString id; // the service id, the same for every package of a product
    QDateTime modified;
    QDateTime previouslyModified;
    QDateTime lastChange;
    qint64 size = 0;
    qint64 sizeUncompressed = 0;

    // Runtime only.
    bool downloading = false;
    bool extracting = false;
    // A partial archive waits to be continued (paused, broken off, or found at start).
    bool paused = false;
    // Downloading, and no bytes have come for a while.
    bool stalled = false;
    int downloadProgress = 0; // percent
};

} // namespace VelmoApp
