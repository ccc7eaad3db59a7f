#pragma once

// Running one of our programs as a separate process, the way a desktop session starts it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace ProgramRun {

// This environment with HOME at `home` and none of the caller's XDG folders, so that
// every per-user folder of the program lies below `home`.
inline QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The process's output until it holds `marker`, the process ends or `timeoutMs` passed.
inline QByteArray readUntil(QProcess &process, const QByteArray &marker, int timeoutMs = 60000)
{
    QByteArray log;
    QElapsedTimer timer;
    timer.start();
    while (!log.contains(marker) && timer.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(500);
        log += process.readAll();
    }
    return log + process.readAll();
}

} // namespace ProgramRun
