// Start-up of VelmoLernen, timed from outside: from process start to its first frame and
// to the frame that shows the shelf filled from the offline store (a stored user, the
// services stopped), against the floor of the stack (bench_startup_floor: the web engine
// initialised and one QML rectangle) measured in the same run, alternately. Peak memory
// is the program's high-water mark a second after the shelf is on screen.
// Usage: bench_startup <VelmoLernen> <bench_startup_floor> <bench_startup_prepare> [runs]
#include "programrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

const int settleMs = 1000;
const int timeoutMs = 60000;
const int shelfSizes[] = {4, 1000};

struct Sample
{
    double firstFrameMs = -1;
    double shelfMs = -1;
    qint64 peakKib = 0;
    qint64 helpersKib = 0;
};

qint64 statusKib(qint64 pid, const char *field)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Every process below pid (the web engine's helpers, if it started any).
QList<qint64> descendants(qint64 pid)
{
    QList<qint64> found;
    QList<qint64> parents{pid};
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (const QString &entry : all) {
            bool ok = false;
            const qint64 child = entry.toLongLong(&ok);
            if (ok && statusKib(child, "PPid:") == parent) {
                found << child;
                parents << child;
            }
        }
    }
    return found;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(path, target)) {
            return false;
        } else {
            QFile::setPermissions(target, it.fileInfo().permissions());
        }
    }
    return true;
}

// Starts the program, waits for its lines on standard error, reads its peak memory and
// ends it with SIGTERM. An empty shelfLine measures the first frame only.
bool measure(const QString &program, const QProcessEnvironment &env, const QByteArray &frameLine,
             const QByteArray &shelfLine, Sample *sample)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    QByteArray log;
    QElapsedTimer timer;
    timer.start();
    process.start(program, QStringList());
    if (!process.waitForStarted())
        return false;
    QByteArray pending;
    while (timer.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        const double now = timer.nsecsElapsed() / 1e6;
        pending += process.readAllStandardError();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            log += line + '\n';
            if (sample->firstFrameMs < 0 && line == frameLine)
                sample->firstFrameMs = now;
            if (!shelfLine.isEmpty() && sample->shelfMs < 0 && line == shelfLine)
                sample->shelfMs = now;
        }
        if (sample->firstFrameMs >= 0 && (shelfLine.isEmpty() || sample->shelfMs >= 0))
            break;
    }
    const bool done = sample->firstFrameMs >= 0 && (shelfLine.isEmpty() || sample->shelfMs >= 0);
    if (done) {
        QThread::msleep(settleMs);
        sample->peakKib = statusKib(process.processId(), "VmHWM:");
        for (qint64 helper : descendants(process.processId()))
            sample->helpersKib += statusKib(helper, "VmHWM:");
    }
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    if (!done)
        std::fprintf(stderr, "%s: no \"%s\" within %d s; its log:\n%s\n", qPrintable(program),
                     (sample->firstFrameMs < 0 ? frameLine : shelfLine).constData(), timeoutMs / 1000,
                     log.right(4000).constData());
    return done;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_startup <VelmoLernen> <bench_startup_floor> <bench_startup_prepare> [runs]\n");
        return 2;
    }
    const int runs = args.size() > 4 ? std::max(1, args.at(4).toInt()) : 5;
    QTemporaryDir work;
    if (!work.isValid())
        return 1;

    // The real program in a folder of its own, with deployment settings that point every
    // server at a local port where nothing listens: the services are stopped.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const QString stopped = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    const QString program = work.filePath(QStringLiteral("bin/VelmoLernen"));
    QDir().mkpath(work.filePath(QStringLiteral("bin")));
    if (::link(QFile::encodeName(args.at(1)).constData(), QFile::encodeName(program).constData()) != 0
        && !QFile::copy(args.at(1), program)) {
        std::fprintf(stderr, "cannot place %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QFile deployment(work.filePath(QStringLiteral("bin/deployment.json")));
    if (!deployment.open(QIODevice::WriteOnly))
        return 1;
    deployment.write(QJsonDocument(QJsonObject{{QStringLiteral("ssoHost"), stopped},
                                               {QStringLiteral("keycloakHost"), stopped},
                                               {QStringLiteral("bridgeHost"), stopped},
                                               {QStringLiteral("annotationHost"), stopped},
                                               {QStringLiteral("remoteSettingsBase"), stopped}})
                         .toJson());
    deployment.close();

    // One prepared home per shelf size (making the key pair takes a while); each run
    // starts from a fresh copy.
    for (int size : shelfSizes) {
        QProcess prepare;
        prepare.setProcessEnvironment(ProgramRun::homeEnvironment(work.filePath(QStringLiteral("home-%1").arg(size))));
        prepare.setProcessChannelMode(QProcess::ForwardedChannels);
        prepare.start(args.at(3), {QString::number(size)});
        if (!prepare.waitForFinished(120000) || prepare.exitCode() != 0) {
            std::fprintf(stderr, "preparing the home with %d products failed\n", size);
            return 1;
        }
    }

    // Our lines only: the program's own log would cost time the delivered build does not spend.
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    QVector<double> floorMs;
    QVector<qint64> floorKib;
    QVector<double> firstMs[2], shelfMs[2];
    qint64 peakKib[2] = {0, 0}, helpersKib[2] = {0, 0};
    std::printf("startup: %d runs each after one warm-up, alternately; display %s, platform %s\n", runs,
                qPrintable(base.value(QStringLiteral("DISPLAY"), QStringLiteral("-"))),
                qPrintable(base.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))));
    for (int run = 0; run <= runs; ++run) {
        Sample floor;
        const QString floorHome = work.filePath(QStringLiteral("floor-home"));
        QDir(floorHome).removeRecursively();
        QDir().mkpath(floorHome);
        if (!measure(args.at(2), ProgramRun::homeEnvironment(floorHome), "floor first frame", QByteArray(), &floor))
            return 1;
        if (run > 0) {
            floorMs << floor.firstFrameMs;
            floorKib << floor.peakKib;
        }
        for (int i = 0; i < 2; ++i) {
            const QString home = work.filePath(QStringLiteral("run-home"));
            QDir(home).removeRecursively();
            if (!copyTree(work.filePath(QStringLiteral("home-%1").arg(shelfSizes[i])), home))
                return 1;
            QProcessEnvironment env = ProgramRun::homeEnvironment(home);
            env.insert(QStringLiteral("VELMO_LOG_STARTUP_FRAMES"), QStringLiteral("1"));
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmo.*=false"));
            Sample ours;
            const QByteArray shelfLine = QByteArray("VelmoLernen shelf drawn, ") + QByteArray::number(shelfSizes[i])
                + " products";
            if (!measure(program, env, "VelmoLernen first frame", shelfLine, &ours))
                return 1;
            if (run == 0)
                continue;
            firstMs[i] << ours.firstFrameMs;
            shelfMs[i] << ours.shelfMs;
            peakKib[i] = std::max(peakKib[i], ours.peakKib);
            helpersKib[i] = std::max(helpersKib[i], ours.helpersKib);
            std::printf("  run %d: floor %.0f ms | %d products: first frame %.0f ms, shelf %.0f ms\n", run,
                        floor.firstFrameMs, shelfSizes[i], ours.firstFrameMs, ours.shelfMs);
        }
        std::fflush(stdout);
    }

    const double floorMedian = median(floorMs);
    std::printf("median of %d runs, from process start\n", runs);
    std::printf("  floor (web engine + one QML rectangle): first frame %6.0f ms, peak RSS %.1f MiB\n", floorMedian,
                *std::max_element(floorKib.begin(), floorKib.end()) / 1024.0);
    for (int i = 0; i < 2; ++i) {
        const double first = median(firstMs[i]);
        const double shelf = median(shelfMs[i]);
        std::printf("  VelmoLernen, %4d products: first frame %6.0f ms (%.2f x the floor; goal <= 1.3), "
                    "shelf drawn %6.0f ms (%.0f ms beyond the floor%s), peak RSS %.1f MiB",
                    shelfSizes[i], first, first / floorMedian, shelf, shelf - floorMedian,
                    shelfSizes[i] == 1000 ? "; goal: the shelf in under 1 s" : "", peakKib[i] / 1024.0);
        if (helpersKib[i] > 0)
            std::printf(" (+ %.1f MiB in web engine helpers)", helpersKib[i] / 1024.0);
        std::printf("\n");
    }
    return 0;
}
