#pragma once

// Small native helpers of the library's mobile components. The desktop program registers
// them for QML but relies on none of them; each does the little that makes sense here.

#include <QDate>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>

namespace Tuvo {
namespace MobileComponents {

// The transition kinds that page stacks understand (`ViewTransition.Slide`, ...).
class ViewTransitionEnum
{
    Q_GADGET
public:
    enum ViewTransition { Default, Slide, Fade, Overlay };
    Q_ENUM(ViewTransition)
};

// A native message box; on the desktop the QML layer shows its own pop-ups instead.
class MessageBoxBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    using QObject::QObject;
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString text() const { return m_text; }
    void setText(const QString &text);
    // No native box here: report it closed with no button chosen.
    Q_INVOKABLE void show();
signals:
    void titleChanged();
    void textChanged();
    void closed(int button);

private:
    QString m_title;
    QString m_text;
};

class DatePickerBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDate date READ date WRITE setDate NOTIFY dateChanged)
public:
    using QObject::QObject;
    QDate date() const { return m_date; }
    void setDate(const QDate &date);
    // No native picker here: the date stays as it is.
    Q_INVOKABLE void open() {}
signals:
    void dateChanged();

private:
    QDate m_date = QDate::currentDate();
};

class StatusBarListener : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int height READ height CONSTANT)
public:
    using QObject::QObject;
    int height() const { return 0; }
};

class OrientationListener : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool portrait READ portrait NOTIFY portraitChanged)
public:
    explicit OrientationListener(QObject *parent = nullptr);
    bool portrait() const { return m_portrait; }
signals:
    void portraitChanged();

private:
    void update();
    bool m_portrait = false;
};

// Receives addresses that the system hands to the program; `receive` feeds one in.
class UrlReceiverBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void receive(const QUrl &url) { emit urlReceived(url); }
signals:
    void urlReceived(const QUrl &url);
};

// Store version checks exist on mobile only; here the running version is the newest.
class VersionChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(bool updateAvailable READ updateAvailable CONSTANT)
public:
    using QObject::QObject;
    QString currentVersion() const;
    bool updateAvailable() const { return false; }
    Q_INVOKABLE void check() { emit checked(false); }
signals:
    void checked(bool updateAvailable);
};

// Reports presses and releases inside it without taking them from its children.
class MouseEventListener : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool pressed READ isPressed NOTIFY pressedChanged)
public:
    explicit MouseEventListener(QQuickItem *parent = nullptr);
    bool isPressed() const { return m_pressed; }
signals:
    void pressedChanged();
    void mousePressed(qreal x, qreal y);
    void mouseReleased(qreal x, qreal y);

protected:
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;

private:
    bool m_pressed = false;
};

class LocalNotificationsBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported CONSTANT)
public:
    using QObject::QObject;
    bool supported() const { return false; }
    Q_INVOKABLE bool schedule(const QString &title, const QString &text, int delaySeconds = 0);
    Q_INVOKABLE void cancelAll() {}
};

// Runtime permissions are an Android matter; the desktop grants everything.
class AndroidPermission : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString permission READ permission WRITE setPermission NOTIFY permissionChanged)
    Q_PROPERTY(bool granted READ granted CONSTANT)
public:
    using QObject::QObject;
    QString permission() const { return m_permission; }
    void setPermission(const QString &permission);
    bool granted() const { return true; }
    Q_INVOKABLE void request() { emit requestFinished(true); }
signals:
    void permissionChanged();
    void requestFinished(bool granted);

private:
    QString m_permission;
};

class AccessibilityBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool screenReaderActive READ screenReaderActive CONSTANT)
public:
    using QObject::QObject;
    bool screenReaderActive() const { return false; }
    Q_INVOKABLE void announce(const QString &text) { Q_UNUSED(text) }
};

} // namespace MobileComponents
} // namespace Tuvo
