import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.Platform 1.0

// One of the information pages (help, imprint, terms, privacy) from the program's
// assets folder, with a footer that leads back.
Item {
    id: staticPage

    readonly property bool isStaticPage: true
    property string pageName: "staticpage"
    property string fileName: ""
    // Opened from the keyboard: the focus goes on to the page's back button.
    property bool keyboardFocus: false
    readonly property string path: {
        var p = ApplicationSettings.assetsPath + "/" + fileName + ".html"
        return p.charAt(0) === "/" ? p : "/" + p
    }
    readonly property string url: "file://" + path

    Accessible.role: Accessible.Document
    Accessible.name: webView.title

    WebView {
        id: webView
        objectName: "staticWebView"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: footer.top }
        // The pages are on disk: they show offline too.
        show: item !== null && item.url.toString() !== ""
        busy: item ? item.busy : false
        onLinkActivated: {
            if (link === staticPage.url)
                return
            if (link.indexOf("file:") !== 0)
                Platform.openUrlExternally(link)
            else
                webView.pending = link
        }
    }

    BusyIndicator {
        anchors.centerIn: webView
        running: webView.busy && !webView.visible
        visible: running
    }

    Rectangle {
        id: footer
        objectName: "staticFooter"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: root.toolBarheight
        color: ApplicationSettings.bodyColor
        Material.primary: ApplicationSettings.bodyColor
        Material.accent: ApplicationSettings.bodyColor

        HoverableButton {
            id: backButton
            objectName: "staticBack"
            anchors { left: parent.left; leftMargin: 5; verticalCenter: parent.verticalCenter }
            width: footer.height - 5
            height: footer.height - 10
            accessibleName: qsTr("Zurück")
            onClicked: root.closeBrowserPage()
            Image {
                anchors.fill: parent
                sourceSize: Qt.size(width, height)
                fillMode: Image.PreserveAspectFit
                rotation: 180
                source: ApplicationSettings.getImagePath("icon_back.svg")
            }
        }
    }

    Component.onCompleted: webView.pending = url
    StackView.onStatusChanged: webView.updateGeometry()
    StackView.onActivated: {
        if (keyboardFocus)
            backButton.forceActiveFocus(Qt.TabFocusReason)
    }
}
