/*
 * Warms the disk cache by reading each listed file through a memory map, page by page, on a worker
 * thread. The constructor fixes the progress total from the file sizes. Execute reads the files in
 * order and checks for interruption between them. AddProgress turns byte counts into roughly a
 * hundred OnProgress reports before OnPreloadDone.
 */
#include "Preload.h"

#include "platform/PageSize.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <numeric>
#include <vector>

TPreloadThread::TPreloadThread(const QStringList &FileList, QObject *parent)
    : QThread(parent)
    , FFileList(FileList)
{
    qint64 total = 0;
    // Only regular files add to the total; ReadFile later skips any file it cannot open.
    for (const QString &f : FFileList) {
        const QFileInfo fi(f);
        if (fi.isFile())
            total += fi.size();
    }
    // Sizes are 32-bit; larger sets are outside what the preload handles.
    FMaxProgress = qint32(qMin<qint64>(total, std::numeric_limits<qint32>::max()));
    FProgress = 0;
    FNextProgress = 0;
    // Example: 1,000,000 bytes gives a step of 10000 bytes between reports.
    FProgressStep = FMaxProgress / 100.0;
}

TPreloadThread::~TPreloadThread()
{
    // A QThread must not be destroyed while running, so it is stopped after the current file and
    // waited for.
    requestInterruption();
    wait();
}

void TPreloadThread::SetFreeOnTerminate(bool free)
{
    if (free)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TPreloadThread::run()
{
    Execute();
}

void TPreloadThread::Execute()
{
    for (const QString &f : qAsConst(FFileList)) {
        if (isInterruptionRequested())
            break;
        ReadFile(f);
    }
    // After Stop, completion is not reported.
    if (!isInterruptionRequested())
        emit OnPreloadDone();
}

void TPreloadThread::ReadFile(const QString &fileName)
{
    const int page = SystemPageSize();
    std::vector<char> buffer(static_cast<size_t>(page));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = file.size();
    // An empty file cannot be mapped.
    if (size <= 0)
        return;  // nothing to map
    const uchar *view = file.map(0, size);
    if (!view)
        return;
    for (qint64 offset = 0; offset < size; offset += page) {
        const qint64 n = qMin<qint64>(page, size - offset);
        std::memcpy(buffer.data(), view + offset, size_t(n));
        // What was read is used (summed), so the compiler cannot drop the read of the page.
        FBytesSum = std::accumulate(buffer.begin(), buffer.begin() + n, FBytesSum,
                                    [](quint64 sum, char c) { return sum + quint8(c); });
        AddProgress(qint32(n));
    }
    file.unmap(const_cast<uchar *>(view));
}

void TPreloadThread::AddProgress(qint32 n)
{
    FProgress += n;
    // Example with step 10000 and 4096-byte pages: 4096 reports (next 10000), 8192 does not, 12288
    // reports (next 20000).
    if (FProgress + 1 >= FNextProgress) {
        // One step per report: the first piece always reports.
        FNextProgress += FProgressStep;
        emit OnProgress(FProgress, FMaxProgress);
    }
}
