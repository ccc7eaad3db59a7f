/*
 * Reads the launcher's INI file into hotspot and preload records once, at construction. It keeps
 * ownership in the store vectors and hands out raw pointers by index. Plain settings from
 * [Starter] and [Update] are read again from the in-memory INI on each call. Hotspot and preload
 * records are matched by position: main uses the hotspot's index to look up the preload record.
 */
#include "config.h"

#include "HTTPClient.h"
#include "platform/DelimitedText.h"

namespace {
const QString kStarter = QStringLiteral("Starter");
const QString kUpdate = QStringLiteral("Update");

int HexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}
} // namespace

// For example, "10,20,30,40" gives Left 10, Top 20, Right 40 and Bottom 60.
TRect StrToRect(const QString &s)
{
    const QStringList items = SplitDelimitedText(s, QLatin1Char(','));
    TRect r;
    if (items.size() != 4)
        return r;
    const qint32 left = StrToIntDef(items.at(0), 0);
    const qint32 top = StrToIntDef(items.at(1), 0);
    const qint32 width = StrToIntDef(items.at(2), 0);
    const qint32 height = StrToIntDef(items.at(3), 0);
    r.Left = left;
    r.Top = top;
    r.Right = left + width;
    r.Bottom = top + height;
    return r;
}

// The pairs are read as red, green and blue and shifted to bits 0, 8 and 16. For example,
// "#FF8000" gives 0x0080FF. Characters after the sixth are ignored, and fewer than six give black.
TColor HexToColor(const QString &s)
{
    const QString hex = s.startsWith(QLatin1Char('#')) ? s.mid(1) : s;
    TColor color = 0;
    for (int group = 0; group < 3; ++group) {
        if (hex.size() < group * 2 + 2)
            return 0;
        const int hi = HexDigit(hex.at(group * 2));
        const int lo = HexDigit(hex.at(group * 2 + 1));
        if (hi < 0 || lo < 0)
            return 0;
        color |= TColor(hi * 16 + lo) << (8 * group);
    }
    return color;
}

TStarterConfig::TStarterConfig(const QString &fileName)
    : FIni(fileName)
{
    ReadHotspots();
    ReadPreloadConfigs();
}

void TStarterConfig::ReadHotspots()
{
    // Numbering starts at Hotspot1 and stops at the first missing section, so with Hotspot1,
    // Hotspot2 and Hotspot4 only two are read.
    for (int i = 1;; ++i) {
        const QString section = QStringLiteral("Hotspot%1").arg(i);
        if (!FIni.SectionExists(section))
            break;
        auto hs = std::make_unique<THotspotConfig>();
        hs->Command = FIni.ReadString(section, QStringLiteral("Command"), QString());
        hs->VersionCheckURL = FIni.ReadString(section, QStringLiteral("VersionCheckURL"), QString());
        const TRect r = StrToRect(FIni.ReadString(section, QStringLiteral("Bounds"), QString()));
        hs->Left = r.Left;
        hs->Top = r.Top;
        hs->Width = r.Width();
        hs->Height = r.Height();
        // The raw pointer stays valid after the move, because the move only transfers ownership of
        // the same heap object into FHotspotStore.
        FHotspots.append(hs.get());
        FHotspotStore.push_back(std::move(hs));
    }
}

void TStarterConfig::ReadPreloadConfigs()
{
    // An unnumbered [Preload] section comes first and so takes index 0. When it exists, [Preload1]
    // becomes index 1 and pairs with the second hotspot.
    if (FIni.SectionExists(QStringLiteral("Preload")))
        ReadPreloadSection(QStringLiteral("Preload"));
    for (int i = 1;; ++i) {
        const QString section = QStringLiteral("Preload%1").arg(i);
        if (!FIni.SectionExists(section))
            break;
        ReadPreloadSection(section);
    }
}

void TStarterConfig::ReadPreloadSection(const QString &section)
{
    auto pc = std::make_unique<TPreloadConfig>();
    pc->Image = FIni.ReadString(section, QStringLiteral("Image"), QString());
    // A missing key falls back to "#FFFFFF", that is white, and a missing bounds key gives an
    // empty rectangle.
    pc->ProgressColor = HexToColor(FIni.ReadString(section, QStringLiteral("ProgressColor"), QStringLiteral("#FFFFFF")));
    pc->ProgressRect = StrToRect(FIni.ReadString(section, QStringLiteral("ProgressBounds"), QStringLiteral("0,0,0,0")));
    for (int i = 1;; ++i) {
        const QString file = FIni.ReadString(section, QStringLiteral("File%1").arg(i), QString());
        // Files are read as File1, File2 and so on up to the first empty or missing value. A
        // section without File1 yields a record with an empty list, which main treats as "no
        // preload".
        if (file.isEmpty())
            break;
        pc->FileList.append(file);
    }
    FPreloads.append(pc.get());
    FPreloadStore.push_back(std::move(pc));
}

const THotspotConfig *TStarterConfig::getHotSpot(int num) const
{
    // QVector::value returns nullptr for any index out of range, including a negative one.
    return FHotspots.value(num, nullptr);
}

const TPreloadConfig *TStarterConfig::getPreloadConfig(int num) const
{
    return FPreloads.value(num, nullptr);
}

QString TStarterConfig::Title() const { return FIni.ReadString(kStarter, QStringLiteral("Title"), QString()); }
QString TStarterConfig::Image() const { return FIni.ReadString(kStarter, QStringLiteral("Image"), QString()); }
QString TStarterConfig::Command() const { return FIni.ReadString(kStarter, QStringLiteral("Command"), QString()); }
QString TStarterConfig::VersionCheckURL() const { return FIni.ReadString(kStarter, QStringLiteral("VersionCheckURL"), QString()); }
QString TStarterConfig::UpdaterCommand() const { return FIni.ReadString(kStarter, QStringLiteral("UpdateCommand"), QString()); }
bool TStarterConfig::CloseAfterRun() const { return FIni.ReadBool(kStarter, QStringLiteral("CloseAfterRun"), false); }

QString TStarterConfig::UpdateTitle() const { return FIni.ReadString(kUpdate, QStringLiteral("Title"), QStringLiteral("Update")); }
QString TStarterConfig::UpdateBackground() const { return FIni.ReadString(kUpdate, QStringLiteral("background"), QString()); }
QString TStarterConfig::UpdateDownloadButton() const
{
    return FIni.ReadString(kUpdate, QStringLiteral("DownloadButton"), QStringLiteral("Jetzt herunterladen"));
}
QString TStarterConfig::UpdateStartButton() const
{
    return FIni.ReadString(kUpdate, QStringLiteral("StartButton"), QStringLiteral("Bestehende Version starten"));
}
qint32 TStarterConfig::UpdateConnectionTimeout() const
{
    // 0 is returned when the key is absent.
    return FIni.ReadInteger(kUpdate, QStringLiteral("ConnectionTimeout"), 0);
}
qint32 TStarterConfig::UpdateDownloadTimeout() const
{
    // There is always a limit: 0 or less gives the client's default.
    const qint32 ms = FIni.ReadInteger(kUpdate, QStringLiteral("DownloadTimeout"), THTTPClient::DefaultDocumentTimeout);
    return ms > 0 ? ms : THTTPClient::DefaultDocumentTimeout;
}
