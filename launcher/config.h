#pragma once

#include "platform/IniFile.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

// Rectangle with the edges of the original class library (Right and Bottom exclusive).
struct TRect
{
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;
    qint32 Width() const { return Right - Left; }
    qint32 Height() const { return Bottom - Top; }
    bool operator==(const TRect &o) const
    {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
};

// Colour reference: red + green * 256 + blue * 65536.
using TColor = quint32;

// "Left, Top, Width, Height" -> rectangle with Right = Left + Width, Bottom = Top + Height.
// Exactly four items or the rectangle is all zeros; an item that is no integer counts 0.
TRect StrToRect(const QString &s);
// "#RRGGBB" or "RRGGBB" -> colour reference; anything malformed is black (0).
TColor HexToColor(const QString &s);

class THotspotConfig
{
public:
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    QString Command;
    QString VersionCheckURL;
};

class TPreloadConfig
{
public:
    QStringList FileList;
    QString Image;
    TColor ProgressColor = 0xFFFFFF;
    TRect ProgressRect;
};

class TStarterConfig
{
public:
    explicit TStarterConfig(const QString &fileName);

    int HotspotCount() const { return FHotspots.size(); }
    const THotspotConfig *getHotSpot(int num) const;
    const THotspotConfig *Hotspots(int num) const { return getHotSpot(num); }
    // None when num is not below the number of preload records.
    const TPreloadConfig *getPreloadConfig(int num) const;
    const TPreloadConfig *PreloadConfig(int num) const { return getPreloadConfig(num); }
    int PreloadCount() const { return FPreloads.size(); }

    QString Title() const;
    QString Image() const;
    QString Command() const;
    QString VersionCheckURL() const;
    QString UpdaterCommand() const;
    bool CloseAfterRun() const;

    QString UpdateTitle() const;
    QString UpdateBackground() const;
    QString UpdateDownloadButton() const;
    QString UpdateStartButton() const;
    qint32 UpdateConnectionTimeout() const;
    // Milliseconds for the whole version document (key "DownloadTimeout").
    qint32 UpdateDownloadTimeout() const;

private:
    void ReadHotspots();
    void ReadPreloadConfigs();
    void ReadPreloadSection(const QString &section);

    TMemIniFile FIni;
    std::vector<std::unique_ptr<THotspotConfig>> FHotspotStore;
    QVector<THotspotConfig *> FHotspots;
    std::vector<std::unique_ptr<TPreloadConfig>> FPreloadStore;
    QVector<TPreloadConfig *> FPreloads;
};
