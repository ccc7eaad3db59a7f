import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.VelmoApp 1.0
import "focus.js" as Focus

// The developer panel: buttons that call straight into the program's objects.
Rectangle {
    id: debugUI

    // Where the keyboard was when the panel opened; it goes back there when the panel
    // closes with the keyboard inside.
    property Item returnFocusTo: null

    function toggle() {
        if (!visible) {
            returnFocusTo = Window.activeFocusItem
            visible = true
            return
        }
        var inside = Focus.contains(debugUI, Window.activeFocusItem)
        visible = false
        if (inside)
            Focus.restore(returnFocusTo, Qt.TabFocusReason)
        returnFocusTo = null
    }

    visible: false
    color: "#eeffffff"
    border.color: "lightgrey"
    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 10; rightMargin: 10; bottomMargin: 90 }
    height: Math.min(parent.height / 2, grid.height + 20)

    component Caption: Text {
        width: grid.width
        font.bold: true
        font.pixelSize: 30
    }

    Flickable {
        anchors { fill: parent; margins: 10 }
        clip: true
        contentWidth: width
        contentHeight: grid.height
        ScrollBar.vertical: ScrollBar {}

        Flow {
            id: grid
            objectName: "debugGrid"
            width: parent.width
            spacing: 10

            Caption { text: "Product" }
            DebugButton { mytext: "LoginSuccess"; onClicked: root.simulateLoginSuccess() }
            DebugButton { mytext: "LoginError"; onClicked: root.simulateLoginError() }

            Caption { text: "oAuth" }
            DebugButton { mytext: "Token\nRefresh"; onClicked: Login.active.requestVelmoRuntimeAccessToken() }

            Caption { text: "Network" }
            DebugButton { mytext: "Online"; onClicked: NetworkStatus.change(true) }
            DebugButton { mytext: "Offline"; onClicked: NetworkStatus.change(false) }
            DebugButton { mytext: "Unset"; onClicked: NetworkStatus.change(undefined) }
            DebugButton { mytext: "HTTP-Server"; onClicked: Login.update() }

            Caption { text: "User" }
            DebugButton { mytext: "Logout"; visible: Login.isLoggedIn; onClicked: Login.logout() }

            Caption { text: "Log" }
            DebugButton { mytext: "Duas"; onClicked: DuaManager.d_logDuas() }
            DebugButton { mytext: "Paths"; onClicked: DuaManager.d_logPaths() }
            DebugButton { mytext: "User"; onClicked: if (Login.user) Login.user.debugLog() }
            DebugButton { mytext: "Download\nStatus"; onClicked: DuaManager.d_logDownloadStatus() }

            Caption { text: "Dua" }
            DebugButton { mytext: "Save\nDuas"; onClicked: DuaManager.d_saveDuas() }
            DebugButton { mytext: "Load\nOffline"; onClicked: DuaManager.d_getOfflineDuas() }
            DebugButton { mytext: "Load\nOnline"; onClicked: DuaManager.d_getOnlineDuas() }
            DebugButton { mytext: "Clear"; onClicked: DuaManager.d_clearDuas() }
            DebugButton { mytext: "Refresh"; onClicked: DuaManager.refreshDuas() }
            DebugButton { mytext: "LoadSt"; onClicked: DuaManager.d_loadDuaStatus() }
            DebugButton { mytext: "SaveSt"; onClicked: DuaManager.d_saveDuaStatus() }
            DebugButton { mytext: "P1++"; onClicked: DuaManager.d_updateProduct1() }
            DebugButton { mytext: "P1- -"; onClicked: DuaManager.d_downgradeProduct1() }

            Caption { text: "API" }
            DebugButton { mytext: "P1++Json"; onClicked: DuaManager.d_updateProduct1Json() }
            DebugButton { mytext: "Fake\nProduct"; onClicked: DuaManager.d_fakeProductRequest() }

            Caption { text: "Other" }
            DebugButton {
                mytext: "Toast"
                onClicked: root.showToast("This is a Test Message with lots of text to have a new line and even more because it should be super long")
            }
            DebugButton {
                objectName: "debugForceOffline"
                mytext: "ForceOffline\n" + NetworkStatus.forceOffline
                onClicked: {
                    NetworkStatus.toggleForceOffline()
                    if (NetworkStatus.forceOffline)
                        DuaManager.d_forceOffline()
                }
            }
        }
    }
}
