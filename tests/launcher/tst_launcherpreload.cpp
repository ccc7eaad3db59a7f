/*
 * Tests a background preload thread that reads a list of files and reports progress to the main
 * thread, and the form that draws that progress as a bar over a picture. Each thread test writes
 * files into a temporary directory with makeFile, builds the thread from their paths and runs it
 * through runPreload, which connects handlers, starts the thread and waits for it to finish. The
 * checks cover the total from MaxProgress, the number and values of progress reports, stopping,
 * self-deletion, page residency and BytesSum. The form tests cover how ProgressWidth rounds and
 * what the shown window actually draws.
 */
#include "Preload.h"
#include "PreloadFrm.h"
#include "platform/Controls.h"
#include "platform/PageSize.h"

#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Writes size bytes of 'v' in 64 KiB chunks, trimming the last chunk with qMin: size 3 writes one
// 3-byte chunk, and size 0 leaves an empty file. Returns an empty string if the file cannot be
// opened.
QString makeFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray chunk(64 * 1024, 'v');
    for (qint64 left = size; left > 0; left -= chunk.size())
        f.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    return path;
}

// Collects (position, max) pairs in arrival order and whether completion was signalled.
struct Reports
{
    QVector<QPair<qint32, qint32>> Progress;
    bool Done = false;
};

// Runs the thread with its reports handled on this (the main) thread, as the launcher does.
void runPreload(TPreloadThread &thread, Reports &reports, std::function<void()> onFirstReport = {})
{
    // The receiver is local, so its handlers are in place only while this call runs.
    QObject receiver;
    thread.Connect(&receiver,
                   [&](qint32 pos, qint32 max) {
                       // Reports arrive on the main thread, one at a time.
                       QCOMPARE(QThread::currentThread(), qApp->thread());
                       reports.Progress.append({pos, max});
                       // The hook fires once, on the first report only; stopBetweenFiles uses it
                       // to stop the thread mid-run.
                       if (reports.Progress.size() == 1 && onFirstReport)
                           onFirstReport();
                   },
                   [&] { reports.Done = true; });
    thread.start();
    // Waits up to 20 seconds; the extra processEvents below handles reports queued just before the
    // thread finished.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 20000);
    QCoreApplication::processEvents();
}
} // namespace

class TestLauncherPreload : public QObject
{
    Q_OBJECT

private slots:
    void manySmallPieces();
    void piecesLargerThanAStep();
    void missingEmptyAndUnreadable();
    void nothingToRead();
    void stopBetweenFiles();
    void freesItself();
    void readsEveryPage();
    void progressWidth_data();
    void progressWidth();
    void progressBar();
};

void TestLauncherPreload::manySmallPieces()
{
    // Pieces far smaller than a hundredth: about one report per hundredth.
    QTemporaryDir dir;
    const int page = SystemPageSize();
    const QStringList files = {makeFile(dir, "a", 1000 * page + 17), makeFile(dir, "b", 3),
                               makeFile(dir, "c", 500 * page)};
    // 1000*page+17 + 3 + 500*page adds up to 1500*page+20.
    const qint32 total = 1500 * page + 20;
    TPreloadThread thread(files);
    QCOMPARE(thread.MaxProgress(), total);
    Reports reports;
    runPreload(thread, reports);
    QVERIFY(reports.Done);
    // About one report per hundredth of the total, so 99 to 102 reports.
    QVERIFY2(reports.Progress.size() >= 99 && reports.Progress.size() <= 102,
             qPrintable(QString::number(reports.Progress.size())));
    // The first piece always reports.
    QCOMPARE(reports.Progress.first().first, page);
    qint32 last = 0;
    for (const auto &r : reports.Progress) {
        QCOMPARE(r.second, total);
        QVERIFY(r.first > last);
        QVERIFY(r.first <= total);
        last = r.first;
    }
    // Everything was read before the completion: the last hundredth reported reaches the end.
    QVERIFY(last >= total - total / 100 - page);
}

void TestLauncherPreload::piecesLargerThanAStep()
{
    // Total of three pages and a bit: every piece is larger than a hundredth and reports.
    QTemporaryDir dir;
    const int page = SystemPageSize();
    TPreloadThread thread({makeFile(dir, "a", 3 * page + 100)});
    Reports reports;
    runPreload(thread, reports);
    QVERIFY(reports.Done);
    // Each full page reports its end, then the 100-byte tail reports the total.
    const QVector<QPair<qint32, qint32>> expected = {
        {page, 3 * page + 100}, {2 * page, 3 * page + 100}, {3 * page, 3 * page + 100}, {3 * page + 100, 3 * page + 100}};
    QCOMPARE(reports.Progress, expected);
}

void TestLauncherPreload::missingEmptyAndUnreadable()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder");
    // The missing path, the empty file and the directory add nothing, so the total and the single
    // report come from the 10-byte file alone.
    const QStringList files = {dir.filePath("missing"), makeFile(dir, "empty", 0), dir.filePath("folder"),
                               makeFile(dir, "real", 10)};
    TPreloadThread thread(files);
    QCOMPARE(thread.MaxProgress(), 10);
    Reports reports;
    runPreload(thread, reports);
    QVERIFY(reports.Done);
    QCOMPARE(reports.Progress, (QVector<QPair<qint32, qint32>>{{10, 10}}));
}

void TestLauncherPreload::nothingToRead()
{
    QTemporaryDir dir;
    // Neither file exists: the total is 0, no progress is reported, and completion is still
    // signalled.
    TPreloadThread thread({dir.filePath("x"), dir.filePath("y")});
    QCOMPARE(thread.MaxProgress(), 0);
    Reports reports;
    runPreload(thread, reports);
    QVERIFY(reports.Done);
    QVERIFY(reports.Progress.isEmpty());
}

void TestLauncherPreload::stopBetweenFiles()
{
    QTemporaryDir dir;
    const int page = SystemPageSize();
    const QStringList files = {makeFile(dir, "a", 2 * page), makeFile(dir, "b", 2 * page)};
    TPreloadThread thread(files);
    Reports reports;
    // The stop is noticed only between files: the first is read to its end.
    runPreload(thread, reports, [&] { thread.Stop(); });
    // Completion is not signalled after a stop.
    QVERIFY(!reports.Done);
    QCOMPARE(reports.Progress.last().first, 2 * page);
}

void TestLauncherPreload::freesItself()
{
    QTemporaryDir dir;
    // QPointer becomes null once the thread object is deleted, which SetFreeOnTerminate is
    // expected to do after the run.
    QPointer<TPreloadThread> thread = new TPreloadThread({makeFile(dir, "a", 10)});
    thread->SetFreeOnTerminate(true);
    bool done = false;
    QObject receiver;
    thread->Connect(&receiver, [](qint32, qint32) {}, [&] { done = true; });
    thread->start();
    QTRY_VERIFY(thread.isNull());
    QVERIFY(done);
}

void TestLauncherPreload::progressWidth_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("expected");
    // Expected widths are position*barWidth/max rounded half to even, e.g. 1*10/4 = 2.5 gives 2
    // and 3*10/4 = 7.5 gives 8.
    QTest::newRow("start") << 0 << 100 << 200 << 0;
    QTest::newRow("full") << 100 << 100 << 200 << 200;
    QTest::newRow("half to even, down") << 1 << 4 << 10 << 2;     // 2.5
    QTest::newRow("half to even, up") << 3 << 4 << 10 << 8;       // 7.5
    QTest::newRow("half to even, 1.5") << 1 << 8 << 12 << 2;      // 1.5
    QTest::newRow("half to even, 0.5") << 1 << 8 << 4 << 0;       // 0.5
    QTest::newRow("below half") << 1 << 3 << 10 << 3;             // 3.33
    QTest::newRow("above half") << 2 << 3 << 10 << 7;             // 6.67
    // The product 2000000000*400 exceeds 32 bits, yet the result must still be 380.95 rounded to
    // 381.
    QTest::newRow("large values") << 2000000000 << 2100000000 << 400 << 381;  // 380.95
    QTest::newRow("nothing to read") << 0 << 0 << 400 << 0;
}

void TestLauncherPreload::progressWidth()
{
    QFETCH(int, position);
    QFETCH(int, max);
    QFETCH(int, barWidth);
    QFETCH(int, expected);
    // TRect is given as left, top, right, bottom, so this rectangle is barWidth wide, matching the
    // geometry checks in progressBar.
    QCOMPARE(TPreloadForm::ProgressWidth(position, max, TRect{5, 5, 5 + barWidth, 10}), expected);
}

void TestLauncherPreload::progressBar()
{
    // The bar as a person sees it: grabbed from the shown window over its picture.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("preload.png"));
    QImage image(440, 340, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QVERIFY(image.save(picture));
    TPreloadForm form;
    QVERIFY(form.bgPicture->LoadFromFile(picture));
    form.AutoSizeAndCentre();
    form.SetProgressBounds(TRect{20, 300, 420, 312});
    form.SetProgressColor(0x3020FF);  // red FF, green 20, blue 30
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Before any progress the filled part has zero width.
    QCOMPARE(form.Progress->geometry(), QRect(20, 300, 0, 12));

    const QColor fill(0xFF, 0x20, 0x30);
    const QColor back(Qt::darkBlue);
    // Columns of the bar's middle row that show the fill colour, and whether the rest shows the picture.
    auto filledColumns = [&] {
        QCoreApplication::processEvents();
        const QImage shot = form.screen()->grabWindow(form.winId()).toImage();
        int filled = 0;
        // Row 306 lies in the middle of the bar, which spans rows 300 to 311.
        for (int x = 20; x < 420; ++x) {
            const QColor c = shot.pixelColor(x, 306);
            if (c == fill)
                ++filled;
            else if (c != back)
                return -1;
        }
        // Above and below the bar the picture is untouched.
        if (shot.pixelColor(100, 298) != back || shot.pixelColor(100, 313) != back)
            return -1;
        return filled;
    };
    QCOMPARE(filledColumns(), 0);
    form.SetProgress(50, 100);
    // 50 of 100 over a 400-pixel bar gives 200 pixels.
    QCOMPARE(form.Progress->geometry(), QRect(20, 300, 200, 12));
    QCOMPARE(filledColumns(), 200);
    // The fill grows from the left edge and covers the bar's whole height.
    const QImage half = form.screen()->grabWindow(form.winId()).toImage();
    // These are the top-left and bottom-right pixels of the 200-column fill, with column 220 the
    // first one left unfilled.
    QCOMPARE(half.pixelColor(20, 300), fill);
    QCOMPARE(half.pixelColor(219, 311), fill);
    QCOMPARE(half.pixelColor(220, 306), back);
    form.SetProgress(100, 100);
    QCOMPARE(filledColumns(), 400);
}

void TestLauncherPreload::readsEveryPage()
{
    // A file whose pages are not in memory: after the preload every page is, and every byte
    // went through the reader.
    QTemporaryDir dir;
    const int page = SystemPageSize();
    // 2048 pages plus 123 bytes rounds up to 2049 pages.
    const qint64 size = 2048 * qint64(page) + 123;
    const qint64 pages = (size + page - 1) / page;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    QByteArray content(int(size), Qt::Uninitialized);
    quint64 sum = 0;
    for (qint64 i = 0; i < size; ++i) {
        // The byte values cycle through 0..250, and sum gives the value BytesSum must report.
        content[int(i)] = char(quint8(i % 251));
        sum += quint8(i % 251);
    }
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), size);
        QVERIFY(f.flush());
        // The written pages must reach the disk before the DONTNEED advice can drop them from the
        // cache, so the preload has to read them again.
        QCOMPARE(::fsync(f.handle()), 0);
        QCOMPARE(::posix_fadvise(f.handle(), 0, 0, POSIX_FADV_DONTNEED), 0);
    }
    // Maps the file and asks mincore which pages are resident, counting entries whose low bit is
    // set; returns -1 if mapping or mincore fails.
    auto residentPages = [&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        void *view = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        std::vector<unsigned char> in(size_t(pages), 0);
        int count = -1;
        if (view != MAP_FAILED && ::mincore(view, size_t(size), in.data()) == 0)
            count = int(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
        if (view != MAP_FAILED)
            ::munmap(view, size_t(size));
        ::close(fd);
        return count;
    };
    const int before = residentPages();
    // If more than half the pages are still resident, the test cannot show that the preload
    // brought them in.
    if (before < 0 || before > pages / 2)
        QSKIP("this file system keeps the file's pages in memory");

    TPreloadThread thread({path});
    Reports reports;
    runPreload(thread, reports);
    QVERIFY(reports.Done);
    QCOMPARE(residentPages(), int(pages));
    // A matching sum shows every byte of the file passed through the reader.
    QCOMPARE(thread.BytesSum(), sum);
}

QTEST_MAIN(TestLauncherPreload)
#include "tst_launcherpreload.moc"
