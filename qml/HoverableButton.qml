import QtQuick 2.15
import QtQuick.Controls 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// A flat tool button with hover effect on a transparent ground. Tab focuses it; Enter,
// Return and Space press it.
Rectangle {
    id: control

    property alias contentItem: button.contentItem
    property string accessibleName: ""
    readonly property alias hovered: button.hovered
    signal clicked()

    color: "transparent"
    activeFocusOnTab: false

    ToolButton {
        id: button
        anchors.fill: parent
        flat: true
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        padding: 0
        Accessible.name: control.accessibleName
        onClicked: control.clicked()
        Keys.onReturnPressed: control.clicked()
        Keys.onEnterPressed: control.clicked()

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 2
            border.color: ApplicationSettings.blue
            visible: button.visualFocus
        }
    }

    // The hand cursor only; the tool button takes the click.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
