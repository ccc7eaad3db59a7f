/*
 * Declares the QML-facing device and screen object. Its properties read flags computed in the
 * constructor. portraitChanged, fullscreenChanged, rootWindowSizeChanged and isIphoneXChanged fire
 * when those values are recomputed. The static view given to setView is shared by every instance;
 * fullscreen, rootWindowSize and the two resource calls act on it.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QQuickView;

namespace Tuvo {

// Screen and device facts for QML. On the desktop it simulates a phone-sized window.
class ApplicationInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDebug READ isDebug CONSTANT)
    Q_PROPERTY(bool isMobile READ isMobile CONSTANT)
    Q_PROPERTY(bool isAndroid READ isAndroid NOTIFY isAndroidChanged)
    Q_PROPERTY(bool isIos READ isIos NOTIFY isIosChanged)
    Q_PROPERTY(bool isWinRt READ isWinRt CONSTANT)
    Q_PROPERTY(bool isWinPhone READ isWinPhone CONSTANT)
    Q_PROPERTY(bool isIphoneX READ isIphoneX NOTIFY isIphoneXChanged)
    Q_PROPERTY(bool isTablet READ isTablet NOTIFY isTabletChanged)
    Q_PROPERTY(bool isPhablet READ isPhablet CONSTANT)
    Q_PROPERTY(bool isPortrait READ isPortrait NOTIFY portraitChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen WRITE setFullscreen NOTIFY fullscreenChanged)
    Q_PROPERTY(QSize rootWindowSize READ rootWindowSize NOTIFY rootWindowSizeChanged)
    Q_PROPERTY(double dpi READ dpi NOTIFY dpiChanged)
    Q_PROPERTY(double screenDiagonal READ screenDiagonal CONSTANT)
    Q_PROPERTY(double scale READ scale CONSTANT)
    Q_PROPERTY(bool materialDesign READ materialDesign CONSTANT)

public:
    explicit ApplicationInfo(QObject *parent = nullptr);

    // The window that fullscreen, rootWindowSize and the resource calls act on.
    static void setView(QQuickView *view);
    // Returns null before setView is called or once the view is destroyed.
    static QQuickView *view();

    // The simulated window size in device pixels for a base size in points.
    static QSize scaledWindowSize(QSize points, bool portrait, double devicePixelRatio);

    bool isDebug() const { return m_isDebug; }
    bool isMobile() const { return m_isMobile; }
    bool isAndroid() const { return m_isAndroid; }
    bool isIos() const { return m_isIos; }
    bool isWinRt() const { return m_isWinRt; }
    bool isWinPhone() const { return m_isWinPhone; }
    bool isIphoneX() const { return m_isIphoneX; }
    bool isTablet() const { return m_isTablet; }
    bool isPhablet() const { return m_isPhablet; }
    bool isPortrait() const { return m_isPortrait; }
    bool fullscreen() const;
    void setFullscreen(bool fullscreen);
    // Stays an invalid QSize on mobile, where updateRootWindowSize returns before computing it.
    QSize rootWindowSize() const { return m_rootWindowSize; }
    double dpi() const { return m_dpi; }
    double screenDiagonal() const { return m_screenDiagonal; }
    double scale() const { return m_scale; }
    bool materialDesign() const { return m_materialDesign; }

    Q_INVOKABLE void trimComponentCache();
    Q_INVOKABLE void releaseResources();

public slots:
    void updateRootWindowSize();
    void updateScreenOrientation();

signals:
    void rootWindowSizeChanged(QSize size);
    void portraitChanged();
    void fullscreenChanged(bool fullscreen);
    void dpiChanged();
    void isTabletChanged();
    void isIosChanged();
    void isAndroidChanged();
    void isIphoneXChanged();

private:
    bool m_isDebug = false;
    bool m_isMobile = false;
    bool m_isAndroid = false;
    bool m_isIos = false;
    bool m_isWinRt = false;
    bool m_isWinPhone = false;
    bool m_isIphoneX = false;
    bool m_isTablet = false;
    bool m_isPhablet = false;
    bool m_isPortrait = false;
    bool m_materialDesign = false;
    // Dots per logical inch: physical dpi divided by the pixel ratio; 0 without a screen.
    double m_dpi = 0;
    // In inches; it stays 0 without a screen, which makes the device neither tablet nor phablet.
    double m_screenDiagonal = 0;
    double m_scale = 1.0;
    // Index into the iOS size table of updateRootWindowSize. Values 0 to 4 pick a size, and any
    // other value leaves the window unsized; the default 1 gives 189 x 335 points.
    int m_deviceClass = 1;
    // The last size sent through rootWindowSizeChanged, compared so that repeats are not
    // signalled.
    QSize m_rootWindowSize;
};

} // namespace Tuvo
