import QtQuick 2.15
import QtQuick.Controls 2.15 as C

// Video is not played inside the desktop program; the area shows where it would be.
Rectangle {
    id: player

    property url source
    property bool autoPlay: false

    color: "black"
    implicitWidth: 320
    implicitHeight: 180

    C.Label {
        anchors.centerIn: parent
        color: "white"
        text: qsTr("Video")
    }
}
