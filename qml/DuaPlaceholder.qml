import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// The skeleton of a card's front while its product is still loading.
Rectangle {
    id: placeholder

    color: "white"

    component Bar: Rectangle {
        property real share: 1
        width: skeleton.width * share
    }

    Item {
        anchors.fill: parent
        opacity: 0.3

        Column {
            id: skeleton
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 15 }
            spacing: 10

            // The cover with its label strip.
            Item {
                width: 122
                height: 175
                Rectangle { width: 122; height: 165; color: ApplicationSettings.bodyColor }
                Rectangle { x: 1; y: 153; width: 120; height: 22; color: ApplicationSettings.bodyColor; border.color: "white" }
            }
            Bar { height: 20; share: 0.4; color: Qt.darker("#B4CFDB", 1.1) }
            Bar { height: 15; share: 0.8; color: Qt.darker("#E5EFF3", 1.1) }
            Bar { height: 15; share: 0.9; color: Qt.darker("#E5EFF3", 1.1) }
            Bar { height: 15; share: 0.9; color: Qt.darker("#E5EFF3", 1.1) }
            Bar { height: 10; share: 0.9; color: Qt.darker("#B4CFDB", 1.1) }
        }

        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 48 }
            height: 2
            color: "#20000000"
        }
        Rectangle {
            anchors { left: parent.left; bottom: parent.bottom; leftMargin: 10; bottomMargin: 9 }
            width: 30
            height: 30
            color: Qt.darker("#E4E4E4", 1.2)
        }
        Rectangle {
            anchors { right: parent.right; bottom: parent.bottom; rightMargin: 10; bottomMargin: 9 }
            width: 30
            height: 30
            color: Qt.darker("#E4E4E4", 1.2)
        }
    }
}
