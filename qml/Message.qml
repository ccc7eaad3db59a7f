import QtQuick 2.15
import QtQuick.Window 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// A modal question over the page area: a text and one or two buttons. A click beside
// the box or Escape closes it. A `doAction` handler given by the user of the component
// is the first button's action.
Rectangle {
    id: message

    property bool isOpen: false
    property string text: ""
    property string firstText: ""
    property string secondText: ""
    // Where the focus goes back to when the message closes.
    property Item returnFocusTo: null
    // The white box with the text and the buttons.
    readonly property alias box: box

    signal show()
    signal close()
    signal doAction()

    anchors.fill: parent
    color: "#80333333"
    border.width: 2
    border.color: ApplicationSettings.bodyColor
    opacity: isOpen ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Accessible.role: Accessible.Dialog
    Accessible.name: text

    onShow: {
        if (!isOpen)
            returnFocusTo = message.Window.activeFocusItem
        isOpen = true
        // Enter takes the harmless way out where there is one.
        var target = secondText !== "" ? secondButton : firstButton
        target.forceActiveFocus(Qt.TabFocusReason)
    }
    onClose: {
        if (!isOpen)
            return
        isOpen = false
        if (returnFocusTo && returnFocusTo.visible)
            returnFocusTo.forceActiveFocus(Qt.PopupFocusReason)
        returnFocusTo = null
    }

    // Everything below the box is out of reach while the message is shown.
    MouseArea {
        anchors.fill: parent
        enabled: message.isOpen
        hoverEnabled: true
        onClicked: message.close()
        onWheel: wheel.accepted = true
    }

    Rectangle {
        id: box
        objectName: "messageBox"
        width: message.Window.width < 630 ? message.width - 96 : 400
        height: content.height
        anchors.centerIn: parent
        color: "#ffffff"

        // Clicks on the box itself do not close the message.
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            width: parent.width

            Text {
                objectName: "messageText"
                width: parent.width
                padding: 24
                text: message.text
                font.pixelSize: 16
                color: "#000000"
                lineHeight: 1.1
                wrapMode: Text.WordWrap
            }

            Item {
                width: parent.width
                height: 50

                BarButton {
                    id: firstButton
                    objectName: "messageFirstButton"
                    width: message.secondText === "" ? parent.width : parent.width / 2
                    height: parent.height
                    text: message.firstText
                    enabled: message.isOpen
                    onClicked: {
                        message.doAction()
                        message.close()
                    }
                }

                Rectangle {
                    visible: message.secondText !== ""
                    width: 1
                    height: 40
                    anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 5 }
                    z: 1
                    color: "#ffffff"
                }

                BarButton {
                    id: secondButton
                    objectName: "messageSecondButton"
                    visible: message.secondText !== ""
                    x: parent.width / 2
                    width: parent.width / 2
                    height: parent.height
                    text: message.secondText
                    enabled: message.isOpen
                    onClicked: message.close()
                }
            }
        }
    }
}
