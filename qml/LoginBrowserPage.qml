import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtWebEngine 1.10
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.VelmoApp 1.0
import de.quandel.Mobile.PlatformTools 1.0 as PlatformTools
import "focus.js" as Focus

// The identity server's sign-in page in a box over the shelf, shown while nobody is
// signed in. Offline it explains why signing in is not possible and offers a re-check.
//
// A sign-out ends the web session of the sign-in page: the view shows the identity
// server's logout page with the old cookies (when online, for a moment at most), then
// makes way for a new view whose profile holds nothing of the last person (no cookies,
// no web storage). A new sign-in address waits for that new view, so it can never sign
// the last person in again without the form.
Item {
    id: loginPopup

    readonly property bool active: !Login.isLoggedIn
    property bool hide: false
    property bool hideView: false
    readonly property bool busy: Login.busy || (NetworkStatus.busy && !NetworkStatus.online)
                                 || PlatformTools.SystemProxy.busy
    property alias opened: loginPopup.visible
    property alias webView: webView
    // The narrow layout of the window (set by the window).
    property bool narrow: false
    // The page below: the keyboard goes there when the pop-up hides with it (a hidden
    // web view keeps the focus, and Tab would walk through the hidden sign-in page).
    property Item focusTarget: null
    // The old view is showing the logout page; the new one follows.
    property bool endingSession: false
    property bool logoutPageStarted: false

    function clearCache() {
        webView.clearCookies()
    }
    // After a sign-out: nothing of the last sign-in page stays.
    function clear() {
        if (!endingSession && webView.item)
            renewView()
    }
    function isLogoutAddress(address) {
        return !!Login.active && Login.active.ssoLogoutUrl !== undefined
               && address === Login.active.ssoLogoutUrl.toString()
    }
    function endWebSession(address) {
        webView.loginUrl = ""
        // No view yet: no web session in this run.
        if (!webView.item)
            return
        if (!NetworkStatus.online) {
            renewView()
            return
        }
        endingSession = true
        logoutPageStarted = false
        webView.pending = address
        sessionEndTimer.restart()
    }
    // A new view, and with it a new profile that has nothing stored.
    function renewView() {
        sessionEndTimer.stop()
        endingSession = false
        webView.clearCookies()
        webView.active = false
        if (webView.loginUrl !== "") {
            webView.active = true
            webView.pending = webView.loginUrl
        }
    }
    function reloadLogin() {
        NetworkStatus.forceCheck()
        if (webView.loginUrl !== "")
            webView.pending = webView.loginUrl
        else
            Login.login()
    }

    visible: !hide && active
    onVisibleChanged: {
        if (!visible && focusTarget && Focus.contains(loginPopup, Window.activeFocusItem))
            focusTarget.forceActiveFocus(Qt.OtherFocusReason)
    }

    Connections {
        target: Login
        function onBrowser(url) {
            var address = url.toString()
            if (loginPopup.isLogoutAddress(address)) {
                loginPopup.endWebSession(address)
                return
            }
            webView.loginUrl = address
            if (loginPopup.endingSession)
                return
            webView.active = true
            webView.pending = address
        }
    }

    // The logout page has been answered (or has failed): its cookies are no longer needed.
    Connections {
        target: loginPopup.endingSession ? webView.item : null
        ignoreUnknownSignals: true
        function onLoadingChanged(loadRequest) {
            if (loadRequest.status === WebEngineView.LoadStartedStatus)
                loginPopup.logoutPageStarted = true
            else if (loginPopup.logoutPageStarted && !webView.item.loading)
                loginPopup.renewView()
        }
    }

    // A logout page that does not answer in time is left unfinished.
    Timer {
        id: sessionEndTimer
        interval: 1000
        onTriggered: loginPopup.renewView()
    }

    // Nothing below the pop-up can be clicked while it is shown.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: wheel.accepted = true
    }

    Item {
        id: loginBox
        objectName: "loginBox"
        width: loginPopup.narrow ? parent.width : Math.min(630, parent.width)
        height: loginPopup.narrow ? parent.height : Math.min(560, parent.height)
        anchors.centerIn: parent
        opacity: loginPopup.active ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }

        // Thin shadows around the box, as on the product cards.
        ShadowFrame {
            outside: true
            upperShade: "#20000000"
            lowerShade: "#20000000"
        }

        Rectangle {
            id: header
            objectName: "loginHeader"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 40
            color: ApplicationSettings.accentColor

            Text {
                objectName: "loginTitle"
                anchors { left: parent.left; leftMargin: 12; right: reloadIcon.left; verticalCenter: parent.verticalCenter }
                text: webView.visible && webView.title !== "" ? webView.title : qsTr("Anmelden bei Velmo Lernen")
                textFormat: Text.PlainText
                color: "#ffffff"
                font.pixelSize: 16
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            HoverableButton {
                id: reloadIcon
                objectName: "loginReload"
                visible: webView.visible
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom; margins: 4 }
                width: visible ? height : 0
                accessibleName: qsTr("Anmeldeseite neu laden")
                onClicked: loginPopup.reloadLogin()
                Image {
                    anchors.fill: parent
                    sourceSize: Qt.size(width, height)
                    source: ApplicationSettings.getImagePath("icon_update_white.svg")
                }
            }
        }

        // Why the form is back when the identity server ended the sign-in.
        Rectangle {
            id: expiredNotice
            objectName: "loginExpiredNotice"
            anchors { left: parent.left; right: parent.right; top: header.bottom }
            visible: Login.sessionExpired
            height: Login.sessionExpired ? noticeText.implicitHeight + 20 : 0
            color: "#fdf1e3"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: noticeText.text

            Rectangle {
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                width: 4
                color: ApplicationSettings.orange
            }
            Text {
                id: noticeText
                objectName: "loginExpiredNoticeText"
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                          leftMargin: 16; rightMargin: 12 }
                text: qsTr("Ihre Anmeldung ist abgelaufen. Bitte melden Sie sich erneut an.")
                color: ApplicationSettings.textColor
                font.pixelSize: 16
                wrapMode: Text.WordWrap
            }
        }

        Rectangle {
            id: body
            anchors { left: parent.left; right: parent.right; top: expiredNotice.bottom; bottom: parent.bottom }
            color: "#f0f0f0"

            Rectangle {
                id: offlinePanel
                objectName: "loginOfflinePanel"
                readonly property int margin: loginPopup.narrow ? 10 : 20
                readonly property int padding: loginPopup.narrow ? 15 : 30
                visible: !NetworkStatus.online && !loginPopup.busy
                anchors { left: parent.left; right: parent.right; margins: margin; verticalCenter: parent.verticalCenter }
                height: Math.min(body.height - 2 * margin,
                                 Math.max(body.height / 2.3, offlineContent.height + 2 * padding))
                color: "#ffffff"

                // Side by side; in the narrow layout one below the other.
                Grid {
                    id: offlineContent
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter
                              margins: offlinePanel.padding }
                    columns: loginPopup.narrow ? 1 : 3
                    columnSpacing: 30
                    rowSpacing: 15

                    Image {
                        width: 100
                        height: 50
                        sourceSize: Qt.size(100, 50)
                        fillMode: Image.PreserveAspectFit
                        source: ApplicationSettings.getImagePath("logo.jpg")
                    }

                    Column {
                        width: loginPopup.narrow ? offlineContent.width
                                                 : offlineContent.width - 100 - 60 - 2 * offlineContent.columnSpacing
                        spacing: 10
                        Text {
                            objectName: "loginOfflineHeading"
                            width: parent.width
                            text: qsTr("Bitte überprüfen Sie Ihre Internetverbindung!")
                            font.bold: true
                            font.pixelSize: 20
                            color: ApplicationSettings.textColor
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        }
                        Text {
                            width: parent.width
                            text: qsTr("Eine Neu-Anmeldung ist nur mit einer aktiven Internetverbindung möglich.")
                            font.pixelSize: 18
                            color: ApplicationSettings.textColor
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        }
                    }

                    HoverableButton {
                        id: offlineReload
                        objectName: "loginOfflineReload"
                        width: 60
                        height: 60
                        color: ApplicationSettings.blue
                        radius: 30
                        accessibleName: qsTr("Internetverbindung erneut prüfen")
                        onClicked: NetworkStatus.forceCheck()
                        Image {
                            anchors.centerIn: parent
                            width: 30
                            height: 30
                            sourceSize: Qt.size(30, 30)
                            source: ApplicationSettings.getImagePath("icon_update_white.svg")
                        }
                    }
                }
            }

            WebView {
                id: webView
                objectName: "loginWebView"
                property string loginUrl: ""
                // The first web view starts the engine and its helper processes, a good
                // part of a second at start-up; a user signed in from the user file may
                // never need this one, so it is made with the first page to show.
                active: false
                anchors.fill: parent
                singlePageMode: false
                busy: loginPopup.busy || loginPopup.endingSession || (item ? item.busy : false)
                visible: show && !busy && !loginPopup.hideView
                onLinkActivated: webView.pending = link
                onError: NetworkStatus.forceCheck()
            }

            BusyIndicator {
                objectName: "loginBusy"
                anchors.centerIn: parent
                running: webView.busy && loginPopup.visible && !offlinePanel.visible
                visible: running
            }
        }
    }
}
