import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// The side menu with its shade and shadow, over the whole window. Made by the window
// with its pop-ups.
Item {
    property alias navigationDrawer: navigationDrawer

    Rectangle {
        objectName: "drawerShade"
        // Below the toolbar, which lives in another document: a margin, not an anchor.
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: parent.bottom }
        anchors.topMargin: toolbar.y + toolbar.height
        color: ApplicationSettings.bodyColor
        opacity: Math.max(0, navigationDrawer.openedAmount - 0.1)
        visible: !appStartupDelay.running && opacity !== 0
        MouseArea {
            anchors.fill: parent
            enabled: navigationDrawer.opened
            onClicked: navigationDrawer.close()
        }
    }

    NavigationDrawer {
        id: navigationDrawer
        objectName: "navigationDrawer"
        y: statusBarBackground.height
        height: root.height - statusBarBackground.height
        startupDelay: appStartupDelay
        narrow: root.mobile
    }

    Rectangle {
        objectName: "drawerShadow"
        anchors { right: navigationDrawer.left; top: navigationDrawer.top; bottom: navigationDrawer.bottom }
        width: 4
        visible: navigationDrawer.x < root.width
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "#20000000" }
        }
    }
}
