#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Starts the real program headless in a temporary home and ends it the way a desktop
// session would (SIGTERM).
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void startsPreparesStorageAndQuits();
    void secondStartHandsOver();
};

void TestStartup::startsPreparesStorageAndQuits()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.filePath(QStringLiteral(".local/share/Velmo/velmo_lernen"));
    const QString external = data + QStringLiteral("/external");
    QVERIFY(QDir().mkpath(external + QStringLiteral("/left-over")));
    QFile stale(external + QStringLiteral("/old.pdf"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    // The program runs from a folder of its own, with a malformed deployment file beside it.
    QTemporaryDir bin;
    const QString program = bin.filePath(QStringLiteral("VelmoLernen"));
    QVERIFY(QFile::copy(QStringLiteral(VELMO_PROGRAM), program));
    QFile deployment(bin.filePath(QStringLiteral("deployment.json")));
    QVERIFY(deployment.open(QIODevice::WriteOnly));
    deployment.write("{ \"ssoHost\": ");
    deployment.close();

    QProcessEnvironment env = ProgramRun::homeEnvironment(home.path());
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("3"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, QStringList());
    QVERIFY(process.waitForStarted());

    const QByteArray log = ProgramRun::readUntil(process, "VelmoLernen started");
    QVERIFY2(log.contains("VelmoLernen started"), log.constData());
    QVERIFY(log.contains("This is a Release Build"));
    // QT_SCALE_FACTOR=3 from the environment is overridden.
    QVERIFY2(log.contains("VelmoLernen started, device pixel ratio 1\n"), log.constData());
    QVERIFY2(log.contains("ignores malformed deployment settings"), log.constData());
    QVERIFY2(log.contains("VelmoLernen application font HarboHint"), log.constData());
    QVERIFY2(!log.contains("Could not add font"), log.constData());
    QVERIFY2(!log.contains("main.qml:"), log.constData()); // no QML errors in the root document

    for (const QString &folder : {data, data + QStringLiteral("/duas"), external,
                                  home.filePath(QStringLiteral(".cache/Velmo/velmo_lernen"))})
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
    QVERIFY(QDir(external).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestStartup::secondStartHandsOver()
{
    // A double click on the launcher: the program starts twice on the same data folder.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString lock = home.filePath(QStringLiteral(".local/share/Velmo/velmo_lernen/velmo_lernen.lock"));
    const QProcessEnvironment env = ProgramRun::homeEnvironment(home.path());
    const auto start = [&env](QProcess &process) {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VELMO_PROGRAM), QStringList());
        return process.waitForStarted();
    };
    QProcess first;
    QVERIFY(start(first));
    QByteArray firstLog = ProgramRun::readUntil(first, "VelmoLernen started");
    QVERIFY2(firstLog.contains("VelmoLernen started"), firstLog.constData());
    QVERIFY(QFileInfo::exists(lock));

    // The second one opens no window: it hands over and ends at once, successfully.
    QProcess second;
    QVERIFY(start(second));
    QVERIFY(second.waitForFinished(20000));
    const QByteArray secondLog = second.readAll();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(secondLog.contains("handed over to the running program"), secondLog.constData());
    QVERIFY2(!secondLog.contains("VelmoLernen started"), secondLog.constData());
    // The first one brings its window to the front.
    firstLog += ProgramRun::readUntil(first, "brought to the front by a second start", 10000);
    QVERIFY2(firstLog.contains("brought to the front by a second start"), firstLog.constData());
    QCOMPARE(first.state(), QProcess::Running);

    // Killed, it leaves its lock behind; the next start takes it over and runs.
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(10000));
    QVERIFY(QFileInfo::exists(lock));
    QProcess third;
    QVERIFY(start(third));
    const QByteArray thirdLog = ProgramRun::readUntil(third, "VelmoLernen started");
    QVERIFY2(thirdLog.contains("VelmoLernen started"), thirdLog.constData());
    ::kill(pid_t(third.processId()), SIGTERM);
    QVERIFY(third.waitForFinished(20000));
    QCOMPARE(third.exitCode(), 0);
    // Ended normally, it lets go of the lock.
    QVERIFY(!QFileInfo::exists(lock));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
