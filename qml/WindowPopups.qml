import QtQuick 2.15
import de.quandel.Mobile.Platform 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The window's pop-ups, questions and dialogs and the developer aids, over the page area.
// Made by the window the first time one of them is needed.
Item {
    property alias debugPopup: debugPopup
    property alias debugUI: debugUI
    property alias duaDownload: duaDownload
    property alias duaRemove: duaRemove
    property alias errorPopup: errorPopup
    property alias pleaseWaitMessage: pleaseWaitMessage
    property alias logoutMessage: logoutMessage
    property alias quitMessage: quitMessage
    property alias updatePopup: updatePopup
    property alias toast: toast

    DebugPage {
        id: debugPopup
        objectName: "debugPopup"
        narrow: root.mobile
    }

    DebugUI {
        id: debugUI
        objectName: "debugUI"
        z: 10000
    }

    // The shelf's download and removal dialogs.
    DuaDownload {
        id: duaDownload
        objectName: "duaDownload"
        narrow: root.mobile
        onOpenRequested: root.openDua(dua, true)
    }

    DuaRemove {
        id: duaRemove
        objectName: "duaRemove"
        narrow: root.mobile
    }

    ErrorBox {
        id: errorPopup
        objectName: "errorPopup"
        narrow: root.mobile
        onLinkActivated: root.navigate(link)
    }

    Message {
        id: pleaseWaitMessage
        objectName: "pleaseWaitMessage"
        narrow: root.mobile
        text: qsTr("Bitte warten Sie einen Moment, bis Ihr Arbeitsplatz aktualisiert ist.")
        firstText: qsTr("Zurück")
    }

    Message {
        id: logoutMessage
        objectName: "logoutMessage"
        narrow: root.mobile
        text: qsTr("Möchten Sie sich wirklich ausloggen? Für einen erneuten Login wird eine Internetverbindung benötigt.")
        firstText: qsTr("Ausloggen")
        secondText: qsTr("Zurück")
        onDoAction: Login.logout()
    }

    Message {
        id: quitMessage
        objectName: "quitMessage"
        narrow: root.mobile
        text: qsTr("Möchten Sie Velmo Lernen wirklich Beenden?")
        firstText: qsTr("Beenden")
        secondText: qsTr("Zurück")
        onDoAction: Qt.quit()
    }

    UpdatePopup {
        id: updatePopup
        objectName: "updatePopup"
        property bool killApp: false
        errorCode: "APP/U: " + Number(Platform.buildNumber)
        narrow: root.mobile
        onLinkActivated: root.navigate(link)
    }

    Toast {
        id: toast
        objectName: "toast"
        anchors.top: parent.top
    }
}
