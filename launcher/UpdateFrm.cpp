/*
 * Builds the fixed-size update offer: a background picture, the message as plain text, and two
 * text labels that act as buttons, each with an outlined frame of the same geometry beneath it. A
 * click ends the dialog with a result code. Hovering recolours the label and its frame, which is
 * found by name. The constructor lays everything out for the designed size. A caller that loads
 * another picture calls AutoSizeToPicture first and then LayoutButtons, because the button layout
 * centres on the dialog's current outer width.
 */
#include "UpdateFrm.h"

#include "platform/Controls.h"
#include "platform/Dialogs.h"

#include <QFontDatabase>
#include <QScreen>
#include <QGuiApplication>

// Only when no installed family matches "Tahoma" (case ignored) does the font get a fallback list
// and a sans-serif hint; otherwise the plain family is used.
QFont TahomaFont(int pixelSize)
{
    QFont font(QStringLiteral("Tahoma"));
    if (!QFontDatabase().families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) {
        font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(pixelSize);
    return font;
}

namespace {
// The label is drawn over its frame with a translucent background, so the frame's 2-pixel grey
// outline stays visible around the text, and both get the same bounds.
void SetupButton(TClickLabel *button, TShape *frame, const QString &text, const QRect &bounds)
{
    button->setFont(TahomaFont(19));
    button->SetFontColor(clGrayText());
    button->setAlignment(Qt::AlignCenter);
    button->setAttribute(Qt::WA_TranslucentBackground);
    button->setCursor(Qt::PointingHandCursor);
    button->setText(text);
    button->setGeometry(bounds);
    frame->SetPenColor(clGray());
    frame->SetPenWidth(2);
    frame->setGeometry(bounds);
}
} // namespace

TUpdateForm::TUpdateForm(QWidget *parent)
    : QDialog(parent)
{
    // The fixed-size hint and the title and close-button flags give a dialog that cannot be
    // resized; the close button leads to reject().
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(TahomaFont(11));
    setFixedSize(DesignWidth, DesignHeight);

    bgPicture = new TImage(this);
    bgPicture->setObjectName(QStringLiteral("bgPicture"));
    bgPicture->setGeometry(0, 0, DesignWidth, DesignHeight);

    UpdateLabel = new QLabel(this);
    UpdateLabel->setObjectName(QStringLiteral("UpdateLabel"));
    UpdateLabel->setGeometry(48, 96, 498, 105);
    // The message comes from a server: shown as text, never as markup.
    UpdateLabel->setTextFormat(Qt::PlainText);
    UpdateLabel->setWordWrap(true);
    UpdateLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    UpdateLabel->setAttribute(Qt::WA_TranslucentBackground);
    UpdateLabel->setFont(TahomaFont(21));
    QPalette pal = UpdateLabel->palette();
    pal.setColor(QPalette::WindowText, clGrayText());
    UpdateLabel->setPalette(pal);
    UpdateLabel->setText(QStringLiteral("Es steht eine neue Version zum Download bereit."));

    // Frames first, so that the labels lie above them and get the mouse.
    DownloadButtonFrame = new TShape(this);
    DownloadButtonFrame->setObjectName(QStringLiteral("DownloadButtonFrame"));
    StartButtonFrame = new TShape(this);
    StartButtonFrame->setObjectName(QStringLiteral("StartButtonFrame"));
    // The labels are created after the frames, so they sit above them in stacking order.
    DownloadButton = new TClickLabel(this);
    DownloadButton->setObjectName(QStringLiteral("DownloadButton"));
    StartButton = new TClickLabel(this);
    StartButton->setObjectName(QStringLiteral("StartButton"));
    SetupButton(DownloadButton, DownloadButtonFrame, QStringLiteral("Jetzt herunterladen"), QRect(67, 220, 184, 36));
    SetupButton(StartButton, StartButtonFrame, QStringLiteral("Bestehende Version starten"), QRect(264, 220, 249, 36));

    // The click handlers ignore which label sent the signal: Download always gives mrOk and Start
    // always gives mrClose.
    connect(DownloadButton, &TClickLabel::Click, this, &TUpdateForm::DownloadButtonClick);
    connect(StartButton, &TClickLabel::Click, this, &TUpdateForm::StartButtonClick);
    for (TClickLabel *b : {DownloadButton, StartButton}) {
        // Both labels share one pair of hover handlers, which work out the label and its frame
        // from the sender.
        connect(b, &TClickLabel::MouseEnter, this, &TUpdateForm::DownloadButtonMouseEnter);
        connect(b, &TClickLabel::MouseLeave, this, &TUpdateForm::DownloadButtonMouseLeave);
    }

    // Centred on the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TUpdateForm::AutoSizeToPicture()
{
    if (bgPicture->Empty())
        return;
    // The picture's own size replaces the designed 563 x 274, and the dialog is then centred again
    // for that size.
    const QSize size = bgPicture->Picture().size();
    bgPicture->setGeometry(0, 0, size.width(), size.height());
    setFixedSize(size);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TUpdateForm::LayoutButtons()
{
    const int wStart = StartButton->TextWidth();
    const int wDownload = DownloadButton->TextWidth();

    // The 50 is each label's 20 pixels of padding plus the 10-pixel gap. For example, with
    // wDownload 150, wStart 200 and an outer width of 563, total is 400 and left is 281 - 200 =
    // 81. Download then spans 81 to 251, and Start spans 261 to 481.
    const int total = wStart + wDownload + 50;
    // The outer width, as the window manager sees it once shown.
    const int left = frameGeometry().width() / 2 - total / 2;
    DownloadButton->setGeometry(left, 220, wDownload + 20, 36);
    StartButton->setGeometry(DownloadButton->x() + DownloadButton->width() + 10, 220, wStart + 20, 36);
    // The frames copy the labels' new geometry, so they must be set after the labels have been
    // placed.
    StartButtonFrame->setGeometry(StartButton->geometry());
    DownloadButtonFrame->setGeometry(DownloadButton->geometry());
}

void TUpdateForm::DownloadButtonClick(QObject *)
{
    done(mrOk);
}

void TUpdateForm::StartButtonClick(QObject *)
{
    done(mrClose);
}

void TUpdateForm::reject()
{
    // This also handles the Escape key and the title-bar close button, so both end with mrCancel
    // rather than QDialog's default rejection code.
    done(mrCancel);
}

void TUpdateForm::DownloadButtonMouseEnter(QObject *Sender)
{
    auto *label = qobject_cast<TClickLabel *>(Sender);
    if (!label)
        return;
    label->SetFontColor(clSilver());
    // The frame is found by the label's name plus "Frame": "DownloadButton" gives
    // "DownloadButtonFrame". Renaming either object without the other breaks the frame's hover
    // colour.
    if (auto *frame = findChild<TShape *>(label->objectName() + QStringLiteral("Frame")))
        frame->SetPenColor(clSilver());
}

void TUpdateForm::DownloadButtonMouseLeave(QObject *Sender)
{
    auto *label = qobject_cast<TClickLabel *>(Sender);
    if (!label)
        return;
    label->SetFontColor(clGrayText());
    if (auto *frame = findChild<TShape *>(label->objectName() + QStringLiteral("Frame")))
        frame->SetPenColor(clGray());
}
