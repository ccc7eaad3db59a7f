import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// A notice over the window: a header with title and close button, a German message and,
// below it, a code for support staff. Asked to open before its window exists, it opens
// as soon as the window is there. Items given to it go below the code.
Popup {
    id: notice

    // Prefix of the objectNames of its parts, e.g. "errorPopup" gives "errorPopupTitle".
    property string name: ""
    property string errorCode: "-1"
    property string errorLabel: ""
    // The code's caption, opening the italics of the code.
    property string codeCaption: "<i>"
    property color titleColor: "#ffffff"
    property bool dismissable: true
    property bool pending: false
    property alias title: titleText.text
    // Takes the focus when the notice opens instead of the close button.
    property Item openFocus: null
    readonly property bool narrow: parent ? parent.Window.width < 630 : false
    default property alias extra: extraColumn.data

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
        target: notice.parent
        onWindowChanged: {
            if (window && notice.pending) {
                notice.pending = false
                notice.open()
            }
        }
    }

    anchors.centerIn: parent
    width: narrow && parent ? parent.width : 450
    z: visible ? 100 : 0
    modal: true
    focus: true
    // Drawn plainly: the style's elevation needs shader effects the software renderer lacks.
    background: Rectangle { color: "#ffffff" }
    Overlay.modal: Rectangle { color: "#60000000" }
    closePolicy: dismissable ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
    padding: 0
    topPadding: -2

    contentItem: Column {
        Accessible.role: Accessible.AlertMessage
        Accessible.name: titleText.text + ": " + messageText.text
        objectName: notice.name + "Content"

        Rectangle {
            id: header
            width: parent.width
            height: 52
            color: ApplicationSettings.bodyColor

            Text {
                id: titleText
                objectName: notice.name + "Title"
                anchors { left: header.left; right: closeButton.left; verticalCenter: header.verticalCenter }
                leftPadding: 15
                color: notice.titleColor
                font.bold: true
                font.pixelSize: 18
                elide: Text.ElideRight
            }

            FocusButton {
                id: closeButton
                objectName: notice.name + "Close"
                visible: notice.dismissable
                width: 38
                height: 38
                anchors { right: header.right; rightMargin: 5; verticalCenter: header.verticalCenter }
                accessibleName: qsTr("Schließen")
                onClicked: notice.close()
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
            objectName: notice.name + "Message"
            x: 15
            width: parent.width - 30
            text: notice.errorLabel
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
                objectName: notice.name + "Code"
                anchors { right: codeArea.right; rightMargin: 15; left: codeArea.left; leftMargin: 15; verticalCenter: codeArea.verticalCenter }
                horizontalAlignment: Text.AlignRight
                text: notice.codeCaption + notice.errorCode + "</i>"
                textFormat: Text.StyledText
                font.pixelSize: 14
                color: "#000000"
            }
        }

        Column {
            id: extraColumn
            width: parent.width
        }

        Item { width: 1; height: notice.dismissable ? 10 : 0 }
    }

    onOpened: (openFocus || closeButton).forceActiveFocus(Qt.PopupFocusReason)
}
