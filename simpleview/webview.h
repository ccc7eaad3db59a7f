/*
 * Declares the page-view item: writable source properties (baseUrl, url, html, singlePageMode),
 * read-only page state such as title and history flags, and virtual slots and hooks that a
 * subclass overrides to reach a native view. The private part keeps the handles and pointers that
 * the place-tracking chain in webview.cpp replaces as the parent, window and screen change. The
 * overrides of QQuickItem forward each scene event to a matching hook, after the base class has
 * handled it.
 */
#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

// The header only passes QScreen by pointer; the .cpp file includes the full class.
class QScreen;

namespace SimpleView {

// A plain page view that the operating system would draw over its place in the scene.
// This build has no native view behind it: the properties and the tracking of the
// item's place work, every operation that would reach the native view does nothing.
class WebView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(bool singlePageMode READ singlePageMode WRITE setSinglePageMode NOTIFY singlePageModeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY canGoForwardChanged)

public:
    // Q_ENUM makes these names readable from QML; the status starts at None.
    enum Status { None = 0, Ready = 1, Error = 2 };
    Q_ENUM(Status)

    explicit WebView(QQuickItem *parent = nullptr);

    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl &baseUrl);
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    QString html() const { return m_html; }
    void setHtml(const QString &html);
    bool singlePageMode() const { return m_singlePageMode; }
    void setSinglePageMode(bool singlePageMode);
    bool ready() const { return m_ready; }
    bool busy() const { return m_busy; }
    Status status() const { return m_status; }
    int progress() const { return m_progress; }
    QString title() const { return m_title; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }

    // Whether the item is shown, as last reported by the scene.
    bool isShown() const { return m_visible; }

signals:
    // Most change signals carry the new value; htmlChanged, canGoBackChanged and
    // canGoForwardChanged carry none, so a listener reads the property instead.
    void baseUrlChanged(QUrl url);
    void urlChanged(QUrl url);
    void htmlChanged();
    void singlePageModeChanged(bool singlePageMode);
    void readyChanged(bool ready);
    void busyChanged(bool busy);
    void statusChanged(SimpleView::WebView::Status status);
    void progressChanged(int progress);
    void titleChanged(QString title);
    void canGoBackChanged();
    void canGoForwardChanged();
    // The page address is passed as a string here, not as a QUrl like the url property.
    void started(QString url);
    void finished(QString url);
    void error(QString message, int errorCode);
    void linkActivated(QString link);

public slots:
    // As public slots these can be called from QML or connected to signals, and because they are
    // virtual a subclass can replace them.
    virtual void navigate(const QUrl &url);
    virtual void reload();
    virtual void stop();
    virtual void goBack();
    virtual void goForward();

protected slots:
    // Hooks through which a native view follows the item.
    virtual void onComponentComplete();
    virtual void onBaseUrlChanged();
    virtual void onUrlChanged();
    virtual void onHtmlChanged();
    virtual void onSinglePageModeChanged();

public:
    // Invokable from QML. updateGeometry is also the target of every ancestor, orientation and
    // timer connection in the tracking chain.
    Q_INVOKABLE virtual void clearCache();
    Q_INVOKABLE virtual void clearCookies();
    // A subclass that draws a native view recomputes its place in this method.
    Q_INVOKABLE virtual void updateGeometry();

protected slots:
    virtual void onVisibleChanged();
    virtual void onReleaseResources();
    // Tracking of the item's place: its ancestors, window, screen and orientation.
    virtual void onParentChanged(QQuickItem *parent);
    virtual void onWindowChanged(QQuickWindow *window);
    virtual void onScreenChanged(QScreen *screen);
    virtual void onOrientationChanged(Qt::ScreenOrientation orientation);

protected:
    // Each override lets QQuickItem handle the event first and then calls the matching hook or
    // updateGeometry.
    void componentComplete() override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void releaseResources() override;

private:
    QUrl m_baseUrl;
    QUrl m_url;
    QString m_html;
    // Single-page mode is on unless QML turns it off.
    bool m_singlePageMode = true;
    bool m_ready = false;
    bool m_busy = false;
    Status m_status = None;
    int m_progress = 0;
    QString m_title;
    bool m_canGoBack = false;
    bool m_canGoForward = false;

    // Starts false, matching the constructor's setVisible(false); only itemChange updates it.
    bool m_visible = false;
    // One handle for each ancestor signal, kept so that all of them can be dropped when the item
    // is re-parented.
    QList<QMetaObject::Connection> m_ancestorConnections;
    // QPointer becomes null if the window or screen is destroyed, so these never dangle.
    QPointer<QQuickWindow> m_window;
    QPointer<QScreen> m_screen;
    // Each handle is replaced whenever the window or the screen changes; the connection it held is
    // disconnected first.
    QMetaObject::Connection m_screenConnection;
    QMetaObject::Connection m_orientationConnection;
};

} // namespace SimpleView
