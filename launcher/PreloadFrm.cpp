#include "PreloadFrm.h"

#include "platform/Controls.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

TPreloadForm::TPreloadForm(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    bgPicture = new TImage(this);
    bgPicture->setObjectName(QStringLiteral("bgPicture"));
    bgPicture->move(0, 0);
    // A filled rectangle without outline.
    Progress = new TShape(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->SetPenStyle(Qt::NoPen);
    Progress->resize(0, 0);
    SetProgressColor(0x00FF00);  // lime as designed, until the configuration says otherwise
    resize(320, 240);
    FormCreate();
}

void TPreloadForm::FormCreate()
{
    // Qt's backing store already double-buffers. The bar fills every pixel it covers, so
    // nothing needs to be drawn beneath it.
    Progress->setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void TPreloadForm::SetProgressBounds(const TRect &r)
{
    FPreloadBounds = r;
    Progress->setGeometry(r.Left, r.Top, 0, r.Bottom - r.Top);
}

int TPreloadForm::ProgressWidth(qint32 Position, qint32 Max, const TRect &bounds)
{
    if (Max <= 0)
        return 0;
    const double width = double(Position) / double(Max) * double(bounds.Right - bounds.Left);
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return int(std::nearbyint(width));
}

void TPreloadForm::SetProgress(qint32 Position, qint32 Max)
{
    Progress->setGeometry(FPreloadBounds.Left, FPreloadBounds.Top, ProgressWidth(Position, Max, FPreloadBounds),
                          FPreloadBounds.Bottom - FPreloadBounds.Top);
}

void TPreloadForm::SetProgressColor(TColor Color)
{
    Progress->SetBrushColor(QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF)));
}

void TPreloadForm::AutoSizeAndCentre()
{
    if (!bgPicture->Empty())
        setFixedSize(bgPicture->size());
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TPreloadForm::closeEvent(QCloseEvent *e)
{
    e->accept();
    if (OnClose) {
        const auto handler = OnClose;
        handler();
    }
}
