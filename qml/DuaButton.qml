import QtQuick 2.15

// A square icon button of a card's button row. Hidden, it takes no room in the row.
HoverableButton {
    id: control

    property alias buttonIcon: icon

    width: visible && parent ? parent.height : 0
    height: width

    contentItem: Item {
        Image {
            id: icon
            anchors { fill: parent; margins: 5 }
            fillMode: Image.PreserveAspectFit
            sourceSize.width: control.width
            sourceSize.height: control.height
            smooth: true
        }
    }
}
