import QtQuick 2.15

// A white card with a soft edge; children go inside it.
Rectangle {
    property int elevation: 1

    color: "white"
    radius: 2
    border.width: elevation > 0 ? 1 : 0
    border.color: Qt.rgba(0, 0, 0, 0.08 + 0.04 * Math.min(elevation, 4))
}
