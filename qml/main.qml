import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0

// Root document: the toolbar, the sign-in page while nobody is signed in, and the shelf.
// (The full main window with its drawer, pop-ups and page stack comes later.)
Rectangle {
    id: root
    color: "#eeeeee"

    Material.theme: Material.Light
    Material.accent: ApplicationSettings.accentColor
    Material.primary: ApplicationSettings.toolbarColor

    Rectangle {
        id: toolbar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: ApplicationSettings.toolbarColor

        RowLayout {
            anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
            spacing: 12

            Image {
                source: ApplicationSettings.getImagePath("logo.svg")
                sourceSize.height: 32
            }
            Label {
                text: qsTr("Velmo Lernen")
                color: "white"
                font.pixelSize: 22
                font.bold: true
                Layout.fillWidth: true
            }
            Label {
                visible: Login.isLoggedIn
                text: Login.user ? Login.user.displayName : ""
                color: "white"
                font.pixelSize: 16
            }
            Button {
                visible: Login.isLoggedIn
                text: qsTr("Aktualisieren")
                flat: true
                Material.foreground: "white"
                onClicked: DuaManager.refreshDuas()
            }
            Button {
                visible: Login.isLoggedIn
                text: qsTr("Abmelden")
                flat: true
                Material.foreground: "white"
                onClicked: Login.logout()
            }
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: toolbar.bottom; bottom: parent.bottom }

        LoginPage {
            id: loginPage
            anchors.fill: parent
            visible: !Login.isLoggedIn
        }

        ShelfPage {
            anchors.fill: parent
            visible: Login.isLoggedIn
        }
    }

    // Sign in from the stored user, or start the authorization: the sign-in page then
    // shows the identity server's form. The reachability probe runs from now on.
    Component.onCompleted: {
        NetworkStatus.enable()
        NetworkStatus.forceCheck()
        Login.login()
    }
}
