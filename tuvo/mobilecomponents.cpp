/*
 * Gives the platform-neutral behaviour of the QML helper types. Setters store a value and signal
 * only on change. The message box shows nothing and reports closed(-1), local notifications are
 * refused, and the version comes from PlatformManager when one exists. OrientationListener tracks
 * the primary screen's shape. MouseEventListener watches presses and releases on its children
 * without taking them.
 */
#include "mobilecomponents.h"

#include "platformmanager.h"
#include "tuvologging.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace Tuvo {
namespace MobileComponents {

void MessageBoxBase::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
}

void MessageBoxBase::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void MessageBoxBase::show()
{
    // Posted, so a handler connected right after show still receives closed(-1).
    QMetaObject::invokeMethod(this, [this] { emit closed(-1); }, Qt::QueuedConnection);
}

void DatePickerBase::setDate(const QDate &date)
{
    if (m_date == date)
        return;
    m_date = date;
    emit dateChanged();
}

OrientationListener::OrientationListener(QObject *parent)
    : QObject(parent)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::geometryChanged, this, &OrientationListener::update);
    update();
}

void OrientationListener::update()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // No screen, or a square or wide one, counts as landscape.
    const bool portrait = screen && screen->size().height() > screen->size().width();
    if (portrait == m_portrait)
        return;
    m_portrait = portrait;
    emit portraitChanged();
}

QString VersionChecker::currentVersion() const
{
    const PlatformManager *platform = PlatformManager::instance();
    return platform ? platform->appVersion() : PlatformManager::defaultAppVersion();
}

MouseEventListener::MouseEventListener(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFiltersChildMouseEvents(true);
}

bool MouseEventListener::childMouseEventFilter(QQuickItem *item, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // Maps from the child's coordinates into this item's, so x and y are relative to the listener.
    const QPointF pos = mapFromItem(item, mouse->localPos());
    const bool pressed = event->type() == QEvent::MouseButtonPress;
    if (pressed)
        emit mousePressed(pos.x(), pos.y());
    else
        emit mouseReleased(pos.x(), pos.y());
    // pressedChanged fires only on a transition; a second release in a row emits mouseReleased but
    // not pressedChanged.
    if (m_pressed != pressed) {
        m_pressed = pressed;
        emit pressedChanged();
    }
    // Never consumes the event: the child still handles it.
    return false;
}

bool LocalNotificationsBase::schedule(const QString &title, const QString &text, int delaySeconds)
{
    Q_UNUSED(text)
    Q_UNUSED(delaySeconds)
    qCDebug(lcTuvo) << "LocalNotifications not supported on this platform:" << title;
    return false;
}

void AndroidPermission::setPermission(const QString &permission)
{
    if (m_permission == permission)
        return;
    m_permission = permission;
    emit permissionChanged();
}

} // namespace MobileComponents
} // namespace Tuvo
