#include "Preload.h"
#include "PreloadFrm.h"
#include "hotspots.h"
#include "main.h"
#include "platform/Controls.h"
#include "platform/Process.h"

#include "LauncherTestSupport.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A small program: a shell script that notes its arguments and working folder.
void writeScript(const QString &path, const QByteArray &body)
{
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writePicture(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QVERIFY(image.save(path));
}
} // namespace

class BrowserRecorder : public QObject
{
    Q_OBJECT
public slots:
    void openUrl(const QUrl &url) { Urls << url; }

public:
    QList<QUrl> Urls;
};

// Closes the preload window when the next queued report for the launcher is about to be
// handled (then lets the report through).
class CloseBeforeNextReport : public QObject
{
public:
    CloseBeforeNextReport(QObject *launcher, QWidget *window)
        : m_launcher(launcher)
        , m_window(window)
    {
        m_launcher->installEventFilter(this);
    }
    ~CloseBeforeNextReport() override { m_launcher->removeEventFilter(this); }
    bool closed = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_launcher && event->type() == QEvent::MetaCall && !closed) {
            closed = true;
            m_window->close();
        }
        return false;
    }

private:
    QObject *m_launcher;
    QPointer<QWidget> m_window;
};

class TestLauncherMain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void missingConfig();
    void configFileName();
    void windowMode();
    void fixedWindow_data();
    void fixedWindow();
    void pictureProblems_data();
    void pictureProblems();
    void commandDir_data();
    void commandDir();
    void runCommand_data();
    void runCommand();
    void runCommandFails();
    void checkUpdater_data();
    void checkUpdater();
    void hotspotWithoutPreload_data();
    void hotspotWithoutPreload();
    void hotspotWithPreload();
    void closePreloadWindowMidway();
    void closePreloadWithCompletionQueued();
    void directStart();
    void directStartWithPreload();
    void updateErrorKeepsWindow();
    void hangingVersionServer_data();
    void hangingVersionServer();
    void sampleConfiguration();
    void hotspotUpdateOffer_data();
    void hotspotUpdateOffer();

private:
    QString launcher() const { return FDir->filePath(QStringLiteral("Start")); }
    QString path(const QString &name) const { return FDir->filePath(name); }
    void writeIni(const QByteArray &ini) { writeFile(path(QStringLiteral("Start.ini")), ini); }
    // The main program beside the launcher, carrying its version record behind the script's
    // end; it notes its start in "main.started".
    void writeVersionedMainProgram()
    {
        writeFile(path(QStringLiteral("VelmoLernen")),
                  "#!/bin/sh\ntouch \"" + path(QStringLiteral("main.started")).toUtf8() + "\"\nexit 0\n"
                      + VersionedFileContent("4.4.1.0"));
        QFile::setPermissions(path(QStringLiteral("VelmoLernen")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    THotSpot *hotspot(TMainForm &form, int n)
    {
        return form.findChild<THotSpot *>(QStringLiteral("Hotspot%1").arg(n));
    }

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<ScriptedDialogs> FDialogs;
};

void TestLauncherMain::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FDialogs = std::make_unique<ScriptedDialogs>();
    writePicture(path(QStringLiteral("start.png")), QSize(400, 300));
}

void TestLauncherMain::cleanup()
{
    FDialogs.reset();
    FDir.reset();
}

void TestLauncherMain::missingConfig()
{
    TMainForm form(launcher());
    QVERIFY(form.Terminated());
    QVERIFY(!form.isVisible());
    QCOMPARE(FDialogs->Messages.size(), 1);
    QCOMPARE(FDialogs->Messages.first().Text, QStringLiteral("Konfigurationsdatei nicht gefunden!"));
    QCOMPARE(FDialogs->Messages.first().Type, mtError);
    QCOMPARE(FDialogs->Messages.first().Buttons, mbOK);
}

void TestLauncherMain::configFileName()
{
    // autorun.inf serves when there is no INI named after the program ...
    writeFile(path(QStringLiteral("autorun.inf")), "[autorun]\nopen=Start.exe\n[Starter]\nTitle=Medium\nImage=start.png\n");
    {
        TMainForm form(path(QStringLiteral("Start.exe")));
        QVERIFY(!form.Terminated());
        QCOMPARE(form.windowTitle(), QStringLiteral("Medium"));
    }
    // ... which wins when it is there: the extension of the program is replaced.
    writeFile(path(QStringLiteral("Start.ini")), "[Starter]\nTitle=Eigene\nImage=start.png\n");
    TMainForm form(path(QStringLiteral("Start.exe")));
    QCOMPARE(form.windowTitle(), QStringLiteral("Eigene"));
    QVERIFY(FDialogs->Messages.isEmpty());
}

void TestLauncherMain::windowMode()
{
    writeIni("[Starter]\nTitle=Velmo Lernen\nImage=start.png\n"
             "[Hotspot1]\nBounds=10,20,100,50\nCommand=a\n"
             "[Hotspot2]\nBounds=200, 150, 80, 40\nCommand=b\n");
    TMainForm form(launcher());
    QVERIFY(!form.Terminated());
    QVERIFY(form.isVisible());
    QCOMPARE(form.windowTitle(), QStringLiteral("Velmo Lernen"));
    // The client area is the picture.
    QCOMPARE(form.size(), QSize(400, 300));
    QCOMPARE(form.bgPicture->geometry(), QRect(0, 0, 400, 300));
    THotSpot *h1 = hotspot(form, 1);
    THotSpot *h2 = hotspot(form, 2);
    QVERIFY(h1 && h2);
    QVERIFY(!hotspot(form, 3));
    QCOMPARE(h1->geometry(), QRect(10, 20, 100, 50));
    QCOMPARE(h2->geometry(), QRect(200, 150, 80, 40));
    QCOMPARE(h1->Tag, 0);
    QCOMPARE(h2->Tag, 1);
    QCOMPARE(h2->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(h1->isVisible());
    // The hotspot lies above the picture and so gets the click.
    QCOMPARE(form.childAt(50, 40), h1);
    QVERIFY(FDialogs->Messages.isEmpty());
}

void TestLauncherMain::fixedWindow_data()
{
    QTest::addColumn<QByteArray>("imageLine");
    QTest::addColumn<QSize>("size");
    QTest::newRow("picture") << QByteArray("Image=start.png") << QSize(400, 300);
    // Without a picture the window keeps its designed size.
    QTest::newRow("no picture") << QByteArray("Image=fehlt.png") << QSize(640, 480);
}

void TestLauncherMain::fixedWindow()
{
    QFETCH(QByteArray, imageLine);
    QFETCH(QSize, size);
    writeIni("[Starter]\n" + imageLine + "\n[Hotspot1]\nBounds=10,20,100,50\n");
    TMainForm form(launcher());
    QVERIFY(form.isVisible());
    QCOMPARE(form.size(), size);
    // Not resizable ...
    QCOMPARE(form.minimumSize(), size);
    QCOMPARE(form.maximumSize(), size);
    // ... and a title bar with system menu and minimise button only.
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
}

void TestLauncherMain::pictureProblems_data()
{
    QTest::addColumn<QByteArray>("imageLine");
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << QByteArray("Image=") << "Die Bildatei wurde nicht angegeben!";
    QTest::newRow("key missing") << QByteArray("") << "Die Bildatei wurde nicht angegeben!";
    QTest::newRow("missing file") << QByteArray("Image=fehlt.png") << "Hintergrundbild nicht gefunden!";
    QTest::newRow("undecodable") << QByteArray("Image=kaputt.png") << "Hintergrundbild konnte nicht gelesen werden!";
    QTest::newRow("format without a reader") << QByteArray("Image=bild.wmf") << "Hintergrundbild konnte nicht gelesen werden!";
    // The extension decides: a PNG named .jpg is not read as PNG.
    QTest::newRow("wrong extension") << QByteArray("Image=png.jpg") << "Hintergrundbild konnte nicht gelesen werden!";
}

void TestLauncherMain::pictureProblems()
{
    QFETCH(QByteArray, imageLine);
    QFETCH(QString, message);
    writeFile(path(QStringLiteral("kaputt.png")), "das ist kein Bild");
    writeFile(path(QStringLiteral("bild.wmf")), QByteArray(64, '\1'));
    QFile::copy(path(QStringLiteral("start.png")), path(QStringLiteral("png.jpg")));
    writeIni("[Starter]\n" + imageLine + "\n[Hotspot1]\nBounds=1,2,3,4\n");
    TMainForm form(launcher());
    QCOMPARE(FDialogs->Texts(), QStringList{message});
    QCOMPARE(FDialogs->Messages.first().Type, mtError);
    // The window goes on without the picture.
    QVERIFY(form.isVisible());
    QVERIFY(form.bgPicture->Empty());
    QVERIFY(hotspot(form, 1));
}

void TestLauncherMain::commandDir_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dir");
    QTest::newRow("windows path") << "C:\\Programme\\App\\App.exe" << "C:\\Programme\\App\\";
    QTest::newRow("drive only") << "C:App.exe" << "C:";
    QTest::newRow("slash") << "/opt/velmo/VelmoLernen" << "/opt/velmo/";
    QTest::newRow("bare name") << "VelmoLernen" << "";
    QTest::newRow("last separator in an argument") << "App.exe C:\\data\\x" << "App.exe C:\\data\\";
}

void TestLauncherMain::commandDir()
{
    QFETCH(QString, command);
    QFETCH(QString, dir);
    QCOMPARE(LauncherProcess::ExtractCommandDir(command), dir);
}

void TestLauncherMain::runCommand_data()
{
    // command line (with %1 for the temporary folder), folder the program must run in, arguments it gets
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<QString>("args");
    QTest::newRow("absolute") << "%1/app/tool.sh" << "%1/app" << "";
    QTest::newRow("arguments") << "%1/app/tool.sh eins \"zwei drei\"" << "%1/app" << "eins|zwei drei";
    QTest::newRow("quoted path with blank") << "\"%1/app dir/tool.sh\" x" << "%1/app dir" << "x";
    // A "/" in an argument does not make a working folder of the line before it.
    QTest::newRow("slash in argument") << "%1/app/tool.sh --out=/nirgends/x" << "%1/app" << "--out=/nirgends/x";
    // Without a folder the program beside the launcher is found and runs in the current folder.
    QTest::newRow("beside the launcher") << "tool.sh a" << "<cwd>" << "a";
    // A relative folder, written for Windows or not, is taken from the launcher's folder and
    // is the working folder.
    QTest::newRow("relative folder with backslash") << "app\\tool.sh eins" << "%1/app" << "eins";
    QTest::newRow("relative folder with slash") << "app/tool.sh" << "%1/app" << "";
    QTest::newRow("quoted relative folder with blank") << "\"app dir\\tool.sh\" x" << "%1/app dir" << "x";
}

void TestLauncherMain::runCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, workDir);
    QFETCH(QString, args);
    const QString root = FDir->path();
    const QByteArray body = "out=" + root.toUtf8() + "/out.txt\npwd > \"$out.tmp\"\n"
                            "for a in \"$@\"; do printf '%s|' \"$a\" >> \"$out.tmp\"; done\n"
                            "mv \"$out.tmp\" \"$out\"";
    for (const QString &dir : {QStringLiteral("app"), QStringLiteral("app dir"), QString()})
        writeScript(root + QLatin1Char('/') + (dir.isEmpty() ? QString() : dir + QLatin1Char('/')) + QStringLiteral("tool.sh"), body);
    writeIni("[Starter]\nImage=start.png\n");
    TMainForm form(launcher());

    QVERIFY(form.RunCommand(QString(command).replace(QStringLiteral("%1"), root)));
    QTRY_VERIFY(QFile::exists(path(QStringLiteral("out.txt"))));
    const QList<QByteArray> lines = readFile(path(QStringLiteral("out.txt"))).split('\n');
    const QString expectedDir = workDir == QLatin1String("<cwd>") ? QDir::currentPath() : QString(workDir).replace(QStringLiteral("%1"), root);
    QCOMPARE(QString::fromUtf8(lines.value(0)), QDir(expectedDir).canonicalPath());
    QCOMPARE(QString::fromUtf8(lines.value(1)), args.isEmpty() ? QString() : args + QLatin1Char('|'));
    QVERIFY(FDialogs->Messages.isEmpty());
}

void TestLauncherMain::runCommandFails()
{
    writeIni("[Starter]\nImage=start.png\n");
    writeFile(path(QStringLiteral("notexec.txt")), "just text");
    TMainForm form(launcher());
    const QStringList commands = {QStringLiteral("/nonexistent/app --x"), QStringLiteral("kein-solches-programm-xyz"),
                                  path(QStringLiteral("notexec.txt")), QString()};
    for (const QString &command : commands) {
        FDialogs->Messages.clear();
        QVERIFY(!form.RunCommand(command));
        QCOMPARE(FDialogs->Texts(), QStringList{QStringLiteral("Anwendung ") + command + QStringLiteral(" konnte nicht gestartet werden!")});
        QCOMPARE(FDialogs->Messages.first().Type, mtError);
    }
    QVERIFY(form.isVisible());
}

void TestLauncherMain::checkUpdater_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("updaterExists");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("ends");
    QTest::newRow("updates, answer no") << 1 << true << int(mrNo) << true << false;
    QTest::newRow("updates, answer yes") << 1 << true << int(mrYes) << true << true;
    QTest::newRow("no updates") << 0 << true << int(mrYes) << false << false;
    QTest::newRow("other exit code") << 2 << true << int(mrYes) << false << false;
    QTest::newRow("updater missing") << 1 << false << int(mrYes) << false << false;
}

void TestLauncherMain::checkUpdater()
{
    QFETCH(int, exitCode);
    QFETCH(bool, updaterExists);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, ends);
    const QString log = path(QStringLiteral("updater.log"));
    if (updaterExists)
        writeScript(path(QStringLiteral("upd/updater.sh")),
                    "echo \"[$*] $(pwd)\" >> \"" + log.toUtf8() + "\"\n"
                    "[ \"$1\" = /check ] && exit " + QByteArray::number(exitCode) + "\nexit 0");
    writeIni("[Starter]\nImage=start.png\nUpdateCommand=upd\\updater.sh\n");
    FDialogs->YesNoAnswer = answer;

    TMainForm form(launcher());
    const QString updDir = QDir(path(QStringLiteral("upd"))).canonicalPath();
    if (asked) {
        QCOMPARE(FDialogs->Texts(),
                 QStringList{QStringLiteral("Es stehen Updates zur Verfügung. Sollen diese jetzt installiert werden? ")});
        QCOMPARE(FDialogs->Messages.first().Type, mtInformation);
        QCOMPARE(FDialogs->Messages.first().Buttons, mbYesNo);
    } else {
        QVERIFY(FDialogs->Messages.isEmpty());
    }
    QCOMPARE(form.Terminated(), ends);
    QCOMPARE(form.isVisible(), !ends);
    if (!updaterExists)
        return;
    // The query ran to its end before the window appeared; a "yes" starts the updater again without arguments.
    const QByteArray first = "[/check] " + updDir.toUtf8() + "\n";
    if (ends)
        QTRY_COMPARE(readFile(log), first + "[] " + updDir.toUtf8() + "\n");
    else
        QCOMPARE(readFile(log), first);
}

void TestLauncherMain::hotspotWithoutPreload_data()
{
    QTest::addColumn<bool>("closeAfterRun");
    QTest::newRow("stay") << false;
    QTest::newRow("close after run") << true;
}

void TestLauncherMain::hotspotWithoutPreload()
{
    QFETCH(bool, closeAfterRun);
    writeScript(path(QStringLiteral("zwei.sh")), "touch \"" + path(QStringLiteral("zwei.done")).toUtf8() + "\"");
    // Only hotspot 1 has a preload entry; hotspot 2 starts at once.
    writeIni("[Starter]\nImage=start.png\nCloseAfterRun=" + QByteArray(closeAfterRun ? "1" : "0") + "\n"
             "[Hotspot1]\nBounds=0,0,10,10\nCommand=x\n"
             "[Hotspot2]\nBounds=20,20,50,50\nCommand=zwei.sh\n"
             "[Preload]\nFile1=" + path(QStringLiteral("start.png")).toUtf8() + "\nImage=start.png\n");
    TMainForm form(launcher());
    QTest::mouseClick(hotspot(form, 2), Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(path(QStringLiteral("zwei.done"))));
    QVERIFY(!form.PreloadForm());
    QCOMPARE(form.Terminated(), closeAfterRun);
    QVERIFY(FDialogs->Messages.isEmpty());
}

void TestLauncherMain::hotspotWithPreload()
{
    writeScript(path(QStringLiteral("eins.sh")), "touch \"" + path(QStringLiteral("eins.done")).toUtf8() + "\"");
    writeFile(path(QStringLiteral("data.bin")), QByteArray(300000, 'd'));
    writePicture(path(QStringLiteral("preload.png")), QSize(300, 100));
    // UTF-8 needs its mark; without one the file would be read as ANSI.
    writeIni("\xEF\xBB\xBF[Starter]\nTitle=Lädt\nImage=start.png\nCloseAfterRun=0\n"
             "[Hotspot1]\nBounds=0,0,50,50\nCommand=eins.sh\n"
             "[Preload]\nImage=preload.png\nProgressColor=#FF0000\nProgressBounds=10,80,280,8\n"
             "File1=" + path(QStringLiteral("data.bin")).toUtf8() + "\n");
    TMainForm form(launcher());
    QTest::mouseClick(hotspot(form, 1), Qt::LeftButton);

    QPointer<TPreloadForm> preload = form.PreloadForm();
    QVERIFY(preload);
    QVERIFY(!form.isVisible());
    QVERIFY(preload->isVisible());
    QCOMPARE(preload->windowTitle(), QStringLiteral("Lädt"));
    QCOMPARE(preload->size(), QSize(300, 100));

    // Step through the events until the reader's completion has started the command and
    // the pause; then hold the pause while looking at the window, so that a late test
    // does not find it gone.
    QElapsedTimer waited;
    waited.start();
    while (!form.CloseTimer->isActive() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QVERIFY(form.CloseTimer->isActive());
    form.CloseTimer->stop();
    QCOMPARE(form.CloseTimer->interval(), 2000);
    QVERIFY(preload);
    QTRY_VERIFY(QFile::exists(path(QStringLiteral("eins.done"))));
    // The bar is full, the window stays for the pause ...
    QCOMPARE(preload->Progress->geometry(), QRect(10, 80, 280, 8));
    QVERIFY(QTest::qWaitForWindowExposed(preload));
    QCoreApplication::processEvents();
    const QImage shot = preload->screen()->grabWindow(preload->winId()).toImage();
    for (const QPoint p : {QPoint(10, 80), QPoint(150, 84), QPoint(289, 87)})
        QCOMPARE(shot.pixelColor(p), QColor(Qt::red));
    for (const QPoint p : {QPoint(9, 84), QPoint(290, 84), QPoint(150, 79), QPoint(150, 88)})
        QCOMPARE(shot.pixelColor(p), QColor(Qt::darkBlue));
    QVERIFY(preload->isVisible());
    QVERIFY(!form.isVisible());
    // ... then it goes and the start picture comes back.
    QElapsedTimer sinceStart;
    sinceStart.start();
    form.CloseTimer->start();
    QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 10000);
    QVERIFY(sinceStart.elapsed() >= 1500);
    QTRY_VERIFY(preload.isNull());
    QVERIFY(!form.Terminated());
    QVERIFY(!form.PreloadThread());
    QVERIFY(FDialogs->Messages.isEmpty());
}

void TestLauncherMain::closePreloadWindowMidway()
{
    writeScript(path(QStringLiteral("eins.sh")), "touch \"" + path(QStringLiteral("eins.done")).toUtf8() + "\"");
    writeFile(path(QStringLiteral("a.bin")), QByteArray(100000, 'a'));
    writeFile(path(QStringLiteral("b.bin")), QByteArray(100000, 'b'));
    writeIni("[Starter]\nImage=start.png\n"
             "[Hotspot1]\nBounds=0,0,50,50\nCommand=eins.sh\n"
             "[Preload]\nImage=start.png\nFile1=" + path(QStringLiteral("a.bin")).toUtf8() + "\n"
             "File2=" + path(QStringLiteral("b.bin")).toUtf8() + "\n");
    TMainForm form(launcher());
    QTest::mouseClick(hotspot(form, 1), Qt::LeftButton);
    QPointer<TPreloadThread> thread = form.PreloadThread();
    QVERIFY(thread);
    // The worker waits for this thread to take its first report; the user closes the window first.
    form.PreloadForm()->close();
    QVERIFY(form.Terminated());
    QTRY_VERIFY(thread.isNull());
    QTest::qWait(300);
    QVERIFY(!QFile::exists(path(QStringLiteral("eins.done"))));
}

void TestLauncherMain::closePreloadWithCompletionQueued()
{
    // The reader has finished and its completion report waits in the queue when the user
    // closes the window: the command must not start all the same.
    writeScript(path(QStringLiteral("eins.sh")), "touch \"" + path(QStringLiteral("eins.done")).toUtf8() + "\"");
    writeFile(path(QStringLiteral("a.bin")), QByteArray(100, 'a'));
    writeIni("[Starter]\nImage=start.png\n"
             "[Hotspot1]\nBounds=0,0,50,50\nCommand=eins.sh\n"
             "[Preload]\nImage=start.png\nProgressBounds=0,0,100,10\nFile1=" + path(QStringLiteral("a.bin")).toUtf8() + "\n");
    TMainForm form(launcher());
    QTest::mouseClick(hotspot(form, 1), Qt::LeftButton);
    TPreloadForm *preload = form.PreloadForm();
    QVERIFY(preload);
    // Hand over the single progress report (the file is one piece) and nothing else ...
    QElapsedTimer timer;
    timer.start();
    while (preload->Progress->width() < 100 && timer.elapsed() < 10000) {
        QThread::msleep(5);
        QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
    }
    QCOMPARE(preload->Progress->width(), 100);
    // ... so the next report for the launcher is the completion: the moment it is about
    // to be handled, it is certainly in the queue, and the user closes the window first.
    CloseBeforeNextReport closer(&form, preload);
    QTRY_VERIFY_WITH_TIMEOUT(closer.closed, 10000);
    QVERIFY(form.Terminated());
    QTest::qWait(300);
    QVERIFY(!QFile::exists(path(QStringLiteral("eins.done"))));
    QVERIFY(!form.CloseTimer->isActive());
}

void TestLauncherMain::directStart()
{
    writeScript(path(QStringLiteral("direkt.sh")), "touch \"" + path(QStringLiteral("direkt.done")).toUtf8() + "\"");
    writeIni("[Starter]\nCommand=direkt.sh\nImage=start.png\n[Hotspot1]\nBounds=0,0,5,5\n");
    TMainForm form(launcher());
    // No window at all: started and done.
    QVERIFY(form.Terminated());
    QVERIFY(!form.isVisible());
    QVERIFY(!hotspot(form, 1));
    QTRY_VERIFY(QFile::exists(path(QStringLiteral("direkt.done"))));

    // A failing command ends the launcher after the message.
    FDialogs->Messages.clear();
    writeIni("[Starter]\nCommand=/nonexistent/x\n");
    TMainForm failing(launcher());
    QVERIFY(failing.Terminated());
    QCOMPARE(FDialogs->Texts(), QStringList{QStringLiteral("Anwendung /nonexistent/x konnte nicht gestartet werden!")});
}

void TestLauncherMain::directStartWithPreload()
{
    writeScript(path(QStringLiteral("direkt.sh")), "touch \"" + path(QStringLiteral("direkt.done")).toUtf8() + "\"");
    writeIni("[Starter]\nCommand=direkt.sh\nCloseAfterRun=0\n"
             "[Preload]\nImage=start.png\nFile1=" + path(QStringLiteral("start.png")).toUtf8() + "\n");
    TMainForm form(launcher());
    QSignalSpy terminated(&form, &TMainForm::ApplicationTerminate);
    QVERIFY(!form.Terminated());
    QVERIFY(!form.isVisible());
    QVERIFY(form.PreloadForm() && form.PreloadForm()->isVisible());
    QTRY_VERIFY(QFile::exists(path(QStringLiteral("direkt.done"))));
    // Direct start always ends after the pause, whatever CloseAfterRun says.
    QTRY_VERIFY_WITH_TIMEOUT(form.Terminated(), 5000);
    QCOMPARE(terminated.count(), 1);
    QVERIFY(!form.isVisible());
}

void TestLauncherMain::updateErrorKeepsWindow()
{
    MiniHttpServer server;
    server.SetReply("/v.json", {200, R"({"latest_version":"9.0","url":"http://x/"})", false});
    // The command names a program file with a version record, so the check asks the server.
    writeFile(path(QStringLiteral("VelmoLernen")), VersionedFileContent("4.4.1.0"));
    writeIni("[Starter]\nImage=start.png\n"
             "[Hotspot1]\nBounds=0,0,50,50\nCommand=VelmoLernen\nVersionCheckURL=" + server.Url("/v.json").toUtf8() + "\n");
    TMainForm form(launcher());
    QTest::mouseClick(hotspot(form, 1), Qt::LeftButton);
    // Only the error: the command (not even executable here) was not tried.
    QCOMPARE(FDialogs->Messages.size(), 1);
    QVERIFY(FDialogs->Messages.first().Text.contains(QStringLiteral("\"message\"")));
    QCOMPARE(FDialogs->Messages.first().Type, mtError);
    QVERIFY(form.isVisible());
    QVERIFY(!form.Terminated());

    // In direct start the same error ends the launcher.
    FDialogs->Messages.clear();
    writeIni("[Starter]\nCommand=VelmoLernen\nVersionCheckURL=" + server.Url("/v.json").toUtf8() + "\n");
    TMainForm direct(launcher());
    QVERIFY(direct.Terminated());
    QCOMPARE(FDialogs->Messages.size(), 1);
    QVERIFY(FDialogs->Messages.first().Text.contains(QStringLiteral("\"message\"")));
}

void TestLauncherMain::hangingVersionServer_data()
{
    QTest::addColumn<bool>("drip");
    QTest::newRow("silent") << false;
    QTest::newRow("dripping") << true;
}

void TestLauncherMain::hangingVersionServer()
{
    QFETCH(bool, drip);
    // The version server does not finish its answer in time: the program starts as usual.
    MiniHttpServer server;
    server.Route("/v.json", SlowNewerDocument(drip, 8000));
    writeVersionedMainProgram();
    writeIni("[Starter]\nImage=start.png\n"
             "[Hotspot1]\nBounds=0,0,50,50\nCommand=VelmoLernen\nVersionCheckURL=" + server.Url("/v.json").toUtf8() + "\n"
             "[Update]\nDownloadTimeout=800\n");
    TMainForm form(launcher());
    QTest::mouseClick(hotspot(form, 1), Qt::LeftButton);
    QTRY_VERIFY(QFile::exists(path(QStringLiteral("main.started"))));
    // The check gave up at its limit: had it waited for the whole (newer) document, it
    // would have offered the update.
    QCOMPARE(FDialogs->DialogsShown, 0);
    QVERIFY(FDialogs->Messages.isEmpty());
    QCOMPARE(server.RequestCount(), 1);
}

void TestLauncherMain::sampleConfiguration()
{
    // The shipped sample: its picture shows, and its hotspot reads the main program beside it
    // ahead with a bar on the preload picture, then starts it.
    for (const QString &name : {QStringLiteral("Start.ini"), QStringLiteral("start.svg"), QStringLiteral("preload.svg")})
        QVERIFY(QFile::copy(QStringLiteral(LAUNCHER_SAMPLE_DIR "/") + name, path(name)));
    writeScript(path(QStringLiteral("VelmoLernen")), "touch \"" + path(QStringLiteral("main.started")).toUtf8() + "\"");
    // Preload files are named from the current folder, which the launcher is started in.
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(FDir->path());
    auto restoreDir = qScopeGuard([&] { QDir::setCurrent(previousDir); });
    TMainForm form(launcher());
    QVERIFY(FDialogs->Messages.isEmpty());
    QVERIFY(form.isVisible());
    QCOMPARE(form.windowTitle(), QStringLiteral("Velmo Lernen"));
    QCOMPARE(form.size(), QSize(800, 500));
    THotSpot *start = hotspot(form, 1);
    QVERIFY(start);
    QCOMPARE(start->geometry(), QRect(250, 318, 300, 72));
    // The hotspot lies on the drawn button, not on the sky around it.
    const QImage shot = form.grab().toImage();
    const QColor button = shot.pixelColor(start->geometry().center() + QPoint(-120, 0));
    const QColor sky = shot.pixelColor(20, 20);
    QVERIFY2(button.red() > 200 && button.blue() < 120, qPrintable(button.name()));
    QVERIFY2(sky.blue() > sky.red() + 50, qPrintable(sky.name()));

    QTest::mouseClick(start, Qt::LeftButton);
    QPointer<TPreloadForm> preload = form.PreloadForm();
    QVERIFY(preload);
    QTRY_VERIFY(QFile::exists(path(QStringLiteral("main.started"))));
    // During the pause the bar is full, in its colour, inside the drawn track.
    QVERIFY(QTest::qWaitForWindowExposed(preload));
    QCoreApplication::processEvents();
    const QImage bar = preload->screen()->grabWindow(preload->winId()).toImage();
    bar.save(QDir(previousDir).filePath(QStringLiteral("sample-preload.png")));
    QCOMPARE(preload->size(), QSize(500, 200));
    for (const QPoint p : {QPoint(60, 130), QPoint(250, 138), QPoint(439, 145)})
        QCOMPARE(bar.pixelColor(p), QColor(0xF2, 0xA8, 0x1D));
    const QColor track = bar.pixelColor(250, 147);
    QVERIFY2(track.blue() > track.red() + 40, qPrintable(track.name()));
    QVERIFY(!form.Terminated());
    // CloseAfterRun: the launcher ends after the pause.
    QTRY_VERIFY_WITH_TIMEOUT(form.Terminated(), 5000);
}

void TestLauncherMain::hotspotUpdateOffer_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("started");
    QTest::newRow("download") << int(mrOk) << false;
    QTest::newRow("start installed version") << int(mrClose) << true;
    QTest::newRow("dialog closed") << int(mrCancel) << true;
}

void TestLauncherMain::hotspotUpdateOffer()
{
    QFETCH(int, answer);
    QFETCH(bool, started);
    BrowserRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openUrl");
    MiniHttpServer server;
    server.SetReply("/v.json", {200, R"({"latest_version":"4.5","url":"http://example.invalid/neu","message":"Neu"})", false});
    writeVersionedMainProgram();
    writeIni("[Starter]\nImage=start.png\nCloseAfterRun=1\n"
             "[Hotspot1]\nBounds=0,0,50,50\nCommand=VelmoLernen\nVersionCheckURL=" + server.Url("/v.json").toUtf8() + "\n");
    FDialogs->OnDialog = [answer](QDialog *d) { d->done(answer); };

    TMainForm form(launcher());
    QTest::mouseClick(hotspot(form, 1), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(FDialogs->DialogsShown, 1);
    QVERIFY(FDialogs->Messages.isEmpty());
    QCOMPARE(browser.Urls, started ? QList<QUrl>{} : QList<QUrl>{QUrl(QStringLiteral("http://example.invalid/neu"))});
    if (started)
        QTRY_VERIFY(QFile::exists(path(QStringLiteral("main.started"))));
    else
        QTest::qWait(300);
    QCOMPARE(QFile::exists(path(QStringLiteral("main.started"))), started);
    // With CloseAfterRun the launcher ends either way.
    QVERIFY(form.Terminated());
}

QTEST_MAIN(TestLauncherMain)
#include "tst_launchermain.moc"
