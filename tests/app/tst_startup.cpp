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

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
