import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The welcome hint over an empty shelf. It waits a moment after the sign-in, so that a
// shelf that is still loading does not flash it.
Item {
    id: onboarding

    height: column.height + 5
    // For the empty shelf only, not for a search that finds nothing.
    visible: duaFilter.count === 0 && Login.isLoggedIn && duaFilter.searchText.trim() === ""
    opacity: 0
    Behavior on opacity { NumberAnimation { duration: 400 } }

    Timer {
        id: showTimer
        interval: 5000
        onTriggered: onboarding.opacity = 1
    }

    Component.onCompleted: {
        if (Login.isLoggedIn)
            showTimer.start()
    }

    Connections {
        target: Login
        function onLoggedIn() { showTimer.restart() }
        function onLoggedOut() {
            showTimer.stop()
            onboarding.opacity = 0
        }
    }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 15 }
        spacing: 15

        Text {
            width: parent.width
            text: qsTr("Herzlich willkommen in der Velmo Lernen App")
            font.pixelSize: 25
            // The house typeface's bold cut (installed as a style of "HarboHint").
            font.bold: true
            font.family: "HarboHint"
            color: "#383838"
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: qsTr("Hier erscheinen Ihre digitalen Produkte, sobald sie Ihrem Konto zugeordnet sind.")
            font.pixelSize: 25
            font.family: "HarboHint"
            color: "#383838"
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 1 }
        HoverableButton {
            id: helpLink
            objectName: "onboardingHelp"
            width: Math.min(parent.width, linkText.implicitWidth)
            height: linkText.implicitHeight
            enabled: onboarding.visible && onboarding.opacity > 0
            hoverColor: "transparent"
            text: qsTr("Wie bekomme ich meine Produkte?")
            Accessible.role: Accessible.Link
            onClicked: openStaticPage("help")
            contentItem: Text {
                id: linkText
                text: helpLink.text
                font.pixelSize: 25
                font.underline: true
                color: ApplicationSettings.blue
                wrapMode: Text.Wrap
            }
        }
    }
}
