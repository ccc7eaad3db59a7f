#include "singleinstance.h"

#include "applicationsettings.h"
#include "logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace VelmoApp {

namespace {

const QByteArray activateMessage = "activate\n";
const QByteArray answer = "ok\n";

} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent)
    , m_dataFolder(dataFolder)
{
    // The data folder may be made here, before anything else: closed to others from the start.
    ApplicationSettings::prepareOwnerOnlyFolder(m_dataFolder);
    // One name per data folder: another user, or another data folder, has its own.
    const QByteArray folder = QDir(m_dataFolder).canonicalPath().toUtf8();
    const QString name = QStringLiteral("velmo_lernen-%1")
                             .arg(QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16)));
    m_serverName = name;
#ifndef Q_OS_WIN
    // In the user's own runtime folder, not the temporary folder that all users share
    // (there only when the runtime folder is unusable).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        m_serverName = runtime + QLatin1Char('/') + name;
#endif
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::start()
{
    m_lock = std::make_unique<QLockFile>(m_dataFolder + QStringLiteral("/velmo_lernen.lock"));
    // Never stale by age: a program may run for days. A lock whose process is gone is
    // stale all the same, and QLockFile takes it over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock (read-only, say): better two windows than none.
        qCWarning(lcApp) << "SingleInstance cannot lock the data folder" << m_dataFolder << m_lock->error();
        m_lock.reset();
        return true;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    m_lock->getLockInfo(&pid, &host, &application);
    qCInfo(lcApp) << "SingleInstance: the program runs already as process" << pid;
    m_lock.reset();
    handOver();
    return false;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock: a socket left by a crashed program is nobody's.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qCWarning(lcApp) << "SingleInstance cannot listen at" << m_serverName << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Anything but the one message is dropped unread.
            if (socket->bytesAvailable() < activateMessage.size())
                return;
            const bool activate = socket->read(activateMessage.size()) == activateMessage;
            if (activate) {
                qCInfo(lcApp) << "SingleInstance: a second start asks for the window";
                emit activationRequested();
                socket->write(answer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

void SingleInstance::handOver()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < handOverMs) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (!socket.waitForConnected(500)) {
            // The running program may not listen yet.
            QThread::msleep(100);
            continue;
        }
        socket.write(activateMessage);
        if (!socket.waitForBytesWritten(1000))
            continue;
        // The running program answers once its event loop runs.
        QByteArray reply;
        while (!reply.contains('\n') && clock.elapsed() < handOverMs && socket.waitForReadyRead(int(qMax<qint64>(1, handOverMs - clock.elapsed()))))
            reply += socket.readAll();
        if (reply.startsWith(answer)) {
            qCInfo(lcApp) << "SingleInstance handed over to the running program";
            return;
        }
        break;
    }
    qCWarning(lcApp) << "SingleInstance: the running program did not answer";
}

} // namespace VelmoApp
