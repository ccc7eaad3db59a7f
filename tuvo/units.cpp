#include "units.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtMath>

#include <cmath>

namespace Tuvo {

namespace {
double primaryRatio()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// The ratio between the design density (163 dpi) and the desktop reference (132 dpi).
constexpr double dpFactor = 163.0 / 132.0;
} // namespace

// Rounding is half away from zero in both directions, so negative sizes mirror positive ones.
int Units::dp(double value) const
{
    return dp(value, primaryRatio());
}

int Units::px(double value) const
{
    return px(value, primaryRatio());
}

int Units::dp(double value, double devicePixelRatio)
{
    if (qAbs(value) <= 1e-12)
        return 0;
    return int(std::lround(value * dpFactor / devicePixelRatio));
}

int Units::px(double value, double devicePixelRatio)
{
    if (qAbs(value) <= 1e-12)
        return 0;
    return int(std::lround(value / devicePixelRatio));
}

} // namespace Tuvo
