import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// A button with a text on a plain colour: the house button (white on blue, or blue on
// white when inverted, with a thin border in the text colour), the dialogs' buttons
// and the full-width buttons at the foot of a question.
HoverableButton {
    id: control

    property bool inverted: false
    property bool hasBorder: true
    // Stands out with a darker edge below.
    property bool highlighted: false
    property color foregroundColor: inverted ? ApplicationSettings.blue : "#ffffff"
    property color backgroundColor: inverted ? "#ffffff" : ApplicationSettings.blue

    implicitWidth: label.implicitWidth + 32
    implicitHeight: 48
    font.pixelSize: 16
    font.capitalization: Font.MixedCase
    color: !enabled ? "#1f000000" : down ? Qt.darker(backgroundColor, 1.2) : backgroundColor
    hoverColor: "transparent"

    contentItem: Text {
        id: label
        text: control.text
        font: control.font
        color: control.enabled ? control.foregroundColor : "#61000000"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        leftPadding: 16
        rightPadding: 16
    }

    // The border; a highlighted button stands out with a darker edge below instead.
    Rectangle {
        anchors { fill: control; bottomMargin: 5 }
        visible: control.hasBorder && control.enabled
        color: "transparent"
        border.width: 2
        border.color: control.foregroundColor
    }
    Rectangle {
        anchors { left: control.left; right: control.right; bottom: control.bottom }
        height: 3
        visible: control.highlighted && control.enabled
        color: Qt.darker(control.backgroundColor, 1.5)
    }
}
