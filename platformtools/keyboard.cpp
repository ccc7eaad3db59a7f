/*
 * Mirrors the platform input method's keyboard visibility and height into two properties. They are
 * refreshed whenever the input method reports a change, and once at construction.
 */
#include "keyboard.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QRectF>

namespace PlatformTools {

Keyboard::Keyboard(QObject *parent)
    : QObject(parent)
{
    if (QInputMethod *input = QGuiApplication::inputMethod()) {
        connect(input, &QInputMethod::visibleChanged, this, &Keyboard::update);
        connect(input, &QInputMethod::keyboardRectangleChanged, this, &Keyboard::update);
    }
    update();
}

void Keyboard::hide()
{
    if (QInputMethod *input = QGuiApplication::inputMethod())
        input->hide();
}

void Keyboard::update()
{
    const QInputMethod *input = QGuiApplication::inputMethod();
    const bool visible = input && input->isVisible();
    // A hidden keyboard reports height 0 whatever its rectangle says, and 311.6 pixels rounds to
    // 312.
    const int height = visible ? qRound(input->keyboardRectangle().height()) : 0;
    if (visible != m_visible) {
        m_visible = visible;
        emit visibleChanged();
    }
    if (height != m_pixelHeight) {
        m_pixelHeight = height;
        emit pixelHeightChanged();
    }
}

} // namespace PlatformTools
