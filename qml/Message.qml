import QtQuick 2.15
import QtQuick.Window 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import "focus.js" as Focus

// A modal question over the page area: a text and one or two buttons. A click beside
// the box or Escape closes it; Tab stays on its buttons; when it closes the focus goes
// back to where it was. A `doAction` handler given by the user of the component is the
// first button's action.
Rectangle {
    id: message

    property bool isOpen: false
    property string text: ""
    property string firstText: ""
    property string secondText: ""
    // The narrow layout of the window (set by the window).
    property bool narrow: false
    // Where the focus goes back to when the message closes.
    property Item returnFocusTo: null
    property int returnFocusReason: Qt.OtherFocusReason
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
        if (!isOpen) {
            returnFocusTo = message.Window.activeFocusItem
            returnFocusReason = Focus.reasonOf(returnFocusTo)
        }
        isOpen = true
        // Enter takes the harmless way out where there is one.
        var target = secondText !== "" ? secondButton : firstButton
        target.forceActiveFocus(Qt.TabFocusReason)
    }
    onClose: {
        if (!isOpen)
            return
        // Only when the keyboard is still here: whoever closed the message may have
        // taken it elsewhere already. (Asked first: the buttons lose it as they close.)
        var focus = message.Window.activeFocusItem
        var giveBack = Focus.contains(message, focus) || Focus.isLost(message.Window.window)
        isOpen = false
        if (giveBack)
            Focus.restore(returnFocusTo, returnFocusReason)
        returnFocusTo = null
    }

    Keys.onEscapePressed: close()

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
        width: message.narrow ? message.width - 96 : 400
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

                CustomButton {
                    id: firstButton
                    objectName: "messageFirstButton"
                    width: message.secondText === "" ? parent.width : parent.width / 2
                    height: parent.height
                    text: message.firstText
                    enabled: message.isOpen
                    hasBorder: false
                    backgroundColor: ApplicationSettings.bodyColor
                    font.bold: true
                    // Tab goes round the message's own buttons.
                    KeyNavigation.tab: secondButton.visible ? secondButton : firstButton
                    KeyNavigation.backtab: secondButton.visible ? secondButton : firstButton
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

                CustomButton {
                    id: secondButton
                    objectName: "messageSecondButton"
                    visible: message.secondText !== ""
                    x: parent.width / 2
                    width: parent.width / 2
                    height: parent.height
                    text: message.secondText
                    enabled: message.isOpen
                    hasBorder: false
                    backgroundColor: ApplicationSettings.bodyColor
                    font.bold: true
                    KeyNavigation.tab: firstButton
                    KeyNavigation.backtab: firstButton
                    onClicked: message.close()
                }
            }
        }
    }
}
