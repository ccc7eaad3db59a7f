import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.Platform 1.0
import de.quandel.Mobile.VelmoApp 1.0
import "focus.js" as Focus

// The side menu that slides in from the right edge of the window.
Rectangle {
    id: drawer

    property bool opened: false
    // The narrow layout of the window: the drawer takes its whole width.
    property bool narrow: false
    // Where the keyboard was when the drawer opened; it goes back there when the drawer
    // closes with the keyboard inside.
    property Item returnFocusTo: null
    readonly property real openedAmount: width > 0 ? Math.max(0, Math.min(1, (windowWidth - x) / width)) : 0
    readonly property real windowWidth: parent ? parent.width : 0
    // The root's start-up delay: while it runs the drawer stays invisible.
    property Timer startupDelay: null
    property bool animated: true

    function open() {
        opened = true
    }
    function close() {
        opened = false
    }
    // Closes without a visible slide, e.g. after the window changed its width.
    function reset() {
        if (startupDelay)
            startupDelay.restart()
        animated = false
        opened = false
        animated = true
    }
    // Keyboard users land on the first entry they can use.
    function focusFirstEntry() {
        var entry = refreshEntry.enabled ? refreshEntry : (logoutEntry.enabled ? logoutEntry : helpEntry)
        entry.forceActiveFocus(Qt.TabFocusReason)
    }
    function ensureVisible(item) {
        var y = item.mapToItem(flickable.contentItem, 0, 0).y
        if (y < flickable.contentY)
            flickable.contentY = y
        else if (y + item.height > flickable.contentY + flickable.height)
            flickable.contentY = y + item.height - flickable.height
    }
    onOpenedChanged: {
        var window = drawer.Window.window
        if (opened) {
            returnFocusTo = drawer.Window.activeFocusItem
            return
        }
        if (Focus.contains(drawer, drawer.Window.activeFocusItem) || Focus.isLost(window))
            Focus.restore(returnFocusTo, Qt.TabFocusReason)
        returnFocusTo = null
    }

    // The entry the keyboard moves to scrolls into sight.
    Window.onActiveFocusItemChanged: {
        var item = Window.activeFocusItem
        if (item && Focus.contains(flickable.contentItem, item))
            ensureVisible(item)
    }

    // How far the drawer is in (0 to 1). A new window width moves it along at once.
    property real position: opened ? 1 : 0
    Behavior on position {
        enabled: drawer.animated
        NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
    }

    width: narrow ? windowWidth : 430
    x: windowWidth - width * position
    visible: !(startupDelay && startupDelay.running) && (opened || x < windowWidth)
    color: "#ffffff"

    Accessible.role: Accessible.PopupMenu
    Accessible.name: qsTr("Menü")

    // Clicks inside the drawer stay here.
    MouseArea { anchors.fill: parent }

    Item {
        id: headline
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 70

        Text {
            anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
            text: qsTr("Velmo Lernen")
            color: ApplicationSettings.bodyColor
            font.family: "HarboHint"
            font.bold: true
            font.weight: Font.Black
            font.pixelSize: 30
        }

        HoverableButton {
            id: closeButton
            objectName: "drawerCloseButton"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: 48
            height: 48
            accessibleName: qsTr("Menü schließen")
            // Tab goes round inside the open drawer.
            KeyNavigation.backtab: termsEntry
            onClicked: drawer.close()
            Image {
                anchors.centerIn: parent
                width: 30
                height: 30
                sourceSize: Qt.size(30, 30)
                source: ApplicationSettings.getImagePath("icon_menu_opened_blue.svg")
            }
        }

        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 2
            color: ApplicationSettings.bodyColor
        }
    }

    Rectangle {
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: 1
        z: 2
        color: ApplicationSettings.bodyColor
    }

    Flickable {
        id: flickable
        anchors { left: parent.left; right: parent.right; top: headline.bottom; bottom: parent.bottom }
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, topColumn.height + bottomColumn.height)
        interactive: topColumn.height + bottomColumn.height > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: flickable.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Column {
            id: topColumn
            width: flickable.width

            Item {
                width: parent.width
                height: 70
                Text {
                    objectName: "drawerVersion"
                    width: parent.width
                    height: 48
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 24
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("Version %1 (%2), %3").arg(Platform.appVersion).arg(Platform.buildNumber).arg(Platform.osInfo)
                    color: "#383838"
                    font.family: "HarboHint"
                    elide: Text.ElideRight
                }
            }

            DrawerItem {
                id: refreshEntry
                objectName: "drawerRefresh"
                text: qsTr("Arbeitsplatz aktualisieren")
                enabled: Login.isLoggedIn && NetworkStatus.online
                onClicked: {
                    if (!NetworkStatus.forceCheck()) {
                        errorPopup.networkError("QML/N: 100")
                        return
                    }
                    drawer.close()
                    DuaManager.d_getOnlineDuas()
                }
            }
            DrawerItem {
                id: logoutEntry
                objectName: "drawerLogout"
                text: qsTr("Abmelden")
                enabled: Login.isLoggedIn
                onClicked: {
                    drawer.close()
                    logoutMessage.show()
                }
            }
            DrawerItem {
                objectName: "drawerDebug"
                text: qsTr("Debug")
                visible: root.debugEnabled
                enabled: root.debugEnabled
                onClicked: {
                    drawer.close()
                    if (debugPopup.visible)
                        debugPopup.close()
                    else
                        debugPopup.open()
                }
            }
        }

        Column {
            id: bottomColumn
            width: flickable.width
            y: Math.max(topColumn.height, flickable.height - height)

            DrawerItem {
                id: helpEntry
                objectName: "drawerHelp"
                text: qsTr("Hilfe")
                onClicked: root.openStaticPage("help")
            }
            DrawerItem {
                objectName: "drawerImpressum"
                text: qsTr("Impressum")
                onClicked: root.openStaticPage("impressum")
            }
            DrawerItem {
                objectName: "drawerAgb"
                text: qsTr("AGB")
                onClicked: root.openStaticPage("agb")
            }
            DrawerItem {
                objectName: "drawerPrivacy"
                text: qsTr("Datenschutz")
                onClicked: root.openStaticPage("privacy")
            }
            DrawerItem {
                id: termsEntry
                objectName: "drawerTermsOfUse"
                KeyNavigation.tab: closeButton
                text: qsTr("Nutzungsbedingungen")
                onClicked: root.openStaticPage("termsofuse")
            }
            Item { width: 1; height: 50 }
        }
    }
}
