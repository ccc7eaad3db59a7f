#pragma once

#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace VelmoApp {

// Tells QML when an item gets (or loses) its window.
class WindowNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QQuickWindow *window READ window NOTIFY windowChanged)

public:
    explicit WindowNotifier(QObject *parent = nullptr);

    QQuickItem *target() const;
    void setTarget(QQuickItem *target);
    QQuickWindow *window() const;

signals:
    void targetChanged();
    void windowChanged();

private:
    QPointer<QQuickItem> m_target;
};

} // namespace VelmoApp
