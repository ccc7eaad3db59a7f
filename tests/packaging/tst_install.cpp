/*
 * Installs the build with cmake --install into a temporary staging folder under a prefix of its
 * own, then checks the tree it leaves. initTestCase runs the install once, and every later test
 * reads the result through staged(). The checks cover plain files and their executable bits,
 * relative links in the bin folder, the copied assets, the version records, the menu entries with
 * an external validator, and the deployment template against ApplicationSettings. When logging is
 * kept, a run of the program through its link is checked as well.
 */
#include "applicationsettings.h"
#include "programrun.h"
#include "update.h"
#include "velmoversion.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// `cmake --install` of this build into a staging folder (DESTDIR) under a prefix of its
// own, as a package build does it: the files a Linux desktop expects, links and menu
// entries that lead to the programs, and a program that finds its files through them.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void files_data();
    void files();
    void links_data();
    void links();
    void staticPages();
    void versionRecords();
    void menuEntries_data();
    void menuEntries();
    void deploymentTemplate();
#ifndef VELMO_DISCARD_LOG // the delivered build writes no log to watch
    void programReadsItsFilesThroughTheLink();
#endif

private:
    // A path below the final prefix, as it lies in the staging folder.
    QString staged(const QString &path) const { return m_stage.path() + m_prefix + QLatin1Char('/') + path; }
    // Both folders are relative to the prefix, as staged() and the menu entries' Exec and Path
    // values expect, and their values come from build macros.
    QString appDir() const { return QStringLiteral(VELMO_INSTALL_APPDIR); }
    QString binDir() const { return QStringLiteral(VELMO_INSTALL_BINDIR); }

    // Holds the whole installed tree for all tests and goes away with the test object.
    QTemporaryDir m_stage;
    // Passed to cmake as the prefix and expected inside the menu entries, while the files
    // themselves lie below m_stage.
    const QString m_prefix = QStringLiteral("/opt/velmo-test");
};

void TestInstall::initTestCase()
{
    QVERIFY(m_stage.isValid());
    // DESTDIR is added to the inherited environment, so cmake writes below the staging folder but
    // still records paths under m_prefix.
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), m_stage.path());
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(VELMO_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(VELMO_BUILD_DIR), QStringLiteral("--prefix"), m_prefix});
    // Waits at most two minutes; the merged output is the failure message if the install fails.
    QVERIFY(install.waitForFinished(120000));
    const QByteArray output = install.readAll();
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, output.constData());
    // Nothing may land outside the prefix (a rule with an absolute destination would).
    const QStringList top = QDir(m_stage.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // With the prefix /opt/velmo-test, opt must be the staging folder's only entry.
    QCOMPARE(top, QStringList{QStringLiteral("opt")});
}

void TestInstall::files_data()
{
    // Program and launcher must be executable and every other file must not be, so a wrong
    // permission rule fails either way.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << appDir() + QStringLiteral("/VelmoLernen") << true;
    QTest::newRow("launcher") << appDir() + QStringLiteral("/Start") << true;
    QTest::newRow("launcher configuration") << appDir() + QStringLiteral("/Start.ini") << false;
    QTest::newRow("start picture") << appDir() + QStringLiteral("/start.svg") << false;
    QTest::newRow("preload picture") << appDir() + QStringLiteral("/preload.svg") << false;
    QTest::newRow("deployment template") << appDir() + QStringLiteral("/deployment.json.example") << false;
    QTest::newRow("program icon") << QStringLiteral("share/icons/hicolor/scalable/apps/velmolernen.svg") << false;
    QTest::newRow("launcher icon") << QStringLiteral("share/icons/hicolor/scalable/apps/velmolernen-start.svg") << false;
    QTest::newRow("program menu entry") << QStringLiteral("share/applications/velmolernen.desktop") << false;
    QTest::newRow("launcher menu entry") << QStringLiteral("share/applications/velmolernen-start.desktop") << false;
}

void TestInstall::files()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(staged(path));
    // Links are checked separately in links(); here each path must be a plain file with content.
    QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(info.filePath()));
    QVERIFY(info.size() > 0);
    QCOMPARE(info.isExecutable(), executable);
    // An active deployment.json would override the compiled-in servers with placeholders.
    QVERIFY(!QFile::exists(staged(appDir() + QStringLiteral("/deployment.json"))));
}

void TestInstall::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("program");
    QTest::newRow("program") << QStringLiteral("VelmoLernen") << QStringLiteral("VelmoLernen");
    QTest::newRow("launcher") << QStringLiteral("VelmoLernen-Start") << QStringLiteral("Start");
}

void TestInstall::links()
{
    QFETCH(QString, link);
    QFETCH(QString, program);
    // The link's name can differ from the program's, as VelmoLernen-Start leads to Start.
    const QFileInfo info(staged(binDir() + QLatin1Char('/') + link));
    QVERIFY2(info.isSymLink(), qPrintable(info.filePath()));
    // Relative, so that it holds in the staging folder and under the final prefix alike.
    char target[4096];
    // readlink does not add a closing zero byte, so the text is bounded by length, and one byte of
    // the buffer is kept spare.
    const ssize_t length = ::readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target - 1);
    QVERIFY(length > 0);
    QVERIFY2(target[0] != '/', QByteArray(target, int(length)).constData());
    // Both sides are resolved to their real files, so the link must reach exactly the staged
    // program.
    QCOMPARE(info.canonicalFilePath(), QFileInfo(staged(appDir() + QLatin1Char('/') + program)).canonicalFilePath());
}

void TestInstall::staticPages()
{
    const QDir source(QStringLiteral(VELMO_SOURCE_DIR "/assets"));
    const QDir installed(staged(appDir() + QStringLiteral("/assets")));
    QVERIFY2(source.exists(), qPrintable(source.path()));
    int count = 0;
    // Every file below the source assets, subfolders included, must have a copy at the same
    // relative path with identical bytes. count guards against passing when the source folder is
    // empty.
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = installed.filePath(source.relativeFilePath(file));
        QFile a(file), b(copy);
        QVERIFY2(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly), qPrintable(copy));
        QVERIFY2(a.readAll() == b.readAll(), qPrintable(copy));
        ++count;
    }
    QVERIFY(count > 0);
}

void TestInstall::versionRecords()
{
    // What the launcher reads back to compare releases: the project's one version.
    for (const char *program : {"VelmoLernen", "Start"}) {
        const QString path = staged(appDir() + QLatin1Char('/') + QLatin1String(program));
        QCOMPARE(TUpdateCheck::GetFileVersion(path), QStringLiteral(VELMO_VERSION));
    }
}

void TestInstall::menuEntries_data()
{
    // Rows give the desktop file's name, Exec relative to the prefix, the icon name and the
    // working folder. An empty path means the entry must have no Path key.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("path");
    QTest::newRow("program") << QStringLiteral("velmolernen") << binDir() + QStringLiteral("/VelmoLernen")
                             << QStringLiteral("velmolernen") << QString();
    // The launcher's sample reads the main program ahead by a name relative to the
    // working folder: it runs in its own folder.
    QTest::newRow("launcher") << QStringLiteral("velmolernen-start") << binDir() + QStringLiteral("/VelmoLernen-Start")
                              << QStringLiteral("velmolernen-start") << appDir();
}

void TestInstall::menuEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, exec);
    QFETCH(QString, icon);
    QFETCH(QString, path);
    const QString file = staged(QStringLiteral("share/applications/%1.desktop").arg(entry));
    // The desktop file is read as an INI file with UTF-8 text, so its keys are found under the
    // Desktop Entry group.
    QSettings desktop(file, QSettings::IniFormat);
    desktop.setIniCodec("UTF-8");
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(desktop.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    // The final prefix, not the staging folder.
    QCOMPARE(desktop.value(QStringLiteral("Exec")).toString(), m_prefix + QLatin1Char('/') + exec);
    // Exec names the final prefix, so the same path below the staging folder must be executable.
    QVERIFY(QFileInfo(staged(exec)).isExecutable());
    QCOMPARE(desktop.value(QStringLiteral("Icon")).toString(), icon);
    QVERIFY(QFile::exists(staged(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))));
    // An absent key reads as an empty QString, which is what the program row expects.
    QCOMPARE(desktop.value(QStringLiteral("Path")).toString(), path.isEmpty() ? QString() : m_prefix + QLatin1Char('/') + path);
    // Only the start of Name is fixed, so the launcher's entry may add words after it.
    QVERIFY(desktop.value(QStringLiteral("Name")).toString().startsWith(QStringLiteral("Velmo Lernen")));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator fails the test instead of skipping the check.
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is not installed (Debian: desktop-file-utils, scripts/setup)");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {file});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray output = validate.readAll();
    // The validator must exit with 0 and print nothing, so hints fail the test as well as errors.
    QVERIFY2(validate.exitCode() == 0 && output.trimmed().isEmpty(), output.constData());
}

void TestInstall::deploymentTemplate()
{
    // Every key the program knows, each accepted as it stands, and nothing else.
    const QString path = staged(appDir() + QStringLiteral("/deployment.json.example"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    // Sorting both lists makes the comparison ignore order; a missing or extra key in the template
    // fails it.
    QStringList keys = object.keys();
    QStringList known = ApplicationSettings::deploymentKeys();
    keys.sort();
    known.sort();
    QCOMPARE(keys, known);

    // Static, because the handler is a lambda that must capture nothing to convert to a
    // QtMessageHandler, so it can only reach a list with static storage.
    static QStringList warnings;
    warnings.clear();
    // The handler is swapped in only while the settings are built, so any warning or critical
    // message about the template is caught, then the previous handler is restored.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            warnings << text;
    });
    const ApplicationSettings settings(path);
    qInstallMessageHandler(previous);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    // getApi must return each template value unchanged, as the same text.
    for (const QString &key : known)
        QCOMPARE(settings.getApi(key), object.value(key).toString());
}

#ifndef VELMO_DISCARD_LOG
void TestInstall::programReadsItsFilesThroughTheLink()
{
    // Started through bin/, the program reads the deployment file beside its real file.
    const QString deployment = staged(appDir() + QStringLiteral("/deployment.json"));
    // QFile::copy fails if the target already exists, so a deployment file left in the app folder
    // fails here. The copy is removed again after the run.
    QVERIFY(QFile::copy(staged(appDir() + QStringLiteral("/deployment.json.example")), deployment));
    // The program names the file by its real folder.
    const QString real = QFileInfo(deployment).canonicalFilePath();
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess process;
    // ProgramRun::homeEnvironment builds the environment around the temporary home folder, which
    // is removed when the test returns.
    process.setProcessEnvironment(ProgramRun::homeEnvironment(home.path()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Started through the bin link, so finding the deployment file depends on the program
    // resolving the link to the app folder.
    process.start(staged(binDir() + QStringLiteral("/VelmoLernen")), QStringList());
    QVERIFY(process.waitForStarted());
    // Reads the merged output until the start line appears; the process is terminated in either
    // case.
    const QByteArray log = ProgramRun::readUntil(process, "VelmoLernen started");
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    // Removed before the checks, since a failing QVERIFY2 returns at once and would leave the file
    // for later runs.
    QFile::remove(deployment);
    QVERIFY2(log.contains("VelmoLernen started"), log.constData());
    // The expected line quotes the canonical path, so a program that read the file through the
    // link's folder would not match.
    const QByteArray read = "ApplicationSettings read deployment settings \"" + QFile::encodeName(real) + '"';
    QVERIFY2(log.contains(read), log.constData());
}
#endif

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
