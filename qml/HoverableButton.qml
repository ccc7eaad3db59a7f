import QtQuick 2.15

// The program's plain button. Its look comes from the children or the content item given
// to it; it adds the hand cursor, a light shade while the pointer is over it and the
// focus frame. Tab reaches it, Enter, Return and Space press it, and assistive
// technology knows it by its role (a button, unless a user of it says otherwise) and
// its German name. An item rather than a control: a control keeps its own role.
Item {
    id: control

    property string text: ""
    property font font
    property string accessibleName: text
    // Fills the button; shown above the ground.
    property Item contentItem: null
    // The ground behind the look, and its shade while hovered.
    property color color: "transparent"
    property color hoverColor: "#1a000000"
    property real radius: 0
    readonly property bool hovered: mouseArea.containsMouse
    readonly property bool down: mouseArea.pressed
    // Whether the last press came from the keyboard (e.g. to move the focus on).
    property bool activatedByKey: false

    signal clicked()

    function activateByKey() {
        if (!enabled)
            return
        activatedByKey = true
        clicked()
        activatedByKey = false
    }

    function placeContent() {
        if (!contentItem)
            return
        contentItem.parent = control
        contentItem.anchors.fill = control
    }

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    // (Kept while it has the focus: Qt refuses to take it away then.)
    activeFocusOnTab: (enabled && visible) || activeFocus
    onContentItemChanged: placeContent()
    Component.onCompleted: placeContent()

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: activateByKey()

    Keys.onReturnPressed: activateByKey()
    Keys.onEnterPressed: activateByKey()
    Keys.onSpacePressed: activateByKey()

    Rectangle {
        anchors.fill: parent
        color: control.color
        radius: control.radius
        Rectangle {
            anchors.fill: parent
            radius: control.radius
            color: control.hoverColor
            visible: control.hovered && control.enabled
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: control.clicked()
    }

    FocusFrame {
        visible: control.activeFocus
    }
}
