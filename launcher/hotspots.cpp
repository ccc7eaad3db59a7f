/*
 * An invisible widget that emits Click only when a left-button press and its release both happen
 * on it, with the release inside its rectangle.
 */
#include "hotspots.h"

#include <QMouseEvent>

THotSpot::THotSpot(QWidget *parent)
    : QWidget(parent)
{
    // Paints nothing: the picture below shows through.
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
}

void THotSpot::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        FPressed = true;
}

void THotSpot::mouseReleaseEvent(QMouseEvent *e)
{
    const bool wasPressed = FPressed;
    // The flag is cleared before the checks, so a release never counts for an older press.
    FPressed = false;
    if (wasPressed && e->button() == Qt::LeftButton && rect().contains(e->pos()))
        emit Click(this);
}
