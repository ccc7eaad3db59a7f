/*
 * Forwards a target item's window changes to QML: setTarget rewires the item's windowChanged to
 * this object's own signal, and window() reads the item's current window.
 */
#include "windownotifier.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace VelmoApp {

WindowNotifier::WindowNotifier(QObject *parent)
    : QObject(parent)
{
}

QQuickItem *WindowNotifier::target() const
{
    return m_target;
}

void WindowNotifier::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    // Drops every connection from the old item to this object, so its window changes stop arriving
    // here.
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    if (m_target)
        connect(m_target, &QQuickItem::windowChanged, this, &WindowNotifier::windowChanged);
    emit targetChanged();
    emit windowChanged();
}

QQuickWindow *WindowNotifier::window() const
{
    return m_target ? m_target->window() : nullptr;
}

} // namespace VelmoApp
