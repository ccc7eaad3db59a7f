#pragma once

#include "config.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QTimer;
class TImage;
class TPreloadForm;
class TPreloadThread;

// The launcher's window: the start picture with its hotspots. Constructing it runs
// FormCreate, which may already have ended the launcher (see Terminated()).
class TMainForm : public QWidget
{
    Q_OBJECT
public:
    // programPath: the launcher's own program file; its folder holds the INI and pictures.
    explicit TMainForm(const QString &programPath, QWidget *parent = nullptr);
    ~TMainForm() override;

    void FormCreate();
    void FormDestroy();
    void FormClose();
    void CloseTimerTimer();

    bool LoadConfig();
    bool CheckUpdater(const QString &UpdaterCommand);
    void RunDirect();
    void LoadPicture(TImage *Picture, const QString &FileName);
    void CreateHotspots();
    void HotspotClick(QObject *Sender);
    void CheckAndRun(const QString &Command, const QString &VersionCheckURL);
    bool OfferUpdate(const QString &VersionCheckURL, const QString &Command);
    bool RunCommand(const QString &Command);
    void BeginPreload(const TPreloadConfig *PreloadConfig);
    void PreloadDone();

    // Ends the launcher: the application's event loop is told to quit.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    QString LauncherDir() const { return FLauncherDir; }
    const TStarterConfig *Config() const { return FConfig.get(); }
    TPreloadForm *PreloadForm() const;
    TPreloadThread *PreloadThread() const;

    TImage *bgPicture;
    QTimer *CloseTimer;

signals:
    void ApplicationTerminate();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QString FProgramPath;
    QString FLauncherDir;
    std::unique_ptr<TStarterConfig> FConfig;
    QPointer<TPreloadThread> FPreloadThread;
    QPointer<TPreloadForm> FPreloadForm;
    QString FCommand;
    bool FCloseAfterRun = false;
    bool FTerminated = false;
};

// File names from the configuration may use "\" as on the system the files were written for.
QString LocalPath(const QString &name);
