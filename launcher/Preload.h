#pragma once

#include <QStringList>
#include <QThread>

// Reads a list of files once, so that the program started afterwards finds them in the
// disk cache. Reports progress and completion to the main thread and waits until the
// main thread has handled each report. Frees itself when it ends if asked to.
class TPreloadThread : public QThread
{
    Q_OBJECT
public:
    // Created suspended: start() runs it.
    explicit TPreloadThread(const QStringList &FileList, QObject *parent = nullptr);
    ~TPreloadThread() override;

    // Connects the thread to the main thread's handlers; every report waits for them.
    template <typename Receiver, typename ProgressSlot, typename DoneSlot>
    void Connect(Receiver *receiver, ProgressSlot onProgress, DoneSlot onDone)
    {
        connect(this, &TPreloadThread::OnProgress, receiver, onProgress, Qt::BlockingQueuedConnection);
        connect(this, &TPreloadThread::OnPreloadDone, receiver, onDone, Qt::BlockingQueuedConnection);
    }
    void SetFreeOnTerminate(bool free);
    // Asks the thread to stop; it does so before the next file.
    void Stop() { requestInterruption(); }

    qint32 MaxProgress() const { return FMaxProgress; }
    // Sum of all bytes read, valid once the thread has ended.
    quint64 BytesSum() const { return FBytesSum; }

signals:
    void OnProgress(qint32 Position, qint32 Max);
    void OnPreloadDone();

protected:
    void run() override;
    void Execute();

private:
    void ReadFile(const QString &fileName);
    void AddProgress(qint32 n);

    QStringList FFileList;
    qint32 FProgress = 0;
    qint32 FMaxProgress = 0;
    double FNextProgress = 0;
    double FProgressStep = 0;
    quint64 FBytesSum = 0;
};
