import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// Root document: for now the window frame in the house colours.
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

        Image {
            id: logo
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            source: ApplicationSettings.getImagePath("logo.svg")
            sourceSize.height: 32
        }
        Label {
            anchors { left: logo.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
            text: qsTr("Velmo Lernen")
            color: "white"
            font.family: "HarboHint"
            font.pixelSize: 22
            font.bold: true
        }
    }

    // Until the login page exists: sign in from the stored user or start the
    // authorization (its address is in the log).
    Component.onCompleted: Login.login()

    Label {
        anchors.centerIn: parent
        text: Login.isLoggedIn && Login.user ? Login.user.displayName : qsTr("Willkommen bei Velmo Lernen")
        color: ApplicationSettings.textColor
        font.family: "HarboHint"
        font.pixelSize: 28
    }
}
