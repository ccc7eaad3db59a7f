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
    const QString local = QDir::fromNativeSeparators(LocalDir(program));
    if (QDir::isAbsolutePath(local))
        return IsExecutableFile(local) ? QDir::cleanPath(local) : QString();
    // A relative name, with folders or without, is looked for beside the launcher first,
    // then in the current folder; only a bare name is looked for on the search path.
    for (const QString &base : {launcherDir, QDir::currentPath()}) {
        if (base.isEmpty())
            continue;
        const QString path = QDir::cleanPath(QDir(base).absoluteFilePath(local));
        if (IsExecutableFile(path))
            return path;
    }
    return local.contains(QLatin1Char('/')) ? QString() : QStandardPaths::findExecutable(local);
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
    const QString programText = parts.takeFirst();
    const QString program = ResolveProgram(programText, launcherDir);
    if (program.isEmpty())
        return false;
    // Quotes around a program path are no part of its folder. A relative folder is the
    // one the program was found in; when the folder part of the whole line names no
    // folder (a "/" in an argument), the program's own folder is used too.
    QString dir = LocalDir(ExtractCommandDir(command).remove(QLatin1Char('"')));
    if (!dir.isEmpty() && !(QDir::isAbsolutePath(dir) && QFileInfo(dir).isDir()))
        dir = ExtractCommandDir(programText).isEmpty() ? QString() : QFileInfo(program).absolutePath();
    return StartDetached(program, parts, dir);
}

} // namespace LauncherProcess
