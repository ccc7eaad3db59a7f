/*
 * Gathers screen and device facts once at construction and, on the desktop, sizes the shared
 * QQuickView like a phone. The constructor reads the primary screen for pixel ratio, dpi and
 * diagonal. On the desktop it forces the device flags; on mobile it follows the screen's
 * orientation and geometry signals. updateRootWindowSize turns a base size in points into pixels
 * through scaledWindowSize. The view pointer is static, so every instance acts on the window given
 * to setView.
 */
#include "applicationinfo.h"

#include "platformmanager.h"
#include "tuvologging.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QtMath>

namespace Tuvo {

namespace {
// Guarded pointer: it turns null when the view is destroyed, so the view checks below also cover a
// deleted window.
QPointer<QQuickView> s_view;

double devicePixelRatio()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}
} // namespace

ApplicationInfo::ApplicationInfo(QObject *parent)
    : QObject(parent)
{
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    m_isMobile = true;
#endif
    const double ratio = devicePixelRatio();
    m_scale = QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling) ? ratio : 1.0;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        m_dpi = screen->physicalDotsPerInch() / ratio;
        // physicalSize is in millimetres, so dividing by 25.4 gives inches: 62 x 110 mm gives
        // about 2.44 x 4.33 in and a diagonal near 4.97 in.
        const QSizeF inches = screen->physicalSize() / 25.4;
        m_screenDiagonal = std::sqrt(inches.width() * inches.width() + inches.height() * inches.height());
    }
    // A diagonal above 6.3 in counts as tablet, and one between 6.3 and 9.1 in as phablet; the
    // 4.97 in screen above is neither.
    m_isTablet = m_screenDiagonal > 6.3;
    m_isPhablet = m_screenDiagonal > 6.3 && m_screenDiagonal < 9.1;
    const PlatformManager *platform = PlatformManager::instance();
    m_materialDesign = platform && platform->apiLevel() >= 21;
    // On the desktop the flags are forced to a portrait, non-tablet iOS profile, so
    // updateRootWindowSize takes the iOS size table; materialDesign becomes false because
    // m_isAndroid is false here.
    if (!m_isMobile) {
        m_isIos = true;
        m_isTablet = false;
        m_materialDesign = m_isAndroid;
        m_isPortrait = !m_isTablet;
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Portrait means strictly taller than wide; a square screen counts as landscape.
        m_isPortrait = screen->size().height() > screen->size().width();
        connect(screen, &QScreen::orientationChanged, this, &ApplicationInfo::updateScreenOrientation);
        connect(screen, &QScreen::geometryChanged, this, &ApplicationInfo::updateRootWindowSize);
    }
    updateRootWindowSize();
}

void ApplicationInfo::setView(QQuickView *view)
{
    s_view = view;
}

QQuickView *ApplicationInfo::view()
{
    return s_view;
}

QSize ApplicationInfo::scaledWindowSize(QSize points, bool portrait, double devicePixelRatio)
{
    if (!points.isValid())
        return points;
    if (!portrait)
        points.transpose();
    // Example: 230 x 384 points in portrait at ratio 1.0 give 781 x 1304 (230*163/48 = 781.04,
    // 384*163/48 = 1304); at ratio 2.0 the last step halves them to 391 x 652.
    const double factor = 163.0 / 48.0;
    const int width = qRound(points.width() * factor);
    const int height = qRound(points.height() * factor);
    return QSize(qRound(width / devicePixelRatio), qRound(height / devicePixelRatio));
}

void ApplicationInfo::updateRootWindowSize()
{
    if (m_isMobile)
        return;
    QSize points;
    bool iphoneXDecided = false;
    if (m_isTablet) {
        if (m_isIos)
            points = QSize(550, 734);
        else if (m_isPhablet)
            points = QSize(568, 356);
        else
            points = QSize(512, 820);
        m_isIphoneX = false;
        iphoneXDecided = true;
    } else if (m_isIos) {
        // Classes 0 to 2 leave isIphoneX as it was, and any other class leaves points invalid, so
        // the view is not resized.
        switch (m_deviceClass) {
        case 0: points = QSize(186, 283); break;
        case 1: points = QSize(189, 335); break;
        case 2: points = QSize(221, 393); break;
        case 3: points = QSize(244, 434); m_isIphoneX = false; break;
        case 4: points = QSize(221, 479); m_isIphoneX = true; break;
        default: break;
        }
        iphoneXDecided = true;
    } else {
        points = QSize(230, 384);
    }
    if (iphoneXDecided)
        emit isIphoneXChanged();

    const QSize size = scaledWindowSize(points, m_isPortrait, devicePixelRatio());
    // A fullscreen window keeps its size, but rootWindowSize still records the computed one.
    if (s_view && s_view->windowState() != Qt::WindowFullScreen && size.isValid()) {
        s_view->setWidth(size.width());
        s_view->setHeight(size.height());
    }
    if (size != m_rootWindowSize) {
        m_rootWindowSize = size;
        emit rootWindowSizeChanged(size);
    }
}

void ApplicationInfo::updateScreenOrientation()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const bool portrait = screen->size().height() > screen->size().width();
    if (portrait == m_isPortrait)
        return;
    m_isPortrait = portrait;
    emit portraitChanged();
}

bool ApplicationInfo::fullscreen() const
{
    if (!s_view) {
        qCWarning(lcTuvo) << "Don't have pointer to our QQuickView";
        return false;
    }
    return s_view->windowState() == Qt::WindowFullScreen;
}

void ApplicationInfo::setFullscreen(bool fullscreen)
{
    if (!s_view) {
        qCWarning(lcTuvo) << "Don't have pointer to our QQuickView";
        return;
    }
    if ((s_view->windowState() == Qt::WindowFullScreen) == fullscreen)
        return;
    s_view->setWindowState(fullscreen ? Qt::WindowFullScreen : Qt::WindowNoState);
    emit fullscreenChanged(fullscreen);
}

void ApplicationInfo::trimComponentCache()
{
    if (!s_view) {
        qCWarning(lcTuvo) << "Cannot trim component cache without view";
        return;
    }
    s_view->engine()->trimComponentCache();
}

void ApplicationInfo::releaseResources()
{
    if (!s_view) {
        qCWarning(lcTuvo) << "Cannot release resources without view";
        return;
    }
    s_view->releaseResources();
}

} // namespace Tuvo
