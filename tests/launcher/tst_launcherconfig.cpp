/*
 * Tests TStarterConfig, the reader of the launcher's INI file, together with its two parsing
 * helpers StrToRect and HexToColor. Each test writes raw bytes into a temporary folder, builds a
 * TStarterConfig from that path and compares its accessors with the expected values. The cases
 * cover encoding detection by byte-order mark, section and key syntax, integer and boolean values,
 * defaults, and the numbered Hotspot and Preload section lists. The file has no shared state; each
 * test owns its QTemporaryDir, and the folder is removed when the test returns.
 */
#include "config.h"

#include <QTemporaryDir>
#include <QtTest>

// Registers TRect with the meta-type system so that strToRect_data can use it as a QTest column
// type.
Q_DECLARE_METATYPE(TRect)

namespace {
// Returns an empty path if the file cannot be created, so the config is then read from a file that
// does not exist. The QFile closes when the function returns, which flushes the bytes before the
// caller reads them. The name parameter lets one folder hold a second INI file.
QString writeIni(const QTemporaryDir &dir, const QByteArray &bytes, const QString &name = QStringLiteral("Start.ini"))
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(bytes);
    return path;
}

// Prepends the byte-order mark for the chosen order, then writes each UTF-16 code unit as two
// bytes. For example, "ü" (U+00FC) becomes FC 00 little-endian or 00 FC big-endian.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray out(littleEndian ? "\xFF\xFE" : "\xFE\xFF");
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (littleEndian) {
            out.append(char(u & 0xFF));
            out.append(char(u >> 8));
        } else {
            out.append(char(u >> 8));
            out.append(char(u & 0xFF));
        }
    }
    return out;
}
} // namespace

class TestLauncherConfig : public QObject
{
    Q_OBJECT

private slots:
    void encoding_data();
    void encoding();
    void iniSyntax();
    void integers_data();
    void integers();
    void booleans_data();
    void booleans();
    void strToRect_data();
    void strToRect();
    void hexToColor_data();
    void hexToColor();
    void defaults();
    void hotspotList();
    void preloadList();
    void missingFile();
};

void TestLauncherConfig::encoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("title");

    const QString text = QStringLiteral("[Starter]\r\nTitle=Grüße €\r\n");
    QTest::newRow("utf-8 with mark") << (QByteArray("\xEF\xBB\xBF") + text.toUtf8()) << QStringLiteral("Grüße €");
    QTest::newRow("utf-16 le") << utf16(text, true) << QStringLiteral("Grüße €");
    QTest::newRow("utf-16 be") << utf16(text, false) << QStringLiteral("Grüße €");
    // Without a mark the bytes are Windows-1252: 0xFC is ü, 0xDF is ß, 0x80 is the euro sign.
    QTest::newRow("ansi") << QByteArray("[Starter]\r\nTitle=Gr\xFC\xDF" "e \x80\r\n") << QStringLiteral("Grüße €");
    // UTF-8 without a mark is not guessed: it is read as ANSI bytes.
    QTest::newRow("utf-8 without mark") << QByteArray("[Starter]\nTitle=\xC3\xBC\n") << QStringLiteral("Ã¼");
}

void TestLauncherConfig::encoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    QTemporaryDir dir;
    TStarterConfig config(writeIni(dir, bytes));
    QCOMPARE(config.Title(), title);
}

// Section headers are matched without regard to case or surrounding blanks, and so are keys. Lines
// starting with ";" are skipped, and for a repeated key the first value is the one kept.
void TestLauncherConfig::iniSyntax()
{
    QTemporaryDir dir;
    const QByteArray ini =
        "[autorun]\n"
        "open=Start.exe\n"
        "  [ starter ]  \n"
        "; Title=commented out\n"
        "   TITLE   =   Mein Start   \n"
        "Image=\n"
        "Command = a = b\n"
        "Title=second one loses\n"
        "[UPDATE]\n"
        "downloadbutton=Laden\n"
        "StartButton=\n";
    TStarterConfig config(writeIni(dir, ini));
    QCOMPARE(config.Title(), QStringLiteral("Mein Start"));
    // Present but empty is the empty string, not the default.
    QCOMPARE(config.Image(), QString());
    QCOMPARE(config.UpdateStartButton(), QString());
    // Only the first "=" separates name and value.
    QCOMPARE(config.Command(), QStringLiteral("a = b"));
    QCOMPARE(config.UpdateDownloadButton(), QStringLiteral("Laden"));
    // UpdateTitle is absent from [UPDATE], so its default applies even though that section exists.
    QCOMPARE(config.UpdateTitle(), QStringLiteral("Update"));
}

void TestLauncherConfig::integers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    const int def = 0;  // the default of ConnectionTimeout
    QTest::newRow("decimal") << "3000" << 3000;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("dollar hex") << "$1F" << 31;
    QTest::newRow("0x hex") << "0x1f" << 31;
    QTest::newRow("0X hex") << "0X10" << 16;
    // Eight hex digits fill the whole 32-bit pattern and are read as the signed int -1. Nine
    // digits, as in the next row, no longer fit and fall back to the default.
    QTest::newRow("hex fills 32 bits") << "$FFFFFFFF" << -1;
    QTest::newRow("hex too long") << "$100000000" << def;
    QTest::newRow("max") << "2147483647" << 2147483647;
    // The minimum is spelled as -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int.
    QTest::newRow("min") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("overflow") << "2147483648" << def;
    QTest::newRow("trailing text") << "12ms" << def;
    QTest::newRow("text") << "lang" << def;
    QTest::newRow("empty") << "" << def;
    QTest::newRow("fraction") << "1.5" << def;
    QTest::newRow("exponent") << "1e3" << def;
    QTest::newRow("bare dollar") << "$" << def;
    QTest::newRow("bare 0x") << "0x" << def;
    QTest::newRow("hex without prefix") << "FF" << def;
    QTest::newRow("inner blank") << "1 000" << def;
}

void TestLauncherConfig::integers()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    QTemporaryDir dir;
    // Both keys get the same text, so each row also checks DownloadTimeout and its different
    // fallback.
    TStarterConfig config(writeIni(dir, "[Update]\nConnectionTimeout=" + value.toUtf8() + "\n"
                                        "DownloadTimeout=" + value.toUtf8() + "\n"));
    QCOMPARE(config.UpdateConnectionTimeout(), expected);
    // The whole document always has a limit: what is no positive number gives 30 s.
    QCOMPARE(config.UpdateDownloadTimeout(), expected > 0 ? expected : 30000);
}

void TestLauncherConfig::booleans_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("expected");
    // A boolean is read as an integer, and any non-zero value is true. Text that is not a number
    // takes the default, false.
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("-1") << "-1" << true;
    QTest::newRow("hex 0") << "$0" << false;
    QTest::newRow("hex 1") << "0x1" << true;
    QTest::newRow("true is no number") << "true" << false;
    QTest::newRow("yes is no number") << "yes" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLauncherConfig::booleans()
{
    QFETCH(QString, value);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    TStarterConfig config(writeIni(dir, "[Starter]\nCloseAfterRun=" + value.toUtf8() + "\n"));
    QCOMPARE(config.CloseAfterRun(), expected);
}

void TestLauncherConfig::strToRect_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TRect>("rect");
    // Turns left, top, width and height into a TRect whose Right and Bottom are sums. For example,
    // 10,20,30,40 gives {10, 20, 40, 60}.
    auto r = [](int l, int t, int w, int h) { return TRect{l, t, l + w, t + h}; };
    QTest::newRow("commas") << "10,20,30,40" << r(10, 20, 30, 40);
    QTest::newRow("commas and blanks") << "10, 20 , 30,  40" << r(10, 20, 30, 40);
    QTest::newRow("blanks only") << "10 20 30 40" << r(10, 20, 30, 40);
    QTest::newRow("hex items") << "$10,0x10,1,1" << r(16, 16, 1, 1);
    QTest::newRow("negative") << "-5,-5,10,10" << r(-5, -5, 10, 10);
    // A single bad item becomes 0 while the others keep their values. A wrong item count instead
    // gives an empty rectangle.
    QTest::newRow("item not a number") << "10,x,30,40" << r(10, 0, 30, 40);
    QTest::newRow("three items") << "10,20,30" << TRect{};
    QTest::newRow("five items") << "10,20,30,40,50" << TRect{};
    QTest::newRow("trailing comma") << "10,20,30,40," << TRect{};
    // Two commas in a row give an empty item, which counts as 0.
    QTest::newRow("empty item") << "10,,30,40" << r(10, 0, 30, 40);
    QTest::newRow("empty") << "" << TRect{};
    QTest::newRow("text") << "oben links" << TRect{};
}

void TestLauncherConfig::strToRect()
{
    QFETCH(QString, text);
    QFETCH(TRect, rect);
    const TRect got = StrToRect(text);
    QCOMPARE(got.Left, rect.Left);
    QCOMPARE(got.Top, rect.Top);
    QCOMPARE(got.Right, rect.Right);
    QCOMPARE(got.Bottom, rect.Bottom);
}

void TestLauncherConfig::hexToColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("color");
    // The first hex pair lands in the lowest byte, so red comes out as 0x0000FF and "#123456" as
    // 0x563412. Any malformed text, including a short form or a sign, yields 0.
    QTest::newRow("red") << "#FF0000" << 0x0000FFu;
    QTest::newRow("green") << "#00FF00" << 0x00FF00u;
    QTest::newRow("blue without #") << "0000FF" << 0xFF0000u;
    QTest::newRow("byte order") << "#123456" << 0x563412u;
    QTest::newRow("lower case") << "#abcdef" << 0xEFCDABu;
    QTest::newRow("white") << "#FFFFFF" << 0xFFFFFFu;
    QTest::newRow("short form") << "#FFF" << 0u;
    QTest::newRow("five digits") << "#12345" << 0u;
    QTest::newRow("not hex") << "#GG0000" << 0u;
    QTest::newRow("bad last group") << "#1234ZZ" << 0u;
    QTest::newRow("double #") << "##123456" << 0u;
    QTest::newRow("sign") << "#+12345" << 0u;
    QTest::newRow("empty") << "" << 0u;
}

void TestLauncherConfig::hexToColor()
{
    QFETCH(QString, text);
    QFETCH(uint, color);
    QCOMPARE(HexToColor(text), TColor(color));
}

void TestLauncherConfig::defaults()
{
    QTemporaryDir dir;
    // A [Preload] section with one file is enough for PreloadConfig(0) to exist, which lets its
    // colour, bounds and image defaults be checked.
    TStarterConfig config(writeIni(dir, "[Starter]\n[Preload]\nFile1=a\n"));
    QCOMPARE(config.Title(), QString());
    QCOMPARE(config.Image(), QString());
    QCOMPARE(config.Command(), QString());
    QCOMPARE(config.VersionCheckURL(), QString());
    QCOMPARE(config.UpdaterCommand(), QString());
    QCOMPARE(config.CloseAfterRun(), false);
    QCOMPARE(config.UpdateTitle(), QStringLiteral("Update"));
    QCOMPARE(config.UpdateBackground(), QString());
    QCOMPARE(config.UpdateDownloadButton(), QStringLiteral("Jetzt herunterladen"));
    QCOMPARE(config.UpdateStartButton(), QStringLiteral("Bestehende Version starten"));
    QCOMPARE(config.UpdateConnectionTimeout(), 0);
    QCOMPARE(config.UpdateDownloadTimeout(), 30000);
    QCOMPARE(config.HotspotCount(), 0);
    QVERIFY(config.PreloadConfig(0));
    QCOMPARE(config.PreloadConfig(0)->ProgressColor, TColor(0xFFFFFF));
    QCOMPARE(config.PreloadConfig(0)->ProgressRect, TRect{});
    QCOMPARE(config.PreloadConfig(0)->Image, QString());
}

void TestLauncherConfig::hotspotList()
{
    QTemporaryDir dir;
    // The lower-case "[hotspot2]" still counts as the second hotspot, because section names ignore
    // case.
    const QByteArray ini =
        "[Starter]\nUpdateCommand=upd\n"
        "[Hotspot1]\nCommand=eins\nBounds=1,2,3,4\nVersionCheckURL=http://a/v.json\n"
        "[hotspot2]\n"
        "[Hotspot4]\nCommand=vier\n";
    TStarterConfig config(writeIni(dir, ini));
    QCOMPARE(config.UpdaterCommand(), QStringLiteral("upd"));
    // The gap at 3 ends the list.
    QCOMPARE(config.HotspotCount(), 2);
    const THotspotConfig *h = config.Hotspots(0);
    QCOMPARE(h->Command, QStringLiteral("eins"));
    QCOMPARE(h->VersionCheckURL, QStringLiteral("http://a/v.json"));
    // Bounds is kept as separate left, top, width and height values, not converted to a rectangle
    // like ProgressBounds.
    QCOMPARE(QVector<int>({h->Left, h->Top, h->Width, h->Height}), QVector<int>({1, 2, 3, 4}));
    // An empty section still counts, with all defaults.
    h = config.Hotspots(1);
    QCOMPARE(h->Command, QString());
    QCOMPARE(QVector<int>({h->Left, h->Top, h->Width, h->Height}), QVector<int>({0, 0, 0, 0}));
}

void TestLauncherConfig::preloadList()
{
    QTemporaryDir dir;
    // In [Preload] the empty File3 ends the file list, so File4 is never read. [Preload2] has no
    // File1, so its list stays empty. [Preload4] is not read because the gap at 3 ends the section
    // list.
    const QByteArray ini =
        "[Preload1]\nFile1=x1\nProgressColor=#00FF00\nProgressBounds=10,20,100,5\nImage=p.png\n"
        "[Preload]\nFile1=a\nFile2=b\nFile3=\nFile4=d\n"
        "[Preload2]\nFile2=no first file\n"
        "[Preload4]\nFile1=behind the gap\n";
    TStarterConfig config(writeIni(dir, ini));
    QCOMPARE(config.PreloadCount(), 3);
    // "Preload" comes first whatever its place in the file.
    QCOMPARE(config.PreloadConfig(0)->FileList, QStringList({"a", "b"}));
    const TPreloadConfig *p = config.PreloadConfig(1);
    QCOMPARE(p->FileList, QStringList({"x1"}));
    QCOMPARE(p->ProgressColor, TColor(0x00FF00));
    // ProgressBounds 10,20,100,5 becomes Right 10+100=110 and Bottom 20+5=25.
    QCOMPARE(p->ProgressRect, (TRect{10, 20, 110, 25}));
    QCOMPARE(p->Image, QStringLiteral("p.png"));
    QVERIFY(config.PreloadConfig(2)->FileList.isEmpty());
    // Indices outside 0 to PreloadCount()-1, negative ones included, give a null pointer rather
    // than a default entry.
    QVERIFY(!config.PreloadConfig(3));
    QVERIFY(!config.PreloadConfig(-1));

    // Without a plain "Preload" section the numbered ones start the list.
    TStarterConfig numbered(writeIni(dir, "[Preload1]\nFile1=n1\n[Preload2]\nFile1=n2\n", QStringLiteral("b.ini")));
    QCOMPARE(numbered.PreloadCount(), 2);
    QCOMPARE(numbered.PreloadConfig(0)->FileList, QStringList({"n1"}));
}

void TestLauncherConfig::missingFile()
{
    // An unreadable path is not an error for the reader itself: both lists are empty and every
    // value keeps its default.
    TStarterConfig config(QStringLiteral("/nonexistent/Start.ini"));
    QCOMPARE(config.HotspotCount(), 0);
    QCOMPARE(config.PreloadCount(), 0);
    QCOMPARE(config.UpdateTitle(), QStringLiteral("Update"));
}

// Runs on QCoreApplication because these tests create no widgets. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestLauncherConfig)
#include "tst_launcherconfig.moc"
