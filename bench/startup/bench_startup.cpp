// Start-up of VelmoLernen, timed from outside: from process start to each moment of its
// start-up (web engine, application object, global objects, signed in from the user file,
// store loaded, root document created, window shown, cards created, first frame, shelf
// drawn), against the floor of the stack (bench_startup_floor: the web engine initialised
// and one QML rectangle) measured in the same run, alternately. Both programs write each
// moment with the monotonic clock; this program reads the same clock when it starts them.
// Peak memory is the program's high-water mark a second after the shelf is on screen.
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
#include <ctime>
#include <cstdio>
#include <unistd.h>

namespace {

const int settleMs = 1000;
const int timeoutMs = 60000;
const int shelfSizes[] = {4, 1000};

struct Sample
{
    // Moment -> ms from process start, in the order the program reached them.
    QVector<QPair<QByteArray, double>> moments;
    qint64 peakKib = 0;
    qint64 helpersKib = 0;

    double at(const QByteArray &moment) const
    {
        for (const auto &entry : moments) {
            if (entry.first == moment)
                return entry.second;
        }
        return -1;
    }
};

// The moment VelmoLernen writes when its first frame with the shelf is on screen.
QByteArray shelfMoment(int size)
{
    return "shelf drawn, " + QByteArray::number(size) + " products";
}

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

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

// Starts the program and reads the moments it writes to standard error ("<tag> <moment>
// at <monotonic ms>") until lastMoment; then reads its peak memory and ends it with SIGTERM.
bool measure(const QString &program, const QProcessEnvironment &env, const QByteArray &tag,
             const QByteArray &lastMoment, Sample *sample)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    QByteArray log;
    QElapsedTimer timer;
    timer.start();
    const double started = monotonicMs();
    process.start(program, QStringList());
    if (!process.waitForStarted())
        return false;
    QByteArray pending;
    bool done = false;
    const QByteArray prefix = tag + ' ';
    while (!done && timer.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        pending += process.readAllStandardError();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            log += line + '\n';
            const int at = line.lastIndexOf(" at ");
            if (!line.startsWith(prefix) || at < 0)
                continue;
            bool ok = false;
            const double when = line.mid(at + 4).toDouble(&ok);
            const QByteArray moment = line.mid(prefix.size(), at - prefix.size());
            if (!ok || sample->at(moment) >= 0)
                continue;
            sample->moments.append({moment, when - started});
            done = done || moment == lastMoment;
        }
    }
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
        std::fprintf(stderr, "%s: no \"%s %s\" within %d s; its log:\n%s\n", qPrintable(program), tag.constData(),
                     lastMoment.constData(), timeoutMs / 1000, log.right(4000).constData());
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
    // Per program (floor, then each shelf size): the moments in the order first seen,
    // each with its times over the runs; the peak memory of each run.
    const int programs = 1 + int(std::size(shelfSizes));
    QVector<QList<QByteArray>> order(programs);
    QVector<QHash<QByteArray, QVector<double>>> times(programs);
    QVector<QVector<double>> peakMib(programs);
    QVector<qint64> helpersKib(programs, 0);
    const auto keep = [&](int index, const Sample &sample) {
        for (const auto &entry : sample.moments) {
            if (!order[index].contains(entry.first))
                order[index] << entry.first;
            times[index][entry.first] << entry.second;
        }
        peakMib[index] << sample.peakKib / 1024.0;
        helpersKib[index] = std::max(helpersKib[index], sample.helpersKib);
    };
    std::printf("startup: %d runs each after one warm-up, alternately; display %s, platform %s\n", runs,
                qPrintable(base.value(QStringLiteral("DISPLAY"), QStringLiteral("-"))),
                qPrintable(base.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))));
    for (int run = 0; run <= runs; ++run) {
        Sample floor;
        const QString floorHome = work.filePath(QStringLiteral("floor-home"));
        QDir(floorHome).removeRecursively();
        QDir().mkpath(floorHome);
        QProcessEnvironment floorEnv = ProgramRun::homeEnvironment(floorHome);
        if (!measure(args.at(2), floorEnv, "floor", "first frame", &floor))
            return 1;
        if (run > 0)
            keep(0, floor);
        std::printf("  run %d: floor %.0f ms", run, floor.at("first frame"));
        for (int i = 0; i < int(std::size(shelfSizes)); ++i) {
            const QString home = work.filePath(QStringLiteral("run-home"));
            QDir(home).removeRecursively();
            if (!copyTree(work.filePath(QStringLiteral("home-%1").arg(shelfSizes[i])), home))
                return 1;
            QProcessEnvironment env = ProgramRun::homeEnvironment(home);
            env.insert(QStringLiteral("VELMO_LOG_STARTUP_FRAMES"), QStringLiteral("1"));
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmo.*=false"));
            Sample ours;
            if (!measure(program, env, "VelmoLernen", shelfMoment(shelfSizes[i]), &ours))
                return 1;
            std::printf(" | %d products: first frame %.0f ms, shelf %.0f ms", shelfSizes[i], ours.at("first frame"),
                        ours.at(shelfMoment(shelfSizes[i])));
            if (run > 0)
                keep(1 + i, ours);
        }
        std::printf("%s\n", run == 0 ? " (warm-up)" : "");
        std::fflush(stdout);
    }

    const double floorFrame = median(times[0].value("first frame"));
    const double floorPeak = median(peakMib[0]);
    std::printf("median of %d runs, ms from process start\n", runs);
    for (int index = 0; index < programs; ++index) {
        if (index == 0)
            std::printf("  floor (web engine + one QML rectangle)\n");
        else
            std::printf("  VelmoLernen, %d products\n", shelfSizes[index - 1]);
        double previous = 0;
        for (const QByteArray &moment : order[index]) {
            const double at = median(times[index].value(moment));
            std::printf("    %-28s %7.0f  (+%.0f)\n", moment.constData(), at, at - previous);
            previous = at;
        }
        std::printf("    peak RSS median %.1f MiB, max %.1f MiB", median(peakMib[index]),
                    *std::max_element(peakMib[index].begin(), peakMib[index].end()));
        if (helpersKib[index] > 0)
            std::printf(" (+ %.1f MiB in web engine helpers)", helpersKib[index] / 1024.0);
        std::printf("\n");
    }
    std::printf("against the floor (goals: shelf drawn <= 1.5 x the floor's first frame, peak <= floor + 40 MiB)\n");
    for (int i = 0; i < int(std::size(shelfSizes)); ++i) {
        const double first = median(times[1 + i].value("first frame"));
        const double shelf = median(times[1 + i].value(shelfMoment(shelfSizes[i])));
        std::printf("  %4d products: first frame %.2f x, shelf drawn %.2f x (%.0f ms beyond the floor), "
                    "peak %+.1f MiB over the floor\n",
                    shelfSizes[i], first / floorFrame, shelf / floorFrame, shelf - floorFrame,
                    median(peakMib[1 + i]) - floorPeak);
    }
    return 0;
}
