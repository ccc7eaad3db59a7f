import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The bar at the top of the window: logo, the signed-in user with the refresh button,
// and the menu button.
Rectangle {
    id: toolbar

    property alias refreshButton: refreshButton
    property alias menuButton: menuButton
    // The narrow layout of the window, and the window's base margin.
    property bool narrow: false
    property int sideSpacing: 48
    readonly property bool spinning: DuaManager.busy || NetworkStatus.busy
    // What is left for the user's name between the logo and the buttons.
    readonly property real nameRoom: width - (logo.x + logo.width) - 16 - rightSide.spacing
                                     - refreshButton.width - accountIcon.width - menuButton.width

    color: ApplicationSettings.blue

    // Hangs below the bar's bottom edge.
    Image {
        anchors { left: parent.left; right: parent.right; top: parent.bottom }
        source: ApplicationSettings.getImagePath("header.svg")
        sourceSize.width: width
    }

    Rectangle {
        id: logo
        objectName: "toolbarLogo"
        anchors { left: parent.left; leftMargin: toolbar.narrow ? toolbar.sideSpacing / 4 : toolbar.sideSpacing; top: parent.top }
        width: 78
        height: 40
        color: "#ffffff"
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTr("Velmo Lernen")
        Image {
            anchors.centerIn: parent
            width: 80
            height: 40
            sourceSize: Qt.size(80, 40)
            smooth: true
            source: ApplicationSettings.getImagePath("velmo_logo.svg")
        }
    }

    Row {
        id: rightSide
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        spacing: toolbar.narrow ? 8 : 70

        Row {
            id: userRow
            objectName: "toolbarUserRow"
            visible: Login.isLoggedIn
            height: parent.height

            HoverableButton {
                id: refreshButton
                objectName: "toolbarRefresh"
                width: 30
                height: 30
                anchors.verticalCenter: parent.verticalCenter
                accessibleName: qsTr("Arbeitsplatz aktualisieren")
                onClicked: {
                    finishWatcher.enabled = true
                    if (!NetworkStatus.forceCheck()) {
                        root.networkError("QML/P: 5")
                        return
                    }
                    DuaManager.getOnlineDuas()
                }

                Image {
                    id: refreshIcon
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    sourceSize: Qt.size(20, 20)
                    source: ApplicationSettings.getImagePath("icon_update_white.svg")

                    // Finishes the turn it is in before it stops.
                    RotationAnimator on rotation {
                        from: 0
                        to: 720
                        duration: 1200
                        easing.type: Easing.InOutCubic
                        loops: Animation.Infinite
                        running: toolbar.spinning
                        alwaysRunToEnd: true
                    }

                    Text {
                        anchors.centerIn: parent
                        visible: DuaManager.showWarningIcon
                        text: "!"
                        color: "red"
                        font.bold: true
                        font.pixelSize: 16
                    }
                }

                // One shot: reports a check that ended offline, then switches itself off.
                Connections {
                    id: finishWatcher
                    target: NetworkStatus
                    enabled: false
                    function onFinished() {
                        if (!NetworkStatus.online)
                            root.networkError("QML/P: 5")
                        finishWatcher.enabled = false
                    }
                }
            }

            Image {
                id: accountIcon
                width: toolbar.height
                height: toolbar.height
                sourceSize: Qt.size(toolbar.height, toolbar.height)
                source: ApplicationSettings.getImagePath("icon_account.svg")
            }

            // As the identity server sends it: text, cut short before it reaches the logo.
            Text {
                objectName: "toolbarUserName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, Math.min(implicitWidth, toolbar.nameRoom))
                text: Login.user ? Login.user.displayName : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "#ffffff"
                font.pixelSize: 14
            }
        }

        HoverableButton {
            id: menuButton
            objectName: "toolbarMenu"
            width: toolbar.height
            height: toolbar.height
            opacity: root.isStaticPageActive ? 0 : 1
            enabled: !root.isStaticPageActive
            Behavior on opacity { NumberAnimation { duration: 200 } }
            accessibleName: root.drawerOpened ? qsTr("Menü schließen") : qsTr("Menü öffnen")
            onClicked: {
                root.toggleNavigationDrawer()
                if (menuButton.activatedByKey && root.drawerOpened)
                    navigationDrawer.focusFirstEntry()
            }

            Image {
                anchors.centerIn: parent
                width: 30
                height: 30
                sourceSize: Qt.size(30, 30)
                source: ApplicationSettings.getImagePath(root.drawerOpened ? "icon_menu_opened.svg" : "icon_menu_closed.svg")
            }
        }
    }
}
