#pragma once

#include <QDialog>

class TImage;
class TShape;
class TClickLabel;
class QLabel;

// The update offer: the server's message and two buttons, download or start.
// Ends with mrOk (download), mrClose (start the installed version) or mrCancel
// (closed through the title bar).
class TUpdateForm : public QDialog
{
    Q_OBJECT
public:
    explicit TUpdateForm(QWidget *parent = nullptr);

    void LayoutButtons();
    // Sizes the dialog to its background picture.
    void AutoSizeToPicture();

    void DownloadButtonClick(QObject *Sender);
    void StartButtonClick(QObject *Sender);
    // Serve both buttons.
    void DownloadButtonMouseEnter(QObject *Sender);
    void DownloadButtonMouseLeave(QObject *Sender);

    TImage *bgPicture;
    QLabel *UpdateLabel;
    TShape *DownloadButtonFrame;
    TClickLabel *DownloadButton;
    TShape *StartButtonFrame;
    TClickLabel *StartButton;

    static const int DesignWidth = 563;
    static const int DesignHeight = 274;

public slots:
    void reject() override;
};

// The dialog's typeface: Tahoma where it is installed, otherwise the nearest sans serif.
QFont TahomaFont(int pixelSize);
