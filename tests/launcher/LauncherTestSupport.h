#pragma once

// Helpers shared by the launcher tests: a dialog provider that answers instead of a user,
// and a small HTTP server on its own thread (the launcher blocks its main thread while it
// waits for the network, so the server must not live there).

#include "platform/Dialogs.h"

#include <QDialog>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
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

// Answers every GET with the configured reply for its path; a silent path accepts the
// connection and never answers.
class MiniHttpServer : public QThread
{
public:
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

    void SetReply(const QByteArray &path, const Reply &reply)
    {
        QMutexLocker lock(&FMutex);
        FReplies.insert(path, reply);
    }
    QString Url(const QByteArray &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QString::fromLatin1(path));
    }
    int RequestCount() const
    {
        QMutexLocker lock(&FMutex);
        return FRequests.size();
    }
    QByteArray LastRequest() const
    {
        QMutexLocker lock(&FMutex);
        return FRequests.isEmpty() ? QByteArray() : FRequests.last();
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        FPort = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
            }
        });
        FReady.release();
        exec();
    }

private:
    void Serve(QTcpSocket *socket)
    {
        QByteArray &buffer = FBuffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.clear();
        const QByteArray path = head.split(' ').value(1);
        Reply reply;
        {
            QMutexLocker lock(&FMutex);
            FRequests.append(head);
            reply = FReplies.value(path, Reply{404, QByteArray("not found"), false});
        }
        if (reply.Silent)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.Status) + " X\r\n"
                         "Content-Type: application/json\r\n"
                         "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\n"
                         "Connection: close\r\n\r\n" + reply.Body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QSemaphore FReady;
    quint16 FPort = 0;
    mutable QMutex FMutex;
    QHash<QByteArray, Reply> FReplies;
    QVector<QByteArray> FRequests;
    QHash<QTcpSocket *, QByteArray> FBuffers;
};

// A file that carries our version record between other bytes, like a built program.
inline QByteArray VersionedFileContent(const QByteArray &version)
{
    return QByteArray(300, '\x7f') + QByteArray("VELMO-FILE-") + "VERSION:" + version + QByteArray(1, '\0')
           + QByteArray(300, '\x01');
}
