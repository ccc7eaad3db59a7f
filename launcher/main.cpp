/*
 * Runs the launcher's main window. It loads the INI beside the program, may hand over to an
 * external updater, and then either starts the configured command at once or shows a picture with
 * clickable hotspots. When a preload record has files, the window hides, a TPreloadForm shows
 * progress reported by a TPreloadThread, and PreloadDone starts the command. CloseTimer then
 * removes the progress window two seconds later and either closes the launcher or shows the
 * picture again. Terminate emits ApplicationTerminate at most once.
 */
#include "main.h"

#include "Preload.h"
#include "PreloadFrm.h"
#include "hotspots.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Process.h"
#include "update.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

// Only backslashes are changed, so "bin\app" becomes "bin/app" outside Windows.
QString LocalPath(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    QString path = name;
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
}

TMainForm::TMainForm(const QString &programPath, QWidget *parent)
    : QWidget(parent)
    , FProgramPath(programPath)
    , FLauncherDir(QFileInfo(programPath).absolutePath())
{
    // A single border with system menu and minimise button only: never resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    bgPicture = new TImage(this);
    bgPicture->setObjectName(QStringLiteral("bgPicture"));
    bgPicture->move(0, 0);
    // Although the timer repeats, CloseTimerTimer stops it first, so each start gives a single
    // run.
    CloseTimer = new QTimer(this);
    CloseTimer->setInterval(2000);
    CloseTimer->setSingleShot(false);
    connect(CloseTimer, &QTimer::timeout, this, &TMainForm::CloseTimerTimer);
    resize(640, 480);
    // When FormCreate ends the launcher here, ApplicationTerminate is emitted before any receiver
    // is connected, so Start checks Terminated() instead.
    FormCreate();
}

TMainForm::~TMainForm()
{
    if (FPreloadThread) {
        // The worker may be waiting for this window to take a report: stop sending, drop
        // what is queued (which releases it) and let it end before the window goes.
        TPreloadThread *thread = FPreloadThread;
        thread->disconnect(this);
        thread->Stop();
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
        thread->wait();
    }
    FormDestroy();
}

TPreloadForm *TMainForm::PreloadForm() const
{
    return FPreloadForm.data();
}

TPreloadThread *TMainForm::PreloadThread() const
{
    return FPreloadThread.data();
}

void TMainForm::FormDestroy()
{
    FConfig.reset();
}

void TMainForm::Terminate()
{
    if (FTerminated)
        return;
    FTerminated = true;
    emit ApplicationTerminate();
}

bool TMainForm::LoadConfig()
{
    const QFileInfo program(FProgramPath);
    QString iniName = program.fileName();
    // dot > 0 strips only a real extension: "Start.exe" gives "Start.ini", while ".start" is kept
    // whole.
    const int dot = iniName.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        iniName.truncate(dot);
    QString path = QDir(FLauncherDir).filePath(iniName + QStringLiteral(".ini"));
    if (!QFileInfo(path).isFile()) {
        path = QDir(FLauncherDir).filePath(QStringLiteral("autorun.inf"));
        if (!QFileInfo(path).isFile())
            return false;
    }
    FConfig = std::make_unique<TStarterConfig>(path);
    return true;
}

void TMainForm::FormCreate()
{
    if (!LoadConfig()) {
        MessageDlg(QStringLiteral("Konfigurationsdatei nicht gefunden!"), mtError, mbOK);
        Terminate();
        return;
    }
    const QString updater = FConfig->UpdaterCommand();
    // When the user lets the updater run, the launcher ends without starting anything else.
    if (!updater.isEmpty() && CheckUpdater(updater)) {
        Terminate();
        return;
    }
    if (!FConfig->Command().isEmpty()) {
        RunDirect();
        return;
    }
    LoadPicture(bgPicture, FConfig->Image());
    setWindowTitle(FConfig->Title());
    // Without a picture the window keeps its designed size, fixed all the same.
    setFixedSize(bgPicture->Empty() ? size() : bgPicture->size());
    CreateHotspots();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

bool TMainForm::CheckUpdater(const QString &UpdaterCommand)
{
    const QString path = FLauncherDir + QLatin1Char('/') + LocalPath(UpdaterCommand);
    const QString dir = QFileInfo(path).absolutePath();
    int exitCode = 0;
    // An updater that cannot be started counts as "no updates".
    if (!LauncherProcess::RunAndWait(path, {QStringLiteral("/check")}, dir, exitCode) || exitCode != 1)
        return false;
    if (MessageDlg(QStringLiteral("Es stehen Updates zur Verfügung. Sollen diese jetzt installiert werden? "),
                   mtInformation, mbYesNo) != mrYes)
        return false;
    // Whether or not the updater starts, the launcher makes way for it.
    LauncherProcess::StartDetached(path, {}, dir);
    return true;
}

void TMainForm::RunDirect()
{
    const QString command = FConfig->Command();
    const QString url = FConfig->VersionCheckURL();
    try {
        // Direct mode uses preload record 0. With files to read, the launcher always closes after
        // running the command, whatever CloseAfterRun says.
        const TPreloadConfig *preload = FConfig->PreloadConfig(0);
        if (preload && !preload->FileList.isEmpty()) {
            if (!url.isEmpty() && OfferUpdate(url, command)) {
                Terminate();
                return;
            }
            FCloseAfterRun = true;
            FCommand = command;
            BeginPreload(preload);
            // This returns without Terminate, because the preload thread and PreloadDone carry on
            // from here.
            return;
        }
        CheckAndRun(command, url);
    } catch (const ELauncherError &e) {
        MessageDlg(e.Message(), mtError, mbOK);
    }
    Terminate();
}

void TMainForm::LoadPicture(TImage *Picture, const QString &FileName)
{
    if (FileName.isEmpty()) {
        MessageDlg(QStringLiteral("Die Bildatei wurde nicht angegeben!"), mtError, mbOK);
        return;
    }
    const QString path = QDir(FLauncherDir).filePath(LocalPath(FileName));
    if (!QFileInfo(path).isFile()) {
        MessageDlg(QStringLiteral("Hintergrundbild nicht gefunden!"), mtError, mbOK);
        return;
    }
    // A picture that this system cannot decode is reported like a missing one, and the
    // window goes on without it.
    if (!Picture->LoadFromFile(path))
        MessageDlg(QStringLiteral("Hintergrundbild konnte nicht gelesen werden!"), mtError, mbOK);
}

void TMainForm::CreateHotspots()
{
    // Tag holds the zero-based index, while the object name counts from 1 to match the INI
    // sections.
    for (int i = 0; i < FConfig->HotspotCount(); ++i) {
        const THotspotConfig *cfg = FConfig->Hotspots(i);
        auto *hs = new THotSpot(this);
        hs->setObjectName(QStringLiteral("Hotspot%1").arg(i + 1));
        hs->Tag = i;
        hs->setGeometry(cfg->Left, cfg->Top, cfg->Width, cfg->Height);
        hs->setCursor(Qt::PointingHandCursor);
        hs->raise();
        hs->show();
        connect(hs, &THotSpot::Click, this, &TMainForm::HotspotClick);
    }
}

void TMainForm::HotspotClick(QObject *Sender)
{
    auto *hs = qobject_cast<THotSpot *>(Sender);
    if (!hs || !FConfig)
        return;
    const int i = hs->Tag;
    const THotspotConfig *cfg = FConfig->Hotspots(i);
    if (!cfg)
        return;
    const QString command = cfg->Command;
    const QString url = cfg->VersionCheckURL;
    try {
        // The preload record is looked up with the same index as the hotspot.
        const TPreloadConfig *preload = FConfig->PreloadConfig(i);
        if (preload && !preload->FileList.isEmpty()) {
            if (url.isEmpty() || !OfferUpdate(url, command)) {
                FCommand = command;
                FCloseAfterRun = FConfig->CloseAfterRun();
                BeginPreload(preload);
            }
            // If the update offer was taken, the window stays and no preload starts.
            return;
        }
        CheckAndRun(command, url);
        if (FConfig->CloseAfterRun())
            close();
    } catch (const ELauncherError &e) {
        // The window stays and this click's command is not started.
        MessageDlg(e.Message(), mtError, mbOK);
    }
}

void TMainForm::CheckAndRun(const QString &Command, const QString &VersionCheckURL)
{
    if (VersionCheckURL.isEmpty() || !OfferUpdate(VersionCheckURL, Command))
        RunCommand(Command);
}

// A true result from CheckForUpdate makes every caller skip starting the program.
bool TMainForm::OfferUpdate(const QString &VersionCheckURL, const QString &Command)
{
    // A program named without a folder is the one beside the launcher, as for the start.
    QString localFile = LocalPath(Command);
    if (QFileInfo(localFile).isRelative()) {
        const QString beside = QDir(FLauncherDir).filePath(localFile);
        if (QFileInfo(beside).isFile())
            localFile = beside;
    }
    TUpdateCheck check(FConfig.get());
    return check.CheckForUpdate(VersionCheckURL, localFile);
}

bool TMainForm::RunCommand(const QString &Command)
{
    // The command line is run with the launcher's folder as working directory; a failure is
    // reported by a dialog and false is returned.
    if (LauncherProcess::StartCommandLine(Command, FLauncherDir))
        return true;
    MessageDlg(QStringLiteral("Anwendung ") + Command + QStringLiteral(" konnte nicht gestartet werden!"), mtError, mbOK);
    return false;
}

void TMainForm::BeginPreload(const TPreloadConfig *PreloadConfig)
{
    hide();
    // A progress window left from an earlier preload is deleted before a new one replaces it.
    if (FPreloadForm)
        delete FPreloadForm.data();
    auto *form = new TPreloadForm(this);
    FPreloadForm = form;
    LoadPicture(form->bgPicture, PreloadConfig->Image);
    form->SetProgressBounds(PreloadConfig->ProgressRect);
    form->SetProgressColor(PreloadConfig->ProgressColor);
    form->setWindowTitle(FConfig->Title());
    form->AutoSizeAndCentre();
    // Closing the preload window while it reads ends the launcher.
    form->OnClose = [this] { close(); };
    form->show();

    QStringList files;
    for (const QString &f : PreloadConfig->FileList)
        files << LocalPath(f);
    auto *thread = new TPreloadThread(files);
    // The thread frees itself when it ends. The finished handler clears FPreloadThread only when
    // it still refers to this thread, so a newer preload's pointer is kept.
    thread->SetFreeOnTerminate(true);
    FPreloadThread = thread;
    connect(thread, &QThread::finished, this, [this, thread] {
        if (FPreloadThread == thread)
            FPreloadThread = nullptr;
    });
    // Progress reports go to the current preload form only while it exists; completion goes to
    // PreloadDone.
    thread->Connect(this, [this](qint32 position, qint32 max) {
        if (FPreloadForm)
            FPreloadForm->SetProgress(position, max);
    }, &TMainForm::PreloadDone);
    thread->start();
}

void TMainForm::PreloadDone()
{
    FPreloadThread = nullptr;
    // The report may have been queued before the user closed the launcher: then nothing
    // more is started.
    if (FTerminated)
        return;
    // Clearing OnClose keeps the later deletion of the progress window from closing the launcher.
    if (FPreloadForm)
        FPreloadForm->OnClose = nullptr;
    RunCommand(FCommand);
    // The progress window stays up for the 2-second timer after the command is started.
    CloseTimer->start();
}

void TMainForm::CloseTimerTimer()
{
    CloseTimer->stop();
    if (FPreloadForm)
        FPreloadForm->deleteLater();
    FPreloadForm = nullptr;
    if (FCloseAfterRun)
        close();
    else
        show();
}

void TMainForm::FormClose()
{
    // A running preload is asked to stop; the thread is not waited for here.
    if (FPreloadThread)
        FPreloadThread->Stop();
}

void TMainForm::closeEvent(QCloseEvent *e)
{
    FormClose();
    e->accept();
    // Every accepted close ends the application, including a close triggered from CloseTimerTimer
    // or from the progress window.
    Terminate();
}
