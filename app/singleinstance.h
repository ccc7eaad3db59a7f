#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace VelmoApp {

// One running program per user data folder. The first start holds a lock file in the
// data folder and listens for later starts; a later start finds the lock held, asks
// the running program to bring its window to the front and ends (a double click on the
// launcher starts the program twice). A lock left by a program that crashed or was
// killed names a process that is gone and is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True: this is the one program, and it listens from now on. False: another one
    // runs and was asked to come to the front.
    bool start();

    // How long a later start tries to reach the running program, which may still be
    // starting up itself.
    static constexpr int handOverMs = 10000;

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    void listen();
    void handOver();
    void onConnection();

    QString m_dataFolder;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace VelmoApp
