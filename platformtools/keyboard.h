#pragma once

#include <QObject>

namespace PlatformTools {

// The on-screen keyboard as the window sees it; on the desktop it is normally hidden.
class Keyboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(int pixelHeight READ pixelHeight NOTIFY pixelHeightChanged)
public:
    explicit Keyboard(QObject *parent = nullptr);

    bool isVisible() const { return m_visible; }
    int pixelHeight() const { return m_pixelHeight; }

    Q_INVOKABLE void hide();

signals:
    void visibleChanged();
    void pixelHeightChanged();

private:
    void update();

    bool m_visible = false;
    int m_pixelHeight = 0;
};

} // namespace PlatformTools
