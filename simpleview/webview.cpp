/*
 * Stores the view's page properties and follows the item's place on screen; every operation that
 * would reach a native view is left empty. Each setter returns early on an unchanged value,
 * otherwise stores it, emits its signal and then calls the matching hook. Place tracking runs in a
 * chain: the parent leads to signals on every ancestor, and the window leads to its screen and
 * then to that screen's orientation. Each level drops its old connection before making a new one,
 * and every path ends in updateGeometry.
 */
#include "webview.h"

#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace SimpleView {

WebView::WebView(QQuickItem *parent)
    : QQuickItem(parent)
{
    // A native view shows only once the page asks for it.
    setVisible(false);
    // These two connections catch later re-parenting and moves to another window; the calls below
    // cover the state at construction.
    connect(this, &QQuickItem::parentChanged, this, &WebView::onParentChanged);
    connect(this, &QQuickItem::windowChanged, this, &WebView::onWindowChanged);
    // Made inside a parent, the first parent and window came before these connections.
    if (parent)
        onParentChanged(parent);
    if (window())
        onWindowChanged(window());
}

void WebView::setBaseUrl(const QUrl &baseUrl)
{
    if (m_baseUrl == baseUrl)
        return;
    m_baseUrl = baseUrl;
    emit baseUrlChanged(m_baseUrl);
    // The hook runs only after the change signal has been emitted, so listeners already see the
    // new value.
    onBaseUrlChanged();
}

void WebView::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged(m_url);
    onUrlChanged();
}

void WebView::setHtml(const QString &html)
{
    if (m_html == html)
        return;
    m_html = html;
    emit htmlChanged();
    onHtmlChanged();
}

void WebView::setSinglePageMode(bool singlePageMode)
{
    if (m_singlePageMode == singlePageMode)
        return;
    m_singlePageMode = singlePageMode;
    emit singlePageModeChanged(m_singlePageMode);
    onSinglePageModeChanged();
}

// No native view in this build: the operations below reach nothing.
void WebView::navigate(const QUrl &) {}
void WebView::reload() {}
void WebView::stop() {}
void WebView::goBack() {}
void WebView::goForward() {}
void WebView::onComponentComplete() {}
void WebView::onBaseUrlChanged() {}
void WebView::onUrlChanged() {}
void WebView::onHtmlChanged() {}
void WebView::onSinglePageModeChanged() {}
void WebView::clearCache() {}
void WebView::clearCookies() {}
void WebView::updateGeometry() {}
void WebView::onVisibleChanged() {}
void WebView::onReleaseResources() {}

void WebView::onParentChanged(QQuickItem *parent)
{
    // Connections to the old ancestors are dropped first; otherwise a former ancestor would go on
    // calling updateGeometry after re-parenting.
    for (const QMetaObject::Connection &connection : qAsConst(m_ancestorConnections))
        disconnect(connection);
    m_ancestorConnections.clear();

    // The native view sits over the item's place in the window: any move or resize of
    // an ancestor moves it too.
    for (QQuickItem *ancestor = parent; ancestor; ancestor = ancestor->parentItem()) {
        // Four connections for each ancestor: an item with a parent and a grandparent collects
        // eight handles, all of which are dropped on the next re-parenting.
        m_ancestorConnections << connect(ancestor, &QQuickItem::xChanged, this, &WebView::updateGeometry)
                              << connect(ancestor, &QQuickItem::yChanged, this, &WebView::updateGeometry)
                              << connect(ancestor, &QQuickItem::widthChanged, this, &WebView::updateGeometry)
                              << connect(ancestor, &QQuickItem::heightChanged, this, &WebView::updateGeometry);
    }
}

void WebView::onWindowChanged(QQuickWindow *window)
{
    // On the first call the connection is still empty, and disconnecting it only returns false.
    disconnect(m_screenConnection);
    m_window = window;
    if (!window) {
        // Without a window the screen step still runs with null, so the orientation step and a
        // geometry update follow anyway.
        onScreenChanged(nullptr);
        return;
    }
    m_screenConnection = connect(window, &QWindow::screenChanged, this, &WebView::onScreenChanged);
    onScreenChanged(window->screen());
}

void WebView::onScreenChanged(QScreen *screen)
{
    disconnect(m_orientationConnection);
    m_screen = screen;
    if (!screen) {
        // Without a screen, Qt::PrimaryOrientation stands in for an orientation, which still leads
        // to the geometry updates.
        onOrientationChanged(Qt::PrimaryOrientation);
        return;
    }
    m_orientationConnection =
        connect(screen, &QScreen::primaryOrientationChanged, this, &WebView::onOrientationChanged);
    onOrientationChanged(screen->primaryOrientation());
}

void WebView::onOrientationChanged(Qt::ScreenOrientation)
{
    // The window settles over a few frames after a rotation or a move to another screen.
    updateGeometry();
    // Three updates in all: now, after 300 ms and after 600 ms; because the item is the timers'
    // context, they are dropped if it is destroyed first.
    QTimer::singleShot(300, this, &WebView::updateGeometry);
    QTimer::singleShot(600, this, &WebView::updateGeometry);
}

void WebView::componentComplete()
{
    // The base class completes the item first; only then does the hook run, with every property
    // from QML already set.
    QQuickItem::componentComplete();
    onComponentComplete();
}

void WebView::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // Moves and resizes of the item itself lead here, while those of its ancestors come through
    // the connections made in onParentChanged.
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    updateGeometry();
}

void WebView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // Only visibility is recorded; the ItemChangeData value holds the new visibility for this kind
    // of change, and isShown returns it.
    if (change == ItemVisibleHasChanged) {
        m_visible = value.boolValue;
        onVisibleChanged();
    }
}

void WebView::releaseResources()
{
    QQuickItem::releaseResources();
    // The base class releases its own resources before the hook runs.
    onReleaseResources();
}

} // namespace SimpleView
