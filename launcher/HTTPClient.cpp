/*
 * Fetches one document over HTTP into memory, within limits on size and time, and copies it into
 * the caller's device. Get builds a shared THTTPSession and either calls OpenRequest on its own
 * thread or runs it on a TConnectionThread. That thread releases its Opened semaphore once the
 * headers are in. If the caller's wait runs out first, it sets the session's Closed flag, and
 * OpenRequest polls that flag and aborts. The received body sits in a THTTPRequestHandle, which
 * Get drains in chunks.
 */
#include "HTTPClient.h"

#include "platform/Errors.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <cstring>

qint64 THTTPRequestHandle::Read(char *data, qint64 maxSize)
{
    // Example: a 3000-byte Body at FPos 2048 with maxSize 1024 gives 952 bytes; the next call
    // gives 0, which ends the caller's loop.
    const qint64 n = qMin<qint64>(maxSize, Body.size() - FPos);
    if (n <= 0)
        return 0;
    std::memcpy(data, Body.constData() + FPos, size_t(n));
    FPos += n;
    return n;
}

std::unique_ptr<THTTPRequestHandle> OpenRequest(THTTPSession &session, const QString &url, QSemaphore *opened,
                                            int &errorCode, QString &errorText)
{
    // The flag makes the semaphore be released at most once, whether the headers arrive first or
    // the attempt ends without them.
    bool released = false;
    auto releaseOpened = [&] {
        if (opened && !released) {
            released = true;
            opened->release();
        }
    };

    // The reply is declared after the manager, so it is destroyed first.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, session.Agent);
    // Every request goes to the network, and nothing is kept in the cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Never more than the allowed size waits in the reply's buffer.
    reply->setReadBufferSize(session.MaxSize + 1);
    QByteArray body;
    // limit keeps the first reason the transfer was cut; later stops only abort again.
    enum { Running, TooLarge, TimedOut } limit = Running;
    auto stop = [&](decltype(limit) reason) {
        if (limit == Running)
            limit = reason;
        reply->abort();
    };
    auto receive = [&] {
        body += reply->readAll();
        // With MaxSize 65536 the read buffer holds 65537 bytes, so one byte over the limit is
        // enough to see that the body is too large.
        if (body.size() > session.MaxSize)
            stop(TooLarge);
    };
    QEventLoop loop;
    // Headers are in, so the waiting caller is let go; a Content-Length of 70000 against MaxSize
    // 65536 stops the transfer before any body is read.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        releaseOpened();
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > session.MaxSize)
            stop(TooLarge);
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, receive);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Closing the session from another thread ends the pending open.
    QTimer watch;
    // Runs every 20 ms. An abort here leaves limit at Running, so the result takes the error
    // branch with the reply's own error.
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (session.Closed.load())
            reply->abort();
    });
    watch.start(20);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stop(TimedOut); });
    // The remaining time is clamped at 0, so a deadline already spent fires at once.
    deadline.start(int(qMax<qint64>(0, session.Deadline.remainingTime())));
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    watch.stop();
    deadline.stop();
    // This collects bytes that came after the last readyRead; after a stop, the cut body is not
    // grown.
    if (limit == Running)
        receive();

    // The status code is not looked at: any response that arrived counts, only its body matters.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    std::unique_ptr<THTTPRequestHandle> handle;
    if (limit == TooLarge) {
        errorCode = int(QNetworkReply::UnknownContentError);
        errorText = QStringLiteral("Die Antwort ist größer als %1 Bytes.").arg(session.MaxSize);
    } else if (limit == TimedOut) {
        errorCode = int(QNetworkReply::TimeoutError);
        errorText = QStringLiteral("Die Antwort war nicht rechtzeitig vollständig.");
    } else if (answered && !session.Closed.load()) {
        handle = std::make_unique<THTTPRequestHandle>();
        handle->Body = body;
        errorCode = 0;
        errorText.clear();
    } else {
        // A failure that has no error of its own still gets a non-zero code, since 0 means
        // success.
        errorCode = reply->error() != QNetworkReply::NoError ? int(reply->error()) : int(QNetworkReply::UnknownNetworkError);
        errorText = reply->errorString();
    }
    releaseOpened();
    return handle;
}

TConnectionThread::TConnectionThread(QObject *parent)
    : QThread(parent)
{
}

void TConnectionThread::run()
{
    Execute();
}

void TConnectionThread::Execute()
{
    int code = 0;
    QString text;
    // Opened is passed so that Get's tryAcquire learns when the headers are in.
    HService = OpenRequest(*Hsession, URL, &Opened, code, text);
    if (HService) {
        ReturnValue = 0;
        LastError = 0;
    } else {
        ReturnValue = 1;
        LastError = code;
        LastErrorText = text;
    }
}

THTTPClient::THTTPClient(QObject *AOwner)
    : QObject(AOwner)
{
}

void THTTPClient::RaiseInternetError(int code, const QString &text)
{
    // Code 0 means no error, so nothing is thrown.
    if (code == 0)
        return;
    // The text is cut to 256 characters and trailing line breaks are dropped before the URL is
    // added after a carriage return.
    QString message = text.left(256);
    while (message.endsWith(QLatin1Char('\r')) || message.endsWith(QLatin1Char('\n')))
        message.chop(1);
    throw ELauncherError(message + QStringLiteral("\rURL: ") + URL);
}

void THTTPClient::Get(QIODevice &Response)
{
    // The system proxy configuration is switched on once per process, the first time any Get runs.
    static const bool systemProxy = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    Q_UNUSED(systemProxy)

    auto session = std::make_shared<THTTPSession>();
    session->Agent = Agent;
    // The whole document, connection included, must arrive within this time of at least 1 ms.
    session->Deadline = QDeadlineTimer(qMax(1, DocumentTimeout));
    session->MaxSize = qMax<qint64>(0, MaxSize);

    std::unique_ptr<THTTPRequestHandle> handle;
    int code = 0;
    QString text;
    // With no connection timeout, the request runs on the calling thread and no semaphore is used.
    if (ConnectionTimeout < 1) {
        handle = OpenRequest(*session, URL, nullptr, code, text);
    } else {
        TConnectionThread thread;
        thread.Hsession = session;
        thread.URL = URL;
        thread.start();
        if (!thread.Opened.tryAcquire(1, ConnectionTimeout)) {
            // Closing the session makes the pending open fail.
            session->Closed = true;
        }
        // The thread object lives on this stack, so it must end here; after Closed, the watch
        // timer aborts it within about 20 ms.
        thread.wait();
        if (thread.ReturnValue != 0) {
            code = thread.LastError;
            text = thread.LastErrorText;
        } else {
            handle = std::move(thread.HService);
        }
    }

    if (!handle) {
        RaiseInternetError(code, text);
        return;
    }
    char buffer[1024];
    for (;;) {
        const qint64 n = handle->Read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        // A short write counts as a failure of the response device.
        if (Response.write(buffer, n) != n)
            throw ELauncherError(Response.errorString() + QStringLiteral("\rURL: ") + URL);
    }
}
