import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// The house button: white on blue, or blue on white when inverted, with a thin border
// in the text colour.
Button {
    id: control

    property bool inverted: false
    property bool hasBorder: true
    readonly property color foregroundColor: inverted ? ApplicationSettings.blue : "#ffffff"
    readonly property color backgroundColor: inverted ? "#ffffff" : ApplicationSettings.blue

    implicitHeight: 48
    font.pixelSize: 16
    font.capitalization: Font.MixedCase
    Material.foreground: foregroundColor
    Material.background: backgroundColor
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? control.foregroundColor : "#cccccc"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: 48
        color: control.down ? Qt.darker(control.backgroundColor, 1.1) : control.backgroundColor
        Rectangle {
            anchors { fill: parent; bottomMargin: 5 }
            visible: control.hasBorder || control.visualFocus
            color: "transparent"
            border.width: control.visualFocus ? 3 : 2
            border.color: control.foregroundColor
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
