import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The error pop-up: a German message and, below it, the code that tells support staff
// where and why it happened. Asked to open before its window exists, it opens as soon
// as the window is there.
Popup {
    id: errorPopup

    property string errorCode: "-1"
    property string errorLabel: ""
    property bool pending: false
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

    function show(code, text) {
        errorCode = code
        errorLabel = text
        saveOpen()
    }

    function networkError(code) { show(code, qsTr("Bitte überprüfen Sie Ihre Internetverbindung!")) }
    function credentialError(code) { show(code, qsTr("Die eingegebenen Anmeldedaten waren nicht korrekt. Bitte überprüfen Sie Ihre Eingaben. Nutzen Sie bitte Ihre E-Mail-Adresse und das Passwort zum Anmelden.")) }
    function serverError(code) { show(code, qsTr("Aufgrund von Wartungsarbeiten ist derzeit keine Kommunikation mit unseren Servern möglich. Bitte versuchen Sie es zu einem späteren Zeitpunkt noch einmal.")) }
    function tokenError(code) { show(code, qsTr("Eine Aktualisierung Ihrer Produkte erfordert ein erneutes Einloggen.")) }
    function refreshError(code) { show(code, qsTr("Eine Aktualisierung Ihrer Produkte erfordert ein erneutes Einloggen.")) }
    function autoLoginTimeoutError(code) { show(code, qsTr("Ihr letzter Login liegt mehr als 30 Tage zurück. Bitte melden Sie sich erneut an.")) }
    function downloadError(code) { show(code, qsTr("Ihr Download steht momentan nicht zur Verfügung. Bitte versuchen Sie es später erneut, oder kontaktieren Sie den Kundenservice.")) }
    function publickeyError(code) { show(code, qsTr("Ein unerwarteter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.")) }
    function publickeyNetworkError(code) { show(code, qsTr("Ein unerwarteter Netzwerkfehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.")) }
    function loginNetworkError(code) { show(code, qsTr("Ein unerwarteter Netzwerkfehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.")) }
    function syncError(code) { show(code, qsTr("Ihre Anmerkungen und Notizen konnten nicht synchronisiert werden, da keine Internetverbindung besteht.")) }
    function diskSpaceError(code) { show(code, qsTr("Nicht genug Speicher!")) }
    function unknownError(code) { show(code, qsTr("Ein unbekannter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.")) }
    function qmlError(code) { unknownError(code) }
    function remoteMessage(msg) { show("RM: 1", msg) }

    WindowNotifier {
        id: windowNotifier
        target: errorPopup.parent
        onWindowChanged: {
            if (window && errorPopup.pending) {
                errorPopup.pending = false
                errorPopup.open()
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
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    topPadding: -2


    contentItem: Column {
        Accessible.role: Accessible.AlertMessage
        Accessible.name: titleText.text + ": " + messageText.text
        objectName: "errorPopupContent"

        Rectangle {
            id: errorHeader
            width: parent.width
            height: 52
            color: ApplicationSettings.bodyColor

            Text {
                id: titleText
                objectName: "errorPopupTitle"
                anchors { left: errorHeader.left; right: closeButton.left; verticalCenter: errorHeader.verticalCenter }
                leftPadding: 15
                text: qsTr("Achtung")
                color: "#ff0000"
                font.bold: true
                font.pixelSize: 18
                elide: Text.ElideRight
            }

            FocusButton {
                id: closeButton
                objectName: "errorPopupClose"
                width: 38
                height: 38
                anchors { right: errorHeader.right; rightMargin: 5; verticalCenter: errorHeader.verticalCenter }
                accessibleName: qsTr("Schließen")
                onClicked: errorPopup.close()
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
            objectName: "errorPopupMessage"
            x: 15
            width: parent.width - 30
            text: errorPopup.errorLabel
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
                objectName: "errorPopupCode"
                anchors { right: codeArea.right; rightMargin: 15; left: codeArea.left; leftMargin: 15; verticalCenter: codeArea.verticalCenter }
                horizontalAlignment: Text.AlignRight
                text: qsTr("Fehlercode: <i>") + errorPopup.errorCode + "</i>"
                textFormat: Text.StyledText
                font.pixelSize: 14
                color: "#000000"
            }
        }

        Item { width: 1; height: 10 }
    }

    onOpened: closeButton.forceActiveFocus(Qt.PopupFocusReason)
}
