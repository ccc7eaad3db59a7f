/*
 * Turns back-navigation input into a single pressed() signal. The constructor installs the object
 * as an event filter on the application object, so every event of every object passes through
 * eventFilter first.
 */
#include "backbutton.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

BackButton::BackButton(QObject *parent)
    : QObject(parent)
{
    // Without an application object nothing is installed and the signal never fires.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool BackButton::eventFilter(QObject *watched, QEvent *event)
{
    bool back = false;
    if (event->type() == QEvent::MouseButtonPress) {
        back = static_cast<QMouseEvent *>(event)->button() == Qt::BackButton;
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Alt must be the only modifier: Alt+Shift+Left does not count.
        back = key->key() == Qt::Key_Back
            || (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier);
    }
    if (back) {
        emit pressed();
        // Returning true swallows the event, so no other object sees the back press.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
