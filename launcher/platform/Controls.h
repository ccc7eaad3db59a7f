#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>

// Picture control: shows one picture at its natural size and sizes itself to it.
class TImage : public QLabel
{
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);
    // The decoder is chosen by the file extension. False when the file cannot be decoded
    // that way; the control is then empty.
    bool LoadFromFile(const QString &fileName);
    bool Empty() const { return FImage.isNull(); }
    QImage Picture() const { return FImage; }

    // Qt image format name for a file extension, empty when no installed plugin reads it.
    static QByteArray FormatForFile(const QString &fileName);

private:
    QImage FImage;
};

// Shape control: a rectangle with an outline (pen) and a fill (brush); by default an
// outline without fill. Ignores the mouse.
class TShape : public QWidget
{
    Q_OBJECT
public:
    explicit TShape(QWidget *parent = nullptr);
    QColor PenColor() const { return FPenColor; }
    void SetPenColor(const QColor &c);
    void SetPenWidth(int w);
    // Qt::NoPen: no outline.
    void SetPenStyle(Qt::PenStyle style);
    // An invalid colour: no fill.
    void SetBrushColor(const QColor &c);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor FPenColor = Qt::black;
    int FPenWidth = 1;
    Qt::PenStyle FPenStyle = Qt::SolidLine;
    QColor FBrushColor;
};

// Text label that reports clicks and the mouse entering and leaving it.
class TClickLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TClickLabel(QWidget *parent = nullptr);
    QColor FontColor() const;
    void SetFontColor(const QColor &c);
    // Sizes the label to the natural width and height of its text.
    void AutoSizeToText();
    int TextWidth() const;

signals:
    void Click(QObject *sender);
    void MouseEnter(QObject *sender);
    void MouseLeave(QObject *sender);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    bool FPressed = false;
};

// Windows' system colours as the launcher's designs name them.
QColor clGrayText();
QColor clGray();
QColor clSilver();
