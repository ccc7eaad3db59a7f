#pragma once

#include "config.h"

#include <QWidget>
#include <functional>

class TImage;
class TShape;

// Window shown while files are read ahead: a picture with a growing bar on it.
class TPreloadForm : public QWidget
{
    Q_OBJECT
public:
    explicit TPreloadForm(QWidget *parent = nullptr);

    void FormCreate();
    void SetProgressBounds(const TRect &r);
    void SetProgress(qint32 Position, qint32 Max);
    void SetProgressColor(TColor Color);
    // Sizes the window to its picture and centres it on the screen.
    void AutoSizeAndCentre();

    // Bar width for a position, rounded to the nearest integer, halves to even.
    static int ProgressWidth(qint32 Position, qint32 Max, const TRect &bounds);

    TImage *bgPicture;
    TShape *Progress;
    TRect FPreloadBounds;
    // Called when the window is closed; empty for no action.
    std::function<void()> OnClose;

protected:
    void closeEvent(QCloseEvent *e) override;
};
