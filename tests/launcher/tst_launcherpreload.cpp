#include "Preload.h"
#include "PreloadFrm.h"
#include "platform/PageSize.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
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

struct Reports
{
    QVector<QPair<qint32, qint32>> Progress;
    bool Done = false;
};

// Runs the thread with its reports handled on this (the main) thread, as the launcher does.
void runPreload(TPreloadThread &thread, Reports &reports, std::function<void()> onFirstReport = {})
{
    QObject receiver;
    thread.Connect(&receiver,
                   [&](qint32 pos, qint32 max) {
                       // Reports arrive on the main thread, one at a time.
                       QCOMPARE(QThread::currentThread(), qApp->thread());
                       reports.Progress.append({pos, max});
                       if (reports.Progress.size() == 1 && onFirstReport)
                           onFirstReport();
                   },
                   [&] { reports.Done = true; });
    thread.start();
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
    const qint32 total = 1500 * page + 20;
    TPreloadThread thread(files);
    QCOMPARE(thread.MaxProgress(), total);
    Reports reports;
    runPreload(thread, reports);
    QVERIFY(reports.Done);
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
    const QVector<QPair<qint32, qint32>> expected = {
        {page, 3 * page + 100}, {2 * page, 3 * page + 100}, {3 * page, 3 * page + 100}, {3 * page + 100, 3 * page + 100}};
    QCOMPARE(reports.Progress, expected);
}

void TestLauncherPreload::missingEmptyAndUnreadable()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder");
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
    QVERIFY(!reports.Done);
    QCOMPARE(reports.Progress.last().first, 2 * page);
}

void TestLauncherPreload::freesItself()
{
    QTemporaryDir dir;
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
    QTest::newRow("start") << 0 << 100 << 200 << 0;
    QTest::newRow("full") << 100 << 100 << 200 << 200;
    QTest::newRow("half to even, down") << 1 << 4 << 10 << 2;     // 2.5
    QTest::newRow("half to even, up") << 3 << 4 << 10 << 8;       // 7.5
    QTest::newRow("half to even, 1.5") << 1 << 8 << 12 << 2;      // 1.5
    QTest::newRow("half to even, 0.5") << 1 << 8 << 4 << 0;       // 0.5
    QTest::newRow("below half") << 1 << 3 << 10 << 3;             // 3.33
    QTest::newRow("above half") << 2 << 3 << 10 << 7;             // 6.67
    QTest::newRow("large values") << 2000000000 << 2100000000 << 400 << 381;  // 380.95
    QTest::newRow("nothing to read") << 0 << 0 << 400 << 0;
}

void TestLauncherPreload::progressWidth()
{
    QFETCH(int, position);
    QFETCH(int, max);
    QFETCH(int, barWidth);
    QFETCH(int, expected);
    QCOMPARE(TPreloadForm::ProgressWidth(position, max, TRect{5, 5, 5 + barWidth, 10}), expected);
}

void TestLauncherPreload::progressBar()
{
    TPreloadForm form;
    form.SetProgressBounds(TRect{20, 300, 420, 312});
    QCOMPARE(form.Progress->geometry(), QRect(20, 300, 0, 12));
    form.SetProgress(50, 100);
    QCOMPARE(form.Progress->geometry(), QRect(20, 300, 200, 12));
    form.SetProgressColor(0x3020FF);  // red FF, green 20, blue 30
    QCOMPARE(form.Progress->palette().color(QPalette::Window), QColor(0xFF, 0x20, 0x30));
}

QTEST_MAIN(TestLauncherPreload)
#include "tst_launcherpreload.moc"
