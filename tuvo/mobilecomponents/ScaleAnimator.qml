import QtQuick 2.15
import QtQuick 2.15 as Q

Q.ScaleAnimator {
    duration: 250
    easing.type: Easing.OutCubic
}
