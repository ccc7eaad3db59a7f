import QtQuick 2.15
import QtQuick.Controls 2.15
import QtWebEngine 1.10
import de.quandel.Mobile.VelmoApp 1.0

// The identity server's sign-in page, shown while nobody is signed in. The login hands
// over the address to load; the web view is only made once there is one.
Item {
    id: page
    property url loginUrl

    Connections {
        target: Login
        function onBrowser(url) { page.loginUrl = url }
    }

    Loader {
        id: browser
        anchors.fill: parent
        active: page.visible && page.loginUrl.toString() !== ""
        sourceComponent: WebEngineView {
            url: page.loginUrl
            profile: WebEngineProfile {
                offTheRecord: true
                httpCacheType: WebEngineProfile.NoCache
            }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        visible: !browser.active

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible && Login.busy
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Anmeldung wird vorbereitet…")
            font.pixelSize: 20
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Anmelden")
            onClicked: Login.login()
        }
    }
}
