#pragma once

#include <QObject>
#include <QUrl>

namespace PlatformTools {

// The system status bar; the desktop has none, so this only keeps the requested state.
class StatusBar : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(Theme theme READ theme WRITE setTheme NOTIFY themeChanged)
public:
    enum Theme { Light, Dark };
    Q_ENUM(Theme)

    using QObject::QObject;

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    Theme theme() const { return m_theme; }
    void setTheme(Theme theme);

signals:
    void visibleChanged();
    void themeChanged();

private:
    bool m_visible = false;
    Theme m_theme = Light;
};

// Insets of the screen that content must keep clear of: none on the desktop.
class SafeArea : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int top READ top CONSTANT)
    Q_PROPERTY(int bottom READ bottom CONSTANT)
    Q_PROPERTY(int left READ left CONSTANT)
    Q_PROPERTY(int right READ right CONSTANT)
public:
    using QObject::QObject;
    int top() const { return 0; }
    int bottom() const { return 0; }
    int left() const { return 0; }
    int right() const { return 0; }
};

// Hands a document to the system's viewer for its type.
class DocumentController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
public:
    using QObject::QObject;
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    Q_INVOKABLE bool open();

signals:
    void urlChanged();

private:
    QUrl m_url;
};

} // namespace PlatformTools
