import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// A full-width button at the foot of a message: white bold text on the body colour.
FocusButton {
    id: control

    accessibleName: text

    Rectangle {
        anchors.fill: parent
        z: -1
        color: ApplicationSettings.bodyColor
        Text {
            anchors.centerIn: parent
            text: control.text
            color: "#ffffff"
            font.bold: true
            font.pixelSize: 16
        }
    }
}
