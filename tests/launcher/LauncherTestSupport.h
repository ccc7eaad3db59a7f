#pragma once

// Helpers shared by the launcher tests: a dialog provider that answers instead of a user,
// and a small HTTP server on its own thread (the launcher blocks its main thread while it
// waits for the network, so the server must not live there).

#include "platform/Dialogs.h"
#include "testhttpserver.h"

#include <QDialog>
#include <QSemaphore>
#include <QThread>
#include <QVector>
#include <functional>

struct RecordedMessage
{
    QString Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
};

class ScriptedDialogs : public TDialogProvider
{
public:
    ScriptedDialogs() { TDialogProvider::Install(this); }
    ~ScriptedDialogs() override { TDialogProvider::Install(nullptr); }

    int MessageBox(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        Messages.append({text, type, buttons});
        if (buttons == mbYesNo)
            return YesNoAnswer;
        return mrOk;
    }

    // The dialog is shown without a nested loop; OnDialog acts as the user and ends it.
    int ShowModal(QDialog *dialog) override
    {
        ++DialogsShown;
        dialog->setResult(mrNone);
        dialog->show();
        if (OnDialog)
            OnDialog(dialog);
        else
            dialog->done(mrClose);
        const int result = dialog->result();
        dialog->hide();
        return result;
    }

    QStringList Texts() const
    {
        QStringList out;
        for (const RecordedMessage &m : Messages)
            out << m.Text;
        return out;
    }

    QVector<RecordedMessage> Messages;
    int YesNoAnswer = mrNo;
    int DialogsShown = 0;
    std::function<void(QDialog *)> OnDialog;
};

// The local test server on a thread of its own: the launcher blocks its main thread while
// it waits for the network, so the server must not live there. Every call is carried out
// on the server's thread.
class MiniHttpServer : public QThread
{
public:
    // The short form of a reply; Silent accepts the request and never answers.
    struct Reply
    {
        int Status = 200;
        QByteArray Body;
        bool Silent = false;
    };

    MiniHttpServer()
    {
        start();
        FReady.acquire();
    }
    ~MiniHttpServer() override
    {
        quit();
        wait();
    }

    void Route(const QByteArray &path, const VelmoTest::HttpReply &reply)
    {
        OnServer([&] { FServer->route(path, reply); });
    }
    void SetReply(const QByteArray &path, const Reply &reply)
    {
        VelmoTest::HttpReply http = VelmoTest::HttpReply::json(reply.Body, reply.Status);
        if (reply.Silent)
            http.delayMs = 10 * 60 * 1000;
        Route(path, http);
    }
    QString Url(const QByteArray &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QString::fromLatin1(path));
    }
    int RequestCount() const
    {
        int count = 0;
        OnServer([&] { count = FServer->requestCount(); });
        return count;
    }
    VelmoTest::RecordedRequest LastRequest() const
    {
        VelmoTest::RecordedRequest request;
        OnServer([&] { request = FServer->lastRequest(); });
        return request;
    }

protected:
    void run() override
    {
        VelmoTest::TestHttpServer server;
        server.listen();
        FPort = server.port();
        FServer = &server;
        FReady.release();
        exec();
    }

private:
    template <typename F>
    void OnServer(F f) const
    {
        QMetaObject::invokeMethod(FServer, f, Qt::BlockingQueuedConnection);
    }

    QSemaphore FReady;
    quint16 FPort = 0;
    VelmoTest::TestHttpServer *FServer = nullptr;
};

// A valid update document naming a newer version than any test program carries, sent so
// slowly (silent for a while, or one byte at a time) that only a time limit stops the
// check before the document is complete.
inline VelmoTest::HttpReply SlowNewerDocument(bool drip, int totalMs)
{
    const QByteArray doc = R"({"latest_version":"99.0","url":"http://example.invalid/dl","message":"Neu"})";
    VelmoTest::HttpReply reply = VelmoTest::HttpReply::json(doc);
    if (drip) {
        reply.chunkSize = 1;
        reply.chunkDelayMs = qMax(1, totalMs / doc.size());
    } else {
        reply.delayMs = totalMs;
    }
    return reply;
}

// A file that carries our version record between other bytes, like a built program.
inline QByteArray VersionedFileContent(const QByteArray &version)
{
    return QByteArray(300, '\x7f') + QByteArray("VELMO-FILE-") + "VERSION:" + version + QByteArray(1, '\0')
           + QByteArray(300, '\x01');
}
