import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// One entry of the side drawer. Keyboard focus shows the frame and the hover colours.
Rectangle {
    id: drawerItem

    property alias label: label
    property alias text: label.text
    property alias hairlineColor: hairline.color
    property alias mouseArea: mouseArea
    readonly property bool highlighted: mouseArea.containsMouse || activeFocus
    signal clicked()

    width: parent ? parent.width : 0
    height: 48
    color: highlighted && enabled ? "#E5EFF3" : "#fff"

    activeFocusOnTab: enabled && visible
    Accessible.role: Accessible.MenuItem
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) drawerItem.clicked()
    Keys.onReturnPressed: drawerItem.clicked()
    Keys.onEnterPressed: drawerItem.clicked()
    Keys.onSpacePressed: drawerItem.clicked()

    Text {
        id: label
        anchors { left: parent.left; leftMargin: 24; right: parent.right; verticalCenter: parent.verticalCenter }
        font.family: "HarboHint"
        font.pixelSize: 16
        color: !drawerItem.enabled ? "#ccc" : (drawerItem.highlighted ? ApplicationSettings.bodyColor : "#383838")
        elide: Text.ElideRight
    }

    Rectangle {
        id: hairline
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 2
        color: "#E4E4E4"
    }

    FocusFrame {
        inset: 2
        visible: drawerItem.activeFocus
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: drawerItem.clicked()
    }
}
