#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

class QIODevice;

// The internet session of one Get: the user agent, the limits of the whole document, and
// the flag that closing the session sets so that a pending open gives up.
class THTTPSession
{
public:
    QString Agent;
    QDeadlineTimer Deadline;
    qint64 MaxSize = 0;
    std::atomic<bool> Closed{false};
};

// An opened request: the response has been received and its body waits to be read.
class THTTPRequestHandle
{
public:
    // Reads up to maxSize bytes of the body; 0 at the end.
    qint64 Read(char *data, qint64 maxSize);
    QByteArray Body;

private:
    qint64 FPos = 0;
};

// Opens URL on the session (always from the server, no user interface) and receives the
// body. Releases opened, if given, as soon as the response headers are in or the attempt
// has failed. A body larger than the session's MaxSize, or one not complete by its
// Deadline, fails. On failure gives nullptr with the error code (non-zero) and its text.
std::unique_ptr<THTTPRequestHandle> OpenRequest(THTTPSession &session, const QString &url, QSemaphore *opened,
                                            int &errorCode, QString &errorText);

// One connection attempt on a worker thread, so that the caller can give up after a time.
class TConnectionThread : public QThread
{
    Q_OBJECT
public:
    explicit TConnectionThread(QObject *parent = nullptr);

    // Inputs
    std::shared_ptr<THTTPSession> Hsession;
    QString URL;
    // Outputs, valid once the thread has ended.
    std::unique_ptr<THTTPRequestHandle> HService;
    int LastError = 0;
    QString LastErrorText;
    int ReturnValue = 1;
    // Released when the connection is open (headers received) or has failed.
    QSemaphore Opened;

protected:
    void run() override;
    void Execute();
};

// Minimal HTTP client with a time limit for opening the connection.
class THTTPClient : public QObject
{
    Q_OBJECT
public:
    explicit THTTPClient(QObject *AOwner = nullptr);

    static const qint32 DefaultDocumentTimeout = 30000;
    static const qint64 DefaultMaxSize = 64 * 1024;

    QString Agent = QStringLiteral("Velmo Starter");
    QString URL;
    // Milliseconds until the server has answered; 0 or less: no limit of its own.
    qint32 ConnectionTimeout = 0;
    // Milliseconds for the whole document, connection included, and its largest size:
    // a silent, dripping or endless server must not hold the launcher for ever.
    qint32 DocumentTimeout = DefaultDocumentTimeout;
    qint64 MaxSize = DefaultMaxSize;

    // Writes the body of URL into Response; throws ELauncherError on failure.
    void Get(QIODevice &Response);

private:
    void RaiseInternetError(int code, const QString &text);
};
