import QtQuick 2.15
import QtQuick 2.15 as Q

Q.XAnimator {
    duration: 250
    easing.type: Easing.OutCubic
}
