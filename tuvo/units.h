#pragma once

#include <QObject>

namespace Tuvo {

// Density-independent sizes for QML: `dp` for designed sizes, `px` for device pixels.
class Units : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE int dp(double value) const;
    Q_INVOKABLE int px(double value) const;

    static int dp(double value, double devicePixelRatio);
    static int px(double value, double devicePixelRatio);
};

} // namespace Tuvo
