import QtQuick 2.15 as Q

Q.Image {
    asynchronous: true
    fillMode: Q.Image.PreserveAspectFit
    smooth: true
}
