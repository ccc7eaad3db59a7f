#include "Process.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace LauncherProcess {

QString ExtractCommandDir(const QString &command)
{
    int last = -1;
    for (const QChar sep : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        last = qMax(last, command.lastIndexOf(sep));
    return command.left(last + 1);
}

namespace {
bool IsExecutableFile(const QString &path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

// Lines written for Windows separate folders with "\"; here that is "/".
QString LocalDir(const QString &dir)
{
#ifdef Q_OS_WIN
    return dir;
#else
    QString d = dir;
    return d.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
}

QString AbsoluteDir(const QString &dir)
{
    return dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}
} // namespace

QString ResolveProgram(const QString &program, const QString &launcherDir)
{
    if (program.isEmpty())
        return QString();
    if (program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\'))) {
        const QString path = QFileInfo(QDir::fromNativeSeparators(program)).absoluteFilePath();
        return IsExecutableFile(path) ? path : QString();
    }
    if (!launcherDir.isEmpty()) {
        const QString beside = QDir(launcherDir).absoluteFilePath(program);
        if (IsExecutableFile(beside))
            return beside;
    }
    const QString here = QDir::current().absoluteFilePath(program);
    if (IsExecutableFile(here))
        return here;
    return QStandardPaths::findExecutable(program);
}

bool RunAndWait(const QString &program, const QStringList &args, const QString &workingDir, int &exitCode)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(AbsoluteDir(workingDir));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return false;
    exitCode = process.exitCode();
    return true;
}

bool StartDetached(const QString &program, const QStringList &args, const QString &workingDir)
{
    const QString dir = AbsoluteDir(workingDir);
    if (!dir.isEmpty() && !QFileInfo(dir).isDir())
        return false;
    return QProcess::startDetached(program, args, dir);
}

bool StartCommandLine(const QString &command, const QString &launcherDir)
{
    QStringList parts = QProcess::splitCommand(command);
    if (parts.isEmpty())
        return false;
    const QString program = ResolveProgram(parts.takeFirst(), launcherDir);
    if (program.isEmpty())
        return false;
    // Quotes around a program path are no part of its folder. When the folder part of the
    // whole line names no folder (a "/" in an argument), the program's own folder is used.
    QString dir = ExtractCommandDir(command).remove(QLatin1Char('"'));
    if (!dir.isEmpty() && !QFileInfo(LocalDir(dir)).isDir())
        dir = ExtractCommandDir(QProcess::splitCommand(command).value(0));
    return StartDetached(program, parts, LocalDir(dir));
}

} // namespace LauncherProcess
