import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The update notice. A forced update cannot be dismissed: its only button quits.
Popup {
    id: updatePopup

    property string errorCode: "-1"
    property string errorLabel: ""
    property bool pending: false
    property bool force: false
    property alias title: titleText.text
    readonly property bool narrow: parent ? parent.Window.width < 630 : false

    function saveOpen() {
        if (!windowNotifier.window) {
            pending = true
            return
        }
        pending = false
        open()
    }

    WindowNotifier {
        id: windowNotifier
        target: updatePopup.parent
        onWindowChanged: {
            if (window && updatePopup.pending) {
                updatePopup.pending = false
                updatePopup.open()
            }
        }
    }

    anchors.centerIn: parent
    width: narrow && parent ? parent.width : 450
    height: contentItem.implicitHeight - 5
    z: visible ? 100 : 0
    modal: true
    focus: true
    // Drawn plainly: the style's elevation needs shader effects the software renderer lacks.
    background: Rectangle { color: "#ffffff" }
    Overlay.modal: Rectangle { color: "#60000000" }
    closePolicy: force ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    padding: 0
    topPadding: -2


    contentItem: Column {
        Accessible.role: Accessible.AlertMessage
        Accessible.name: titleText.text + ": " + messageText.text
        objectName: "updatePopupContent"

        Rectangle {
            id: updateHeader
            width: parent.width
            height: 52
            color: ApplicationSettings.bodyColor

            Text {
                id: titleText
                objectName: "updatePopupTitle"
                anchors { left: updateHeader.left; right: closeButton.left; verticalCenter: updateHeader.verticalCenter }
                leftPadding: 15
                text: qsTr("Update verfügbar")
                color: "#ffffff"
                font.bold: true
                font.pixelSize: 18
                elide: Text.ElideRight
            }

            FocusButton {
                id: closeButton
                objectName: "updatePopupClose"
                visible: !updatePopup.force
                width: 38
                height: 38
                anchors { right: updateHeader.right; rightMargin: 5; verticalCenter: updateHeader.verticalCenter }
                accessibleName: qsTr("Schließen")
                onClicked: updatePopup.close()
                Image {
                    anchors.fill: parent
                    source: ApplicationSettings.getImagePath("icon_close.svg")
                    sourceSize: Qt.size(38, 38)
                    smooth: true
                }
            }
        }

        Item { width: 1; height: 20 }

        Text {
            id: messageText
            objectName: "updatePopupMessage"
            x: 15
            width: parent.width - 30
            text: updatePopup.errorLabel
            textFormat: Text.RichText
            font.pixelSize: 18
            color: "#000000"
            wrapMode: Text.WordWrap
            onLinkActivated: root.navigate(link)
        }

        Item {
            id: codeArea
            width: parent.width
            height: 80
            Text {
                objectName: "updatePopupCode"
                anchors { right: codeArea.right; rightMargin: 15; left: codeArea.left; leftMargin: 15; verticalCenter: codeArea.verticalCenter }
                horizontalAlignment: Text.AlignRight
                text: qsTr("Versionscode: <i>") + updatePopup.errorCode + "</i>"
                textFormat: Text.StyledText
                font.pixelSize: 14
                color: "#000000"
            }
        }

        FocusButton {
            id: quitButton
            objectName: "updatePopupQuit"
            visible: updatePopup.force
            width: parent.width
            height: 50
            accessibleName: qsTr("Schliessen")
            onClicked: Qt.quit()
            Rectangle {
                anchors.fill: parent
                z: -1
                color: ApplicationSettings.bodyColor
                Text {
                    anchors.centerIn: parent
                    text: qsTr("Schliessen")
                    color: "#ffffff"
                    font.bold: true
                    font.pixelSize: 16
                }
            }
        }

        Item { width: 1; height: updatePopup.force ? 0 : 10 }
    }

    onOpened: (force ? quitButton : closeButton).forceActiveFocus(Qt.PopupFocusReason)
}
