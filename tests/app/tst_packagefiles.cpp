/*
 * These tests exercise the installer's file handling. They cover unpacking zip packages with
 * entry-name and size checks, leaving the product folder untouched when unpacking fails, recording
 * a move and setting the installed version aside during an update, and repairing folders and the
 * status file at start. They also test cache archive names and cleanup, the status file format,
 * and replacing the tracking script with a stub. Helper functions build honest, lying or damaged
 * archives in temporary folders. DiskSpace::setProbe and PackageArchive::setStepHook are
 * process-wide hooks, so each test resets them, either with a scope guard or by passing an empty
 * function.
 */
#include "applicationsettings.h"
#include "install/diskspace.h"
#include "install/downloadstatusfile.h"
#include "install/packagearchive.h"
#include "install/packagecache.h"
#include "install/productfolders.h"
#include "install/resumerecord.h"
#include "install/trackingscript.h"
#include "filesizelimit.h"
#include "loglines.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

using VelmoApp::PackageArchive;

namespace {

// For a symlink entry, data holds the link target rather than file content.
struct ZipEntry
{
    QString name;
    QByteArray data;
    bool symlink = false;
};

bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipEntry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        if (entry.symlink)
            info.externalAttr = quint32(0120777) << 16; // a Unix symbolic link
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info))
            return false;
        file.write(entry.data);
        file.close();
        // The error is checked after every entry, so a failed entry stops the whole archive
        // instead of writing the rest.
        if (file.getZipError() != UNZ_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

// An archive with one entry whose header claims `claimed` unpacked bytes for the
// deflated data of `real` bytes: what a zip bomb (or a broken server) sends.
bool writeLyingZip(const QString &path, int real, ulong claimed)
{
    // The honest archive is kept beside the lying one. sizesCheckedBeforeWriting therefore expects
    // "paket.zip.honest" among the leftover files.
    const QString honest = path + QStringLiteral(".honest");
    if (!writeZip(honest, {{QStringLiteral("bombe.bin"), QByteArray(real, '\0')}}))
        return false;
    QuaZip source(honest);
    if (!source.open(QuaZip::mdUnzip) || !source.goToFirstFile())
        return false;
    QuaZipFileInfo64 info;
    source.getCurrentFileInfo(&info);
    QuaZipFile in(&source);
    int method = 0;
    int level = 0;
    // The last argument opens the entry raw, so readAll returns the still-deflated bytes. Method
    // and level are captured so the rewrite can declare them unchanged.
    if (!in.open(QIODevice::ReadOnly, &method, &level, true))
        return false;
    const QByteArray packed = in.readAll();
    in.close();

    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    QuaZipNewInfo lie(QStringLiteral("bombe.bin"));
    lie.uncompressedSize = claimed;
    QuaZipFile out(&zip);
    // The raw write copies the packed bytes with the honest CRC, so only the header's uncompressed
    // size is false. For example, 100000 real zero bytes can be declared as 0x7fffffff.
    if (!out.open(QIODevice::WriteOnly, lie, nullptr, info.crc, method, level, true))
        return false;
    out.write(packed);
    out.close();
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

// Flips a byte of an entry's stored data after its CRC was taken: noticed when the
// entry is closed.
bool damageEntry(const QString &zip, const QByteArray &name)
{
    QFile file(zip);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // The first occurrence of the name is the copy in the entry's local header, which comes before
    // the entry's data. The flipped byte lies ten bytes past the end of the name. XOR with 0x55
    // always changes the byte.
    const int at = bytes.indexOf(name) + name.size() + 10;
    bytes[at] = char(bytes[at] ^ 0x55);
    // The buffer keeps its size, so writing it back from offset 0 replaces every byte without
    // truncating.
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// Only files are listed, hidden and system ones included, as sorted relative paths. Empty folders
// do not show up, which is why several tests also check entryList separately.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

// The declaration lets QList<ZipEntry> serve as a QTest data column.
Q_DECLARE_METATYPE(ZipEntry)

class TestPackageFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entryNames_data();
    void entryNames();
    void extractsPackage();
    void refusedArchivesWriteNothing_data();
    void refusedArchivesWriteNothing();
    void damagedArchives_data();
    void damagedArchives();
    void sizesCheckedBeforeWriting_data();
    void sizesCheckedBeforeWriting();
    void fullDiskWhileUnpacking_data();
    void fullDiskWhileUnpacking();
    void moveIsRecorded();
    void updateSetsTheInstalledVersionAside();
    void repairAtStart();
    void repairPutsTheInstalledVersionBack_data();
    void repairPutsTheInstalledVersionBack();
    void archiveNames();
    void cacheOwnership();
    void failedUpdateLeavesTheProductAsItWas();
    void statusFile();
    void trackingScript();

private:
    // This folder is shared by the tests that need no sandbox of their own, and it is removed when
    // the test object goes away.
    QTemporaryDir m_dir;
};

void TestPackageFiles::initTestCase()
{
    // QStandardPaths is switched to its test locations, so the folders that repairAtStart and
    // cacheOwnership wipe recursively are not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void TestPackageFiles::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    // Safe names are relative and slash-separated. A "." component, "#", "%2F" and non-ASCII
    // letters are ordinary characters. Refused are any ".." component, absolute or drive-letter
    // paths, backslashes, the empty name, the characters ?*:<>|", control characters, and
    // components ending in a dot or blank.
    QTest::newRow("plain") << "app.html" << true;
    QTest::newRow("nested") << "images/seite 1.png" << true;
    QTest::newRow("folder") << "js/" << true;
    QTest::newRow("dots in a name") << "a..b/c...d" << true;
    QTest::newRow("current folder") << "./app.html" << true;
    QTest::newRow("parent") << "../evil.html" << false;
    QTest::newRow("parent inside") << "images/../../evil" << false;
    QTest::newRow("parent at the end") << "images/.." << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("drive letter") << "C:/Windows/evil.dll" << false;
    QTest::newRow("drive relative") << "c:evil" << false;
    QTest::newRow("backslash parent") << "..\\evil.html" << false;
    QTest::newRow("backslash") << "images\\a.png" << false;
    QTest::newRow("empty") << "" << false;
    // Names that are no file name on every desktop system.
    QTest::newRow("question mark") << "x.pdf?/../../../PrivateKey.txt" << false;
    QTest::newRow("asterisk") << "bilder/*.png" << false;
    QTest::newRow("colon inside") << "kapitel/a:b.html" << false;
    QTest::newRow("angle brackets") << "<seite>.html" << false;
    QTest::newRow("bar") << "a|b.txt" << false;
    QTest::newRow("double quote") << "\"a\".txt" << false;
    QTest::newRow("control character") << QStringLiteral("a\u0001b.txt") << false;
    QTest::newRow("line break") << "a\nb.txt" << false;
    QTest::newRow("name ending in a dot") << "bericht." << false;
    QTest::newRow("folder ending in a blank") << "kapitel /app.html" << false;
    QTest::newRow("hash is a name") << "folien#1.html" << true;
    QTest::newRow("encoded slash is a name") << "a%2Fb.html" << true;
    QTest::newRow("umlauts") << "Übungen/Lösung ä.html" << true;
}

void TestPackageFiles::entryNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(PackageArchive::isSafeEntryName(name), safe);
}

void TestPackageFiles::extractsPackage()
{
    const QString zip = m_dir.filePath(QStringLiteral("good.zip"));
    QByteArray big;
    // The numbers 0 to 99999, each followed by a blank, make 488890 digits plus 100000 blanks,
    // which is 588890 bytes. That is large enough that the copy must span many reads.
    for (int i = 0; i < 100000; ++i)
        big += QByteArray::number(i) + ' ';
    // The "js/" entry only creates a folder, so filesBelow lists three files. The name "große
    // datei.txt" checks non-ASCII letters and a blank.
    QVERIFY(writeZip(zip, {{QStringLiteral("app.html"), "<html>Hallo</html>"},
                           {QStringLiteral("js/"), QByteArray()},
                           {QStringLiteral("js/emos2.js"), "track();"},
                           {QStringLiteral("images/große datei.txt"), big}}));
    const QString folder = m_dir.filePath(QStringLiteral("duas/4711"));
    QCOMPARE(PackageArchive::extract(zip, folder), 0);
    QCOMPARE(filesBelow(folder), (QStringList{QStringLiteral("app.html"), QStringLiteral("images/große datei.txt"),
                                              QStringLiteral("js/emos2.js")}));
    QFile file(folder + QStringLiteral("/images/große datei.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), big);

    // A second package of the same product goes into the same folder, replacing files.
    const QString media = m_dir.filePath(QStringLiteral("media.zip"));
    QVERIFY(writeZip(media, {{QStringLiteral("app.html"), "<html>Neu</html>"}, {QStringLiteral("media/film.txt"), "film"}}));
    // The second package merges into the same folder. The four files are app.html (now replaced),
    // the image text, js/emos2.js and media/film.txt.
    QCOMPARE(PackageArchive::extract(media, folder), 0);
    QCOMPARE(filesBelow(folder).size(), 4);
    QFile page(folder + QStringLiteral("/app.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), QByteArrayLiteral("<html>Neu</html>"));
}

void TestPackageFiles::refusedArchivesWriteNothing_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    const ZipEntry good{QStringLiteral("app.html"), "ok"};
    // Each bad archive begins with a good entry. A refusal that came only when the bad entry was
    // reached would already have written app.html, so finding nothing written proves the check
    // covers the whole archive first.
    QTest::newRow("parent path") << QList<ZipEntry>{good, {QStringLiteral("../outside.txt"), "x"}};
    QTest::newRow("deep parent path") << QList<ZipEntry>{good, {QStringLiteral("a/../../outside.txt"), "x"}};
    // Absolute names and link targets aim at a folder of the test's own ("@SANDBOX@"),
    // outside the product folder, where a fault would show and harm nothing.
    QTest::newRow("absolute path") << QList<ZipEntry>{good, {QStringLiteral("@SANDBOX@/elsewhere/outside.txt"), "x"}};
    QTest::newRow("backslashes") << QList<ZipEntry>{good, {QStringLiteral("..\\outside.txt"), "x"}};
    QTest::newRow("symlink") << QList<ZipEntry>{{QStringLiteral("link"), "@SANDBOX@/elsewhere", true},
                                                {QStringLiteral("link/outside.txt"), "x"}};
}

void TestPackageFiles::refusedArchivesWriteNothing()
{
    QFETCH(QList<ZipEntry>, entries);
    QTemporaryDir sandbox;
    // The "elsewhere" folder exists, so an absolute path or a link target would have a real place
    // to land if it got through.
    QVERIFY(QDir(sandbox.path()).mkdir(QStringLiteral("elsewhere")));
    for (ZipEntry &entry : entries) {
        // Placeholders are replaced at run time, both in names and in link targets. For link data,
        // encodeName gives the path in the local 8-bit encoding.
        entry.name.replace(QStringLiteral("@SANDBOX@"), sandbox.path());
        entry.data.replace("@SANDBOX@", QFile::encodeName(sandbox.path()));
    }
    const QString zip = sandbox.filePath(QStringLiteral("bad.zip"));
    QVERIFY(writeZip(zip, entries));
    const QString folder = sandbox.filePath(QStringLiteral("duas/1"));

    QCOMPARE(PackageArchive::extract(zip, folder), int(PackageArchive::UnsafeEntry));
    // Nothing anywhere in the sandbox: not in the product folder, not where the entries aim.
    QCOMPARE(filesBelow(sandbox.path()), QStringList{QStringLiteral("bad.zip")});
}

void TestPackageFiles::damagedArchives_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("flipData");

    QTest::newRow("zero bytes") << QByteArray() << false;
    QTest::newRow("not a zip") << QByteArray("<html>404 Not Found</html>") << false;
    QTest::newRow("damaged data") << QByteArray() << true;
}

void TestPackageFiles::damagedArchives()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, flipData);
    QTemporaryDir sandbox;
    const QString zip = sandbox.filePath(QStringLiteral("damaged.zip"));
    if (flipData) {
        // The 5000 repeated bytes deflate well. The flipped byte then breaks the CRC check that
        // runs when the entry is closed.
        QVERIFY(writeZip(zip, {{QStringLiteral("a.txt"), QByteArray(5000, 'a')}}));
        QVERIFY(damageEntry(zip, "a.txt"));
    } else {
        QFile file(zip);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const int code = PackageArchive::extract(zip, sandbox.filePath(QStringLiteral("duas/2")));
    QVERIFY2(code != 0, "a damaged archive must not count as extracted");
    // A first install that fails leaves no product folder, and nothing half-unpacked.
    QVERIFY(!QFileInfo::exists(sandbox.filePath(QStringLiteral("duas/2"))));
    QCOMPARE(QDir(sandbox.filePath(QStringLiteral("duas"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestPackageFiles::sizesCheckedBeforeWriting_data()
{
    // A value of -1 installs no probe, so the real volume is asked.
    QTest::addColumn<qint64>("freeBytes");    // what the volume reports; -1: the real volume
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<quint32>("claimed");     // 0: an honest archive
    QTest::addColumn<int>("code");
    constexpr qint64 gib = qint64(1) << 30;
    // The archive unpacks to 100000 bytes; a small volume keeps 5 % of itself free.
    QTest::newRow("fits") << qint64(200000) << qint64(200000) << quint32(0) << int(PackageArchive::NoError);
    QTest::newRow("more than the free space") << qint64(99999) << qint64(200000) << quint32(0) << int(PackageArchive::NoSpace);
    QTest::newRow("fits, but not beside 5 % of a small volume") << qint64(104000) << qint64(200000) << quint32(0)
                                                                << int(PackageArchive::NoSpace);
    QTest::newRow("fits, but not beside 1 GiB of a large volume") << gib + 99999 << 1000 * gib << quint32(0)
                                                                   << int(PackageArchive::NoSpace);
    QTest::newRow("fits beside 1 GiB of a large volume") << gib + 100000 << 1000 * gib << quint32(0)
                                                         << int(PackageArchive::NoError);
    QTest::newRow("free space unknown") << qint64(-1) << qint64(-1) << quint32(0) << int(PackageArchive::NoError);
    QTest::newRow("size beyond any ratio") << qint64(-1) << qint64(-1) << quint32(0x7fffffff) << int(PackageArchive::Oversized);
}

void TestPackageFiles::sizesCheckedBeforeWriting()
{
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, totalBytes);
    QFETCH(quint32, claimed);
    QFETCH(int, code);
    QTemporaryDir sandbox;
    const QString zip = sandbox.filePath(QStringLiteral("paket.zip"));
    if (claimed)
        QVERIFY(writeLyingZip(zip, 100000, claimed));
    else
        QVERIFY(writeZip(zip, {{QStringLiteral("a.txt"), QByteArray(60000, 'a')}, {QStringLiteral("b/c.txt"), QByteArray(40000, 'b')}}));
    QStringList asked;
    if (freeBytes >= 0) {
        // The probe records each path it is asked about. The product folder does not exist yet, so
        // exactly one question, about its parent "duas", is expected.
        VelmoApp::DiskSpace::setProbe([&](const QString &path) {
            asked << path;
            return VelmoApp::DiskSpace::Volume{freeBytes, totalBytes};
        });
    }
    // The scope guard restores the real probe even when a QCOMPARE returns from the test early.
    const auto restore = qScopeGuard([] { VelmoApp::DiskSpace::setProbe({}); });
    const QString folder = sandbox.filePath(QStringLiteral("duas/3"));
    const int result = PackageArchive::extract(zip, folder);
    QCOMPARE(result, code);
    if (freeBytes >= 0)
        QCOMPARE(asked, QStringList{sandbox.filePath(QStringLiteral("duas"))});
    if (code == PackageArchive::NoError) {
        QCOMPARE(filesBelow(folder), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b/c.txt")}));
    } else {
        // Refused before anything was written.
        QVERIFY(!QFileInfo::exists(folder));
        // On any refusal the only leftovers are the archive and, for the lying one, its ".honest"
        // source.
        QCOMPARE(filesBelow(sandbox.path()), QStringList{QStringLiteral("paket.zip")} + (claimed ? QStringList{QStringLiteral("paket.zip.honest")} : QStringList()));
    }
}

void TestPackageFiles::fullDiskWhileUnpacking_data()
{
    QTest::addColumn<bool>("diskFull"); // what the volume reports once the write failed
    QTest::addColumn<int>("code");
    QTest::newRow("the disk filled up") << true << int(PackageArchive::NoSpace);
    QTest::newRow("another write error") << false << int(PackageArchive::WriteFailed);
}

void TestPackageFiles::fullDiskWhileUnpacking()
{
    // Enough room when the unpacking starts; then a write fails (the kernel refuses to
    // let a file grow past a limit, as it does on a full disk).
    QFETCH(bool, diskFull);
    QFETCH(int, code);
    QTemporaryDir sandbox;
    const QString zip = sandbox.filePath(QStringLiteral("paket.zip"));
    // The 400000-byte entry is larger than the 100000-byte file size limit, so its write fails.
    // app.html is small enough to pass.
    QVERIFY(writeZip(zip, {{QStringLiteral("app.html"), "ok"}, {QStringLiteral("grosse/datei.bin"), QByteArray(400000, 'x')}}));
    const QString folder = sandbox.filePath(QStringLiteral("duas/8"));
    QVERIFY(QDir().mkpath(folder));
    // The old "alt" page must survive the failed unpacking unchanged.
    QFile old(folder + QStringLiteral("/app.html"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("alt") == 3);
    old.close();

    int calls = 0;
    VelmoApp::DiskSpace::setProbe([&](const QString &) {
        constexpr qint64 total = qint64(100) << 30;
        // The "&&" binds tighter than "?:". The first call, the check before writing, sees half of
        // 100 GiB free. Later calls, made after the failed write to tell a full disk from another
        // error, see 4096 bytes only when diskFull is set.
        return VelmoApp::DiskSpace::Volume{++calls > 1 && diskFull ? qint64(4096) : total / 2, total};
    });
    const auto restore = qScopeGuard([] { VelmoApp::DiskSpace::setProbe({}); });
    int result = 0;
    VelmoTest::LogLines log;
    {
        // The limit lives only inside this block, so it covers just the extract call.
        FileSizeLimit limit(100000);
        QVERIFY(limit.isSet());
        result = PackageArchive::extract(zip, folder);
    }
    QCOMPARE(result, code);
    // The log says why, in the system's words.
    const QString cause = qt_error_string(EFBIG);
    QVERIFY2(!log.find(QStringLiteral("grosse/datei.bin")).isEmpty() && log.find(QStringLiteral("grosse/datei.bin")).contains(cause),
             qPrintable(log.lines.join(QLatin1Char('\n'))));
    QVERIFY(calls >= 2);
    // The product is as it was; no staging folder and no record of a move are left.
    QCOMPARE(filesBelow(sandbox.filePath(QStringLiteral("duas"))), QStringList{QStringLiteral("8/app.html")});
    QCOMPARE(QDir(sandbox.filePath(QStringLiteral("duas"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("8")});
}

void TestPackageFiles::moveIsRecorded()
{
    // The record of the move is there before the first file moves and stays for the
    // caller, who removes it once the new status is saved.
    QTemporaryDir sandbox;
    const QString folder = sandbox.filePath(QStringLiteral("duas/9"));
    const QString record = VelmoApp::ProductFolders::moveRecord(folder);
    // The record lies beside the product folder, as a hidden name built from the folder name.
    QCOMPARE(record, sandbox.filePath(QStringLiteral("duas/.9.moving")));
    const QString v1 = sandbox.filePath(QStringLiteral("v1.zip"));
    const QString v2 = sandbox.filePath(QStringLiteral("v2.zip"));
    QVERIFY(writeZip(v1, {{QStringLiteral("app.html"), "1"}}));
    QVERIFY(writeZip(v2, {{QStringLiteral("app.html"), "2"}, {QStringLiteral("neu.html"), "2"}}));
    for (const QString &zip : {v1, v2}) {
        // The record is removed before each run, so that its presence during Moving steps proves
        // this run wrote it, and its presence afterwards proves extract leaves it for the caller.
        QFile::remove(record);
        QList<int> moves;
        QList<bool> recorded;
        PackageArchive::setStepHook([&](PackageArchive::Step step, int done, int) {
            if (step == PackageArchive::Step::Moving) {
                moves << done;
                recorded << QFileInfo::exists(record);
            }
        });
        const int result = PackageArchive::extract(zip, folder);
        PackageArchive::setStepHook({});
        QCOMPARE(result, 0);
        QVERIFY(!moves.isEmpty());
        QVERIFY(!recorded.contains(false));
        QVERIFY(QFileInfo::exists(record));
    }
    QCOMPARE(filesBelow(folder), (QStringList{QStringLiteral("app.html"), QStringLiteral("neu.html")}));
}

void TestPackageFiles::updateSetsTheInstalledVersionAside()
{
    // An update is made whole beside the installed version (what the archive does not
    // bring is carried over), and the two change places: at every step of the move the
    // installed version is whole in one place or the other, and afterwards it is still
    // there, set aside and untouched, until the caller lets it go.
    QTemporaryDir sandbox;
    const QString folder = sandbox.filePath(QStringLiteral("duas/11"));
    // The set-aside folder is named the same way as the record, beside the product folder.
    const QString previous = VelmoApp::ProductFolders::previousFolder(folder);
    QCOMPARE(previous, sandbox.filePath(QStringLiteral("duas/.11.previous")));
    const QString v1 = sandbox.filePath(QStringLiteral("v1.zip"));
    const QString v2 = sandbox.filePath(QStringLiteral("v2.zip"));
    QVERIFY(writeZip(v1, {{QStringLiteral("app.html"), "Auflage 1"}, {QStringLiteral("kapitel/1.html"), "Kapitel 1"}}));
    QVERIFY(writeZip(v2, {{QStringLiteral("app.html"), "Auflage 2"}, {QStringLiteral("kapitel/2.html"), "Kapitel 2"}}));
    QCOMPARE(PackageArchive::extract(v1, folder), 0);
    // This does the caller's part after saving the status, so the update below starts without a
    // leftover record.
    QVERIFY(QFile::remove(VelmoApp::ProductFolders::moveRecord(folder)));
    const QStringList firstFiles{QStringLiteral("app.html"), QStringLiteral("kapitel/1.html")};
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto firstIsWhole = [&](const QString &where) {
        return filesBelow(where) == firstFiles && read(where + QStringLiteral("/app.html")) == "Auflage 1";
    };

    QStringList seen;
    // Each Moving step adds "done/total" plus the place where version 1 lies whole. The expected
    // lines are "0/2 installed", "1/2 aside" and "2/2 aside": version 1 is first in place, then
    // set aside and kept there. The record must say that a version was set aside, with status 1.
    PackageArchive::setStepHook([&](PackageArchive::Step step, int done, int total) {
        if (step != PackageArchive::Step::Moving)
            return;
        const bool inPlace = firstIsWhole(folder);
        const bool aside = firstIsWhole(previous);
        seen << QStringLiteral("%1/%2 %3%4").arg(done).arg(total).arg(inPlace ? "installed" : "").arg(aside ? "aside" : "");
        const VelmoApp::ProductFolders::Move move = VelmoApp::ProductFolders::readMoveRecord(folder);
        if (!move.valid || !move.previous || move.status != 1)
            seen << QStringLiteral("record?");
    });
    // The fourth argument is the installed status. It is written into the move record, which the
    // hook checks to be 1.
    const int result = PackageArchive::extract(v2, folder, nullptr, 1);
    PackageArchive::setStepHook({});
    QCOMPARE(result, 0);
    QCOMPARE(seen, (QStringList{QStringLiteral("0/2 installed"), QStringLiteral("1/2 aside"), QStringLiteral("2/2 aside")}));
    // kapitel/1.html comes from version 1, because version 2 does not bring it.
    QCOMPARE(filesBelow(folder), (QStringList{QStringLiteral("app.html"), QStringLiteral("kapitel/1.html"), QStringLiteral("kapitel/2.html")}));
    QCOMPARE(read(folder + QStringLiteral("/app.html")), QByteArray("Auflage 2"));
    QCOMPARE(read(folder + QStringLiteral("/kapitel/1.html")), QByteArray("Kapitel 1"));
    QVERIFY(firstIsWhole(previous));
    // Replacing a carried-over file in the new version leaves the version set aside as
    // it was (the way the tracking script is replaced: removed, then written anew).
    QVERIFY(QFile::remove(folder + QStringLiteral("/kapitel/1.html")));
    QFile changed(folder + QStringLiteral("/kapitel/1.html"));
    QVERIFY(changed.open(QIODevice::WriteOnly) && changed.write("neu") == 3);
    changed.close();
    QVERIFY(firstIsWhole(previous));
}

void TestPackageFiles::repairAtStart()
{
    QTemporaryDir home;
    const QString duas = VelmoApp::ProductFolders::root();
    // The real product root is wiped before the test, and the scope guard wipes it again however
    // the test ends.
    QDir(duas).removeRecursively();
    const auto clean = qScopeGuard([duas] { QDir(duas).removeRecursively(); });
    const QString statusFile = home.filePath(QStringLiteral("downloadStatus.dat"));
    const auto make = [&duas](const QString &name, bool folder) {
        const QString path = duas + QLatin1Char('/') + name;
        // writeRecord serves here simply to put a file at the given path.
        if (folder)
            return QDir().mkpath(path + QStringLiteral("/sub")) && VelmoApp::ProductFolders::writeRecord(path + QStringLiteral("/sub/f.html"));
        return VelmoApp::ProductFolders::writeRecord(path);
    };
    // 1: a move that never ended. 2: installed, with a left staging folder and a folder
    // half removed. 3: media before base, still there. 4: a media record whose folder
    // is gone. 5: installed, but its folder is gone. 6: a move that a job of this process
    // makes right now. 7: not installed, folder left as it is.
    for (const auto &[name, folder] : std::initializer_list<std::pair<QString, bool>>{
             {QStringLiteral("1"), true}, {QStringLiteral(".1.moving"), false}, {QStringLiteral(".1.media"), false},
             {QStringLiteral("2"), true}, {QStringLiteral(".2-a1b2c3"), true}, {QStringLiteral(".2-zz99zz"), true},
             {QStringLiteral("3"), true}, {QStringLiteral(".3.media"), false}, {QStringLiteral(".4.media"), false},
             {QStringLiteral("6"), true}, {QStringLiteral(".6.moving"), false}, {QStringLiteral(".6-x1y2z3"), true},
             {QStringLiteral("7"), true}})
        QVERIFY2(make(name, folder), qPrintable(name));
    // The status table gives 1 as status 1, 2 as 2, 3 as 0, 5 as 2, 6 as 1 and 7 as 0. Entry 4 has
    // a media record but no status.
    QVERIFY(VelmoApp::DownloadStatusFile::write(statusFile, {{QStringLiteral("1"), 1}, {QStringLiteral("2"), 2},
                                                             {QStringLiteral("3"), 0}, {QStringLiteral("5"), 2},
                                                             {QStringLiteral("6"), 1}, {QStringLiteral("7"), 0}}));
    // A second claim of the same id fails, so this claim does not stack the way the cache's claims
    // do.
    QVERIFY(VelmoApp::ProductFolders::claim(QStringLiteral("6")));
    QVERIFY(!VelmoApp::ProductFolders::claim(QStringLiteral("6")));

    // repair returns the ids whose status it changed. Id 1 had an unfinished move, so its folder
    // and records go and its status drops from 1 to 0. Id 5's folder is missing, so 2 drops to 0.
    // Id 6 is claimed and keeps its record and staging folder. Id 2 loses its staging folders.
    // ".4.media" goes because folder 4 does not exist. Ids 3 and 7 stay untouched.
    QStringList repaired = VelmoApp::ProductFolders::repair(statusFile);
    VelmoApp::ProductFolders::release(QStringLiteral("6"));
    repaired.sort();
    QCOMPARE(repaired, (QStringList{QStringLiteral("1"), QStringLiteral("5")}));
    QCOMPARE(QDir(duas).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{QStringLiteral(".3.media"), QStringLiteral(".6-x1y2z3"), QStringLiteral(".6.moving"),
                          QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("6"), QStringLiteral("7")}));
    const auto table = VelmoApp::DownloadStatusFile::read(statusFile);
    QCOMPARE(table, (VelmoApp::DownloadStatusFile::Table{{QStringLiteral("1"), 0}, {QStringLiteral("2"), 2},
                                                         {QStringLiteral("3"), 0}, {QStringLiteral("5"), 0},
                                                         {QStringLiteral("6"), 1}, {QStringLiteral("7"), 0}}));
}

void TestPackageFiles::repairPutsTheInstalledVersionBack_data()
{
    // Where a crash stopped an update (installed version: status 1), or a first install.
    QTest::addColumn<bool>("previousRecorded"); // the record says a version was set aside
    QTest::addColumn<bool>("inPlace");          // what lies in the product folder: -
    QTest::addColumn<QString>("placed");        //   "old", "new" or nothing
    QTest::addColumn<bool>("setAside");         // the installed version beside it
    QTest::addColumn<int>("status");            // afterwards
    QTest::addColumn<QString>("content");       // afterwards, in the product folder
    // Take the row "new in place, status not saved". The folder holds "new", the set-aside folder
    // holds "old", and the record says status 1 with a version set aside. Repair puts "old" back
    // and keeps status 1. For a first install, nothing was set aside, so the folder is removed and
    // the status becomes 0.
    QTest::newRow("update: before setting aside") << true << true << "old" << false << 1 << "old";
    QTest::newRow("update: set aside, new not in place") << true << false << QString() << true << 1 << "old";
    QTest::newRow("update: new in place, status not saved") << true << true << "new" << true << 1 << "old";
    QTest::newRow("first install") << false << true << "new" << false << 0 << QString();
}

void TestPackageFiles::repairPutsTheInstalledVersionBack()
{
    QFETCH(bool, previousRecorded);
    QFETCH(bool, inPlace);
    QFETCH(QString, placed);
    QFETCH(bool, setAside);
    QFETCH(int, status);
    QFETCH(QString, content);
    QTemporaryDir home;
    const QString duas = VelmoApp::ProductFolders::root();
    QDir(duas).removeRecursively();
    const auto clean = qScopeGuard([duas] { QDir(duas).removeRecursively(); });
    const QString statusFile = home.filePath(QStringLiteral("downloadStatus.dat"));
    const QString folder = duas + QStringLiteral("/12");
    const auto fill = [](const QString &where, const QByteArray &text) {
        QFile page(where + QStringLiteral("/app.html"));
        return QDir().mkpath(where) && page.open(QIODevice::WriteOnly) && page.write(text) == text.size();
    };
    if (inPlace)
        QVERIFY(fill(folder, placed.toUtf8()));
    if (setAside)
        QVERIFY(fill(VelmoApp::ProductFolders::previousFolder(folder), "old"));
    VelmoApp::ProductFolders::Move move;
    move.previous = previousRecorded;
    // The record's status matches the one the status file still holds for the installed version.
    move.status = previousRecorded ? 1 : 0;
    QVERIFY(VelmoApp::ProductFolders::writeMoveRecord(folder, move));
    // The status file still names the installed version (or, for a first install, nothing).
    QVERIFY(VelmoApp::DownloadStatusFile::write(statusFile, {{QStringLiteral("12"), move.status}}));

    // Every row changes something, so 12 is reported in each case.
    QCOMPARE(VelmoApp::ProductFolders::repair(statusFile), QStringList{QStringLiteral("12")});
    // The default of -1 tells a missing entry apart from status 0.
    QCOMPARE(VelmoApp::DownloadStatusFile::read(statusFile).value(QStringLiteral("12"), -1), status);
    // Afterwards only "12" or nothing remains. The set-aside folder and the move record are gone
    // in every row.
    QCOMPARE(QDir(duas).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             content.isEmpty() ? QStringList() : QStringList{QStringLiteral("12")});
    if (!content.isEmpty()) {
        QFile page(folder + QStringLiteral("/app.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(page.readAll()), content);
    }
}

void TestPackageFiles::archiveNames()
{
    // Any two pairs of ids give two names, each short enough for any file system.
    const QString longId(300, QLatin1Char('7'));
    const QList<QPair<QString, QString>> pairs{
        {QStringLiteral("a_b"), QStringLiteral("c")}, {QStringLiteral("a"), QStringLiteral("b_c")},
        {QStringLiteral("a"), QStringLiteral("b/c")}, {QStringLiteral("a"), QStringLiteral("b:c")},
        {QStringLiteral("a"), QStringLiteral("b%2Fc")}, {QStringLiteral("a."), QStringLiteral("zip")},
        {QStringLiteral("a"), QStringLiteral(".zip")}, {QStringLiteral("ä"), QStringLiteral("1")},
        {QStringLiteral("%C3%A4"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("1")},
        {QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("100101"), QString()},
        {longId, QStringLiteral("1")}, {longId + QLatin1Char('8'), QStringLiteral("1")},
        {QStringLiteral("1"), longId}, {QStringLiteral("~") + longId.left(31), QStringLiteral("1")}};
    QSet<QString> names;
    for (const auto &[dienstId, packageId] : pairs) {
        const QString path = VelmoApp::PackageCache::archivePath(dienstId, packageId);
        // Ids such as "b/c" must not add folders: every archive lies directly in the cache folder.
        QCOMPARE(QFileInfo(path).absolutePath(), VelmoApp::PackageCache::folder());
        const QString name = QFileInfo(path).fileName();
        QVERIFY2(name.toUtf8().size() <= 120, qPrintable(name));
        QVERIFY2(name.endsWith(QStringLiteral(".zip")) && !name.startsWith(QLatin1Char('.')), qPrintable(name));
        QVERIFY2(!names.contains(name), qPrintable(dienstId + QLatin1Char(' ') + packageId));
        names.insert(name);
        // The file system takes it.
        QVERIFY(QDir().mkpath(VelmoApp::PackageCache::folder()));
        QFile file(path);
        // Creating and removing a real file shows the file system accepts the name.
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
        file.close();
        QVERIFY(file.remove());
    }
    // Stable: the same ids name the same file (a later start finds it).
    QCOMPARE(VelmoApp::PackageCache::archivePath(QStringLiteral("a_b"), QStringLiteral("c")),
             VelmoApp::PackageCache::archivePath(QStringLiteral("a_b"), QStringLiteral("c")));
}

void TestPackageFiles::cacheOwnership()
{
    using VelmoApp::PackageCache;
    QDir(PackageCache::folder()).removeRecursively();
    // "fremd" is a folder that no archive path names. removeOrphans removes it too, and it is one
    // of the five items counted.
    QVERIFY(QDir().mkpath(PackageCache::folder() + QStringLiteral("/fremd")));
    const QString running = PackageCache::archivePath(QStringLiteral("1"), QStringLiteral("1"));
    const QString kept = PackageCache::archivePath(QStringLiteral("1"), QStringLiteral("2"));
    const QString lone = PackageCache::archivePath(QStringLiteral("2"), QStringLiteral("1"));
    const QString other = PackageCache::archivePath(QStringLiteral("3"), QStringLiteral("1"));
    const QString otherKept = PackageCache::archivePath(QStringLiteral("3"), QStringLiteral("2"));
    const QString orphanRecord = PackageCache::recordPath(PackageCache::archivePath(QStringLiteral("4"), QStringLiteral("1")));
    // An archive that arrived whole and waits for its unpacking.
    const QString whole = PackageCache::archivePath(QStringLiteral("5"), QStringLiteral("1"));
    for (const QString &path : {running, PackageCache::recordPath(running), kept, PackageCache::recordPath(kept), lone, other, otherKept,
                                PackageCache::recordPath(otherKept), orphanRecord, PackageCache::folder() + QStringLiteral("/alt.zip")}) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    }
    {
        QFile file(whole);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("PK") == 2);
    }
    VelmoApp::ResumeRecord wholeRecord;
    wholeRecord.package = QStringLiteral("1");
    wholeRecord.size = 2;
    wholeRecord.complete = true;
    QVERIFY(wholeRecord.write(whole));
    const auto left = [] {
        QStringList names = QDir(PackageCache::folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.sort();
        return names;
    };
    const auto name = [](const QString &path) { return QFileInfo(path).fileName(); };
    PackageCache::claim(running);
    PackageCache::claim(running); // a second download of it, while the first winds down
    PackageCache::release(running);
    // Claims are counted. After two claims and one release, the archive is still held.
    QVERIFY(PackageCache::isClaimed(running));

    // At start: only what a download holds or what a record keeps.
    QCOMPARE(PackageCache::removeOrphans(), 5);
    QStringList expected{name(running), name(PackageCache::recordPath(running)), name(kept),
                         name(PackageCache::recordPath(kept)), name(otherKept), name(PackageCache::recordPath(otherKept)),
                         name(whole), name(PackageCache::recordPath(whole))};
    expected.sort();
    QCOMPARE(left(), expected);
    // A removal of product 1: its archives and records, but not the archive still
    // written; its record goes, so the archive follows when the download lets go.
    QCOMPARE(PackageCache::removeProduct(QStringLiteral("1")), 3);
    expected = QStringList{name(running), name(otherKept), name(PackageCache::recordPath(otherKept)), name(whole),
                           name(PackageCache::recordPath(whole))};
    expected.sort();
    QCOMPARE(left(), expected);
    // A sign-out: everything no download holds, but the archive that arrived whole.
    QCOMPARE(PackageCache::removeDownloads(), 2);
    expected = QStringList{name(running), name(whole), name(PackageCache::recordPath(whole))};
    expected.sort();
    QCOMPARE(left(), expected);
    // One that does not hold what its record says is no whole archive.
    wholeRecord.size = 3;
    QVERIFY(wholeRecord.write(whole));
    // Now the record claims 3 bytes against 2 on disk, so whole no longer counts as whole, and
    // both it and its record go.
    QCOMPARE(PackageCache::removeDownloads(), 2);
    QCOMPARE(left(), QStringList{name(running)});
    PackageCache::release(running);
    QVERIFY(!PackageCache::isClaimed(running));
    // After the last release nothing holds running, so removeAll takes it as the one remaining
    // file.
    QCOMPARE(PackageCache::removeAll(), 1);
    QCOMPARE(left(), QStringList());
}

void TestPackageFiles::failedUpdateLeavesTheProductAsItWas()
{
    QTemporaryDir sandbox;
    const QString folder = sandbox.filePath(QStringLiteral("duas/5"));
    const QString first = sandbox.filePath(QStringLiteral("v1.zip"));
    QVERIFY(writeZip(first, {{QStringLiteral("app.html"), "Auflage 1"}, {QStringLiteral("kapitel/1.html"), "Kapitel 1"}}));
    QCOMPARE(PackageArchive::extract(first, folder), 0);
    // The caller's part once the new status is saved.
    QVERIFY(QFile::remove(VelmoApp::ProductFolders::moveRecord(folder)));

    // The update's first entry is fine, its second is damaged.
    const QString update = sandbox.filePath(QStringLiteral("v2.zip"));
    QVERIFY(writeZip(update, {{QStringLiteral("app.html"), "Auflage 2"}, {QStringLiteral("kapitel/2.html"), QByteArray(5000, 'z')}}));
    QVERIFY(damageEntry(update, "kapitel/2.html"));
    // The damage is noticed only when the second entry is closed, after app.html was already
    // unpacked. It must have gone to staging, not into the product.
    QVERIFY(PackageArchive::extract(update, folder) != 0);

    // Not a single file of the broken update reached the product.
    QCOMPARE(filesBelow(folder), (QStringList{QStringLiteral("app.html"), QStringLiteral("kapitel/1.html")}));
    QFile page(folder + QStringLiteral("/app.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), QByteArray("Auflage 1"));
    // Only "5" remains beside it, with no staging folder, set-aside folder or move record.
    QCOMPARE(QDir(sandbox.filePath(QStringLiteral("duas"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("5")});
}

void TestPackageFiles::statusFile()
{
    const QString path = m_dir.filePath(QStringLiteral("downloadStatus.dat"));
    // A missing file reads as an empty table.
    QVERIFY(VelmoApp::DownloadStatusFile::read(path).isEmpty());
    QVERIFY(VelmoApp::DownloadStatusFile::saveEntry(path, QStringLiteral("100"), 2));
    QVERIFY(VelmoApp::DownloadStatusFile::saveEntry(path, QStringLiteral("200"), 1));
    // Saving an id again replaces its status, so the table keeps two entries and id 100 ends at 0.
    QVERIFY(VelmoApp::DownloadStatusFile::saveEntry(path, QStringLiteral("100"), 0));
    const auto table = VelmoApp::DownloadStatusFile::read(path);
    QCOMPARE(table.value(QStringLiteral("100"), -1), 0);
    QCOMPARE(table.value(QStringLiteral("200"), -1), 1);
    QCOMPARE(table.size(), 2);

    // The form on disk: hexadecimal compact JSON with "data".
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The stored bytes are hexadecimal. Once decoded, they form a compact JSON object whose only
    // key "data" holds one element per id.
    const QJsonObject stored = QJsonDocument::fromJson(QByteArray::fromHex(file.readAll())).object();
    QCOMPARE(stored.keys(), QStringList{QStringLiteral("data")});
    QCOMPARE(stored.value(QLatin1String("data")).toArray().size(), 2);
    file.close();

    // Written by hand as plain JSON, with a duplicate: the later entry wins.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Plain JSON without the hex layer is read too. The string "7" and the number 7 name the same
    // id, the later status 2 wins, and the entry without an id is dropped.
    file.write(R"({"data":[{"dienstId":"7","downloadStatus":1},{"dienstId":7,"downloadStatus":2},{"downloadStatus":2}]})");
    file.close();
    const auto byHand = VelmoApp::DownloadStatusFile::read(path);
    QCOMPARE(byHand.size(), 1);
    QCOMPARE(byHand.value(QStringLiteral("7")), 2);
}

void TestPackageFiles::trackingScript()
{
    const QString folder = m_dir.filePath(QStringLiteral("product"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/js")));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/_html/scripts")));
    for (const QString &name : {QStringLiteral("/js/emos2.js"), QStringLiteral("/_html/scripts/emos2.js")}) {
        QFile file(folder + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("sendTrackingData();");
    }

    // The count is the number of scripts replaced, here the one in js and the one in
    // _html/scripts.
    QCOMPARE(VelmoApp::TrackingScript::replaceIn(folder), 2);
    QFile replaced(folder + QStringLiteral("/js/emos2.js"));
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    const QByteArray stub = replaced.readAll();
    QVERIFY(stub.startsWith("//"));
    QVERIFY(stub.contains("\"disabled: \""));
    // The stub must name each of these in quotes.
    for (const char *name : {"emosPropertiesEvent", "emos_userEvent1", "emos_userEvent2", "emosTargetEvent", "emosLeadEvent",
                             "emosCustomEvent", "emosUserEvent", "emosBuyEvent", "emosFreeEvent", "emos_submitFormData"})
        QVERIFY2(stub.contains(QByteArray("\"") + name + '"'), name);
    // Only the owner bits are compared. Read, write and execute for the owner must all be set on
    // the stub.
    QCOMPARE(replaced.permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(filesBelow(folder), (QStringList{QStringLiteral("_html/scripts/emos2.js"), QStringLiteral("js/emos2.js")}));

    // Running it again replaces the stubs themselves; no new files anywhere.
    QCOMPARE(VelmoApp::TrackingScript::replaceIn(folder), 2);
    // A missing folder gives 0 and is not created.
    QCOMPARE(VelmoApp::TrackingScript::replaceIn(m_dir.filePath(QStringLiteral("empty"))), 0);
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("empty"))));
}

// Only a QCoreApplication is created, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestPackageFiles)
#include "tst_packagefiles.moc"
