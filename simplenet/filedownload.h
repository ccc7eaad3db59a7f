#pragma once

#include "request.h"

class QFile;
class QFileDevice;

namespace SimpleNet {

// Writes the body of a reply to `destination`, either at the end or while it arrives
// (writeOnReceive). File problems are reported through customError.
class FileDownload : public Request
{
    Q_OBJECT
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY destinationChanged)

public:
    enum FileDownloadError {
        DataNotSaved = 6,
        CouldNotOpenFile = 7,
        CouldNotWriteToFile = 8,
        CouldNotCloseFile = 9,
        CustomFileDownloadError = 10
    };
    Q_ENUM(FileDownloadError)

    FileDownload(QNetworkAccessManager* network, QObject* parent);
    explicit FileDownload(QObject* parent = nullptr);
    ~FileDownload() override;

    bool writeOnReceive() const { return m_writeOnReceive; }
    void setWriteOnReceive(bool writeOnReceive);
    bool removeOnError() const { return m_removeOnError; }
    void setRemoveOnError(bool removeOnError);
    QString destination() const { return m_destination; }
    void setDestination(const QString& destination);

    // Creates the missing folders and opens the file truncated for reading and writing.
    static bool openFile(QFile* file);
    // Writes all `size` bytes. A write that the system cuts short (the disk filled up)
    // sets no error of its own: the rest is tried once more, which fails with the real
    // cause, so that file->errorString() says why. For unbuffered files.
    static bool writeAll(QFileDevice* file, const char* data, qint64 size);

    // Why the file could not be opened, written or closed (the system's words), when
    // that ended the run; empty otherwise.
    QString fileError() const { return m_fileError; }

signals:
    void writeOnReceiveChanged(bool writeOnReceive);
    void removeOnErrorChanged(bool removeOnError);
    void destinationChanged(QString destination);

protected:
    // Where the body of the current reply goes in the destination: 0 (the default for
    // every reply) starts the file afresh; N keeps its first N bytes and appends (a
    // reply that continues an earlier, partial body). Set before the body arrives.
    void setWriteOffset(qint64 offset) { m_writeOffset = offset; }
    // Opens the destination now, as the write offset says, instead of at the first
    // bytes; false when it cannot be opened. A subclass calls it once it knows what the
    // reply's body is, so the file on disk says so before anything arrives.
    bool openDestination();
    // The reply ended without a network error and with all the bytes it announced.
    bool isBodyComplete() const;
    // The body bytes of the current reply so far, on disk and not yet written.
    qint64 receivedBodyBytes() const;

protected slots:
    void updateReady() override;
    void onReplyChanged() override;
    void setFailed() override;
    void setAborted() override;
    void setFinished() override;
    virtual void writeReceived();

private:
    // Ends the run with a file error; `customError` says which.
    void failWith(int customError);
    // Notes and logs why a file operation failed.
    void noteFileError(const char* what);
    bool saveAtOnce(const QByteArray& body) const;
    void removeStreamingFileOnError();
    void closeStreamingFile();
    void takeExpectedSize();

    bool m_writeOnReceive = false;
    bool m_removeOnError = false;
    QString m_destination;
    QFile* m_file = nullptr;
    QString m_fileError;
    QByteArray m_copyBuffer;
    // A write while receiving went wrong; the run must not end as Finished.
    bool m_writeFailed = false;
    // Body size announced by the server (-1: unknown) and bytes written while receiving.
    qint64 m_expectedSize = -1;
    qint64 m_received = 0;
    qint64 m_writeOffset = 0;
};

} // namespace SimpleNet
