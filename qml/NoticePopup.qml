import QtQuick 2.15
import QtQuick.Controls 2.15
import de.quandel.Mobile 1.0
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0
import "markup.js" as Markup

// A notice over the window: a header with title and close button, a German message and,
// below it, a code for support staff. Asked to open before its window exists, it opens
// as soon as the window is there. Items given to it go below the code.
DialogPopup {
    id: notice

    // Prefix of the objectNames of its parts, e.g. "errorPopup" gives "errorPopupTitle".
    property string name: ""
    property string errorCode: "-1"
    // The message: rich text whose links open outside the program.
    property string errorLabel: ""
    // The code's caption, written before it ("Fehlercode: ").
    property string codeCaption: ""
    property color titleColor: "#ffffff"
    property bool dismissable: true
    property bool pending: false
    // Takes the focus on opening when there is no close button.
    property Item mainControl: null
    property alias title: titleText.text
    default property alias extra: extraColumn.data

    // A link in the message was followed.
    signal linkActivated(string link)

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
    closePolicy: dismissable ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose
    topPadding: -2
    openFocus: dismissable ? closeButton : mainControl

    contentItem: Column {
        objectName: notice.name + "Content"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: titleText.text + ": " + messageText.plainText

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
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }

            HoverableButton {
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

        LinkText {
            id: messageText
            objectName: notice.name + "Message"
            x: 15
            width: parent.width - 30
            text: notice.errorLabel
            font.pixelSize: 18
            onLinkActivated: notice.linkActivated(link)
        }

        Item {
            id: codeArea
            width: parent.width
            height: 80
            Text {
                objectName: notice.name + "Code"
                anchors { right: codeArea.right; rightMargin: 15; left: codeArea.left; leftMargin: 15; verticalCenter: codeArea.verticalCenter }
                horizontalAlignment: Text.AlignRight
                // The code may come from a server: it stays text inside the italics.
                text: Markup.escape(notice.codeCaption) + "<i>" + Markup.escape(notice.errorCode) + "</i>"
                textFormat: Text.StyledText
                font.pixelSize: 14
                color: "#000000"
                Accessible.name: notice.codeCaption + notice.errorCode
            }
        }

        Column {
            id: extraColumn
            width: parent.width
        }

        Item { width: 1; height: notice.dismissable ? 10 : 0 }
    }
}
