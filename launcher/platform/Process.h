#pragma once

#include <QString>
#include <QStringList>

// Process creation for the launcher. A command line is split with QProcess::splitCommand
// outside Windows, and "\" in it separates folders as "/" does. A program given without a
// folder is looked for as the launcher's system did: first in the launcher's own folder,
// then in the current folder, then on the search path; one with a relative folder beside
// the launcher, then in the current folder. Relative names are made absolute before the
// working folder changes.
namespace LauncherProcess {

// Everything up to and including the last "\", "/" or ":" of the text; empty if none.
QString ExtractCommandDir(const QString &command);

// Resolves the program of a command line; empty when it names no existing program.
QString ResolveProgram(const QString &program, const QString &launcherDir);

// Starts program with args in workingDir and waits without limit. False when it could
// not be started or did not end normally; exitCode then stays untouched.
bool RunAndWait(const QString &program, const QStringList &args, const QString &workingDir, int &exitCode);

// Starts program detached. False when it could not be started.
bool StartDetached(const QString &program, const QStringList &args, const QString &workingDir);

// Starts a whole command line detached; the working folder is the command's folder part
// (for a relative one, the folder the program was found in).
bool StartCommandLine(const QString &command, const QString &launcherDir);

} // namespace LauncherProcess
