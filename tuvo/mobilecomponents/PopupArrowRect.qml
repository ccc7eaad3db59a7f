import QtQuick 2.15

// A rounded rectangle with a small arrow on its top edge pointing at `arrowX`.
Item {
    id: root

    property color color: "white"
    property real radius: 4
    property real arrowSize: 10
    property real arrowX: width / 2
    property color borderColor: Qt.rgba(0, 0, 0, 0.15)

    Rectangle {
        x: Math.max(root.radius, Math.min(root.width - root.radius - width, root.arrowX - width / 2))
        y: 0
        width: root.arrowSize * Math.SQRT2
        height: width
        rotation: 45
        color: root.color
        border.color: root.borderColor
    }
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: root.arrowSize * Math.SQRT1_2
        radius: root.radius
        color: root.color
        border.color: root.borderColor
    }
}
