/*
 * Provides three small widgets. One is a label that decodes a picture and shows it at its natural
 * size. One is a rectangle drawn with a settable pen and an optional fill. One is a plain-text
 * label that turns a left-button press and release inside it into a Click signal and also reports
 * the mouse entering and leaving. Each setter stores its value and schedules a repaint, and the
 * types share no state.
 */
#include "Controls.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setContentsMargins(0, 0, 0, 0);
}

QByteArray TImage::FormatForFile(const QString &fileName)
{
    // Maps the short extensions onto Qt's format names, so "Photo.JPG" becomes "jpg" and then
    // "jpeg"; any other suffix is used as it stands.
    QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix == "jpg")
        suffix = "jpeg";
    else if (suffix == "tif")
        suffix = "tiff";
    // An empty result makes LoadFromFile fail before it opens the file at all.
    return QImageReader::supportedImageFormats().contains(suffix) ? suffix : QByteArray();
}

bool TImage::LoadFromFile(const QString &fileName)
{
    // Clearing first means every failed load leaves an empty control rather than the previous
    // picture, so Empty() reports the failure.
    FImage = QImage();
    clear();
    const QByteArray format = FormatForFile(fileName);
    if (format.isEmpty())
        return false;
    QImageReader reader(fileName, format);
    // The extension decides, as it always did for this program's pictures.
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    FImage = image;
    setPixmap(QPixmap::fromImage(FImage));
    // The control takes exactly the picture's pixel size; no scaling happens anywhere.
    resize(FImage.size());
    return true;
}

TShape::TShape(QWidget *parent)
    : QWidget(parent)
{
    // Presses and hovering pass through to whatever widget lies beneath the shape.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::SetPenColor(const QColor &c)
{
    FPenColor = c;
    update();
}

void TShape::SetPenWidth(int w)
{
    FPenWidth = w;
    update();
}

void TShape::SetPenStyle(Qt::PenStyle style)
{
    FPenStyle = style;
    update();
}

void TShape::SetBrushColor(const QColor &c)
{
    FBrushColor = c;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The fill is drawn before the outline so the outline stays on top.
    if (FBrushColor.isValid())
        p.fillRect(rect(), FBrushColor);
    if (FPenStyle == Qt::NoPen)
        return;
    QPen pen(FPenColor, FPenWidth, FPenStyle);
    // A miter join keeps the corners square for wide pens.
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Keep the whole pen inside the control.
    const int half = FPenWidth / 2;
    // For a pen width of 3, half is 1 and the rectangle is pulled in by 1 at the left and top and
    // by 2 at the right and bottom. An odd width thus puts its extra pixel on the right and bottom
    // side.
    p.drawRect(rect().adjusted(half, half, -(FPenWidth - half), -(FPenWidth - half)));
}

TClickLabel::TClickLabel(QWidget *parent)
    : QLabel(parent)
{
    // Configured text is never interpreted as rich text.
    setTextFormat(Qt::PlainText);
    setContentsMargins(0, 0, 0, 0);
    // With no margin or indent, AutoSizeToText's width and height match the drawn text exactly.
    setMargin(0);
    setIndent(0);
}

QColor TClickLabel::FontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TClickLabel::SetFontColor(const QColor &c)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, c);
    setPalette(pal);
}

int TClickLabel::TextWidth() const
{
    return QFontMetrics(font()).horizontalAdvance(text());
}

void TClickLabel::AutoSizeToText()
{
    resize(TextWidth(), QFontMetrics(font()).height());
}

void TClickLabel::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        FPressed = true;
}

void TClickLabel::mouseReleaseEvent(QMouseEvent *e)
{
    // The flag is reset on every release, so pressing on the label, dragging off it and releasing
    // outside gives no click.
    const bool wasPressed = FPressed;
    FPressed = false;
    if (wasPressed && e->button() == Qt::LeftButton && rect().contains(e->pos()))
        emit Click(this);
}

void TClickLabel::enterEvent(QEvent *)
{
    emit MouseEnter(this);
}

void TClickLabel::leaveEvent(QEvent *)
{
    emit MouseLeave(this);
}

// Fixed RGB values; the running system's palette is not consulted.
QColor clGrayText() { return QColor(109, 109, 109); }
QColor clGray() { return QColor(128, 128, 128); }
QColor clSilver() { return QColor(192, 192, 192); }
