import QtQuick 2.15
import QtQuick 2.15 as Q
import QtQuick.Controls 2.15 as C

// An image that shows a busy indicator while it loads and keeps its place when it fails.
Item {
    id: root

    property alias source: image.source
    property alias fillMode: image.fillMode
    property alias status: image.status
    property alias sourceSize: image.sourceSize

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Q.Image {
        id: image
        anchors.fill: parent
        asynchronous: true
        fillMode: Q.Image.PreserveAspectFit
    }
    C.BusyIndicator {
        anchors.centerIn: parent
        running: image.status === Q.Image.Loading
        visible: running
    }
}
