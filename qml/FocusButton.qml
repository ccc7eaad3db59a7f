import QtQuick 2.15
import QtQuick.Controls 2.15

// A plain click area that keyboard and assistive technology reach like a button: Tab
// focuses it (with a frame), Enter, Return and Space activate it. The look comes from
// the children given to it.
AbstractButton {
    id: control

    property string accessibleName: ""
    property color focusColor: "#ffffff"
    // Whether the last activation came from the keyboard (e.g. to move the focus on).
    property bool activatedByKey: false

    function activateByKey() {
        activatedByKey = true
        clicked()
        activatedByKey = false
    }

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0
    background: null
    contentItem: null
    Accessible.name: accessibleName
    Accessible.onPressAction: activateByKey()

    Keys.onReturnPressed: activateByKey()
    Keys.onEnterPressed: activateByKey()
    Keys.onSpacePressed: activateByKey()

    // The hand cursor only; the button takes the click.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    Rectangle {
        anchors.fill: parent
        z: 1
        color: "transparent"
        border.width: 2
        border.color: control.focusColor
        radius: 2
        visible: control.visualFocus
    }
}
