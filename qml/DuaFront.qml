import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The front of a card: cover, texts, what the product is doing, and its buttons.
Rectangle {
    id: front

    property Item card
    // Only the current card's buttons are Tab stops (and shown to assistive technology):
    // the grid is one stop, the arrows choose the card.
    readonly property bool reachable: card ? card.isCurrent : false
    readonly property var duaData: card ? card.duaData : null
    readonly property int status: duaData ? duaData.status : Dua.NoPackage
    readonly property bool busy: duaData ? duaData.downloading || duaData.extracting : false
    // A download waits to go on (paused, broken off, or found at start).
    readonly property bool paused: duaData ? duaData.paused && !busy : false
    readonly property bool updateAvailable: duaData ? duaData.updateAvailable : false

    color: "white"

    component CardButton: DuaButton {
        activeFocusOnTab: (front.reachable && enabled && visible) || activeFocus
        Accessible.ignored: !front.reachable
    }

    component DebugLine: Text {
        width: parent ? parent.width : 0
        color: ApplicationSettings.orange
        font.pixelSize: 14
        textFormat: Text.StyledText
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Flickable {
        id: content
        anchors {
            left: parent.left; right: parent.right; top: parent.top; bottom: statusText.top
            leftMargin: 15; rightMargin: 15; topMargin: 15; bottomMargin: 5
        }
        clip: true
        contentWidth: width
        contentHeight: column.height
        interactive: contentHeight > height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: content.width
            opacity: front.status === Dua.NoPackage ? 0.3 : 1

            HoverableButton {
                id: coverButton
                objectName: "coverButton"
                activeFocusOnTab: (front.reachable && enabled && visible) || activeFocus
                Accessible.ignored: !front.reachable
                width: 140
                // The cover's own proportions; a tall book shape until it has loaded.
                height: cover.implicitWidth > 0 ? Math.round(140 * cover.implicitHeight / cover.implicitWidth) : 190
                enabled: front.status !== Dua.NoPackage
                accessibleName: qsTr("Produkt öffnen: %1").arg(front.duaData ? front.duaData.titel : "")
                onClicked: front.card.openRequested(front.duaData)

                contentItem: Image {
                    id: cover
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 280
                    asynchronous: true
                    cache: true
                    // A cover that does not load shows the empty picture instead.
                    property bool failed: false
                    source: front.duaData && front.duaData.ready && String(front.duaData.coverUrl) !== "" && !failed
                            ? front.duaData.coverUrl : ApplicationSettings.getImagePath("noImage.png")
                    onStatusChanged: if (status === Image.Error) failed = true
                    Connections {
                        target: front
                        function onDuaDataChanged() { cover.failed = false }
                    }
                }
            }

            Item { width: 1; height: 10 }

            Text {
                id: titleText
                objectName: "titleText"
                width: parent.width
                text: front.duaData ? front.duaData.titel : ""
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.bold: true
                color: ApplicationSettings.blue
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            Text {
                objectName: "subtitleText"
                width: parent.width
                text: front.duaData ? front.duaData.subtitle : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                topPadding: 4
                color: ApplicationSettings.blue
                wrapMode: Text.Wrap
            }

            Item { width: 1; height: 10 }

            Text {
                width: parent.width
                text: front.duaData ? front.duaData.bestandteil : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: ApplicationSettings.blue
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Loader {
                width: parent.width
                active: front.card.debugEnabled
                visible: active
                sourceComponent: Column {
                    readonly property var dua: front.duaData
                    DebugLine { text: "ID: <font color='blue'><b>" + dua.dienstId + "</b></font>" }
                    DebugLine { text: "BookshelfID: <font color='blue'>" + dua.bookshelfId + "</font>" }
                    DebugLine { text: "UserID: <font color='blue'>" + dua.userId + "</font>" }
                    DebugLine { text: "CustomerID: <font color='blue'>" + dua.customerId + "</font>" }
                    Item { width: 1; height: 10 }
                    DebugLine { text: "Status: <font color='red'>" + dua.statusToText + "</font>" }
                    DebugLine { text: dua.versions; wrapMode: Text.Wrap; maximumLineCount: 100 }
                    Item { width: 1; height: 10 }
                    DebugLine { text: "UpdateAvailable: <font color='blue'>" + dua.updateAvailable + "</font>" }
                    DebugLine { text: "Demo: <font color='blue'>" + dua.isDemo + "</font>" }
                    DebugLine { text: "Downloading: <font color='blue'>" + dua.downloading + "</font>" }
                    DebugLine { text: "Extracting: <font color='blue'>" + dua.extracting + "</font>" }
                    Item { width: 1; height: 5 }
                }
            }
        }
    }

    Text {
        id: statusText
        objectName: "statusText"
        anchors {
            left: parent.left; right: parent.right; bottom: pausedRow.top
            leftMargin: 15; rightMargin: 15; bottomMargin: 5
        }
        // "Downloaded" only while it holds: a removal ends it at once.
        readonly property bool recent: !!front.duaData && front.duaData.recentlyDownloaded && front.status !== Dua.NoPackage
        readonly property bool shown: recent || front.busy
        height: shown ? implicitHeight : 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 14
        text: !front.duaData ? ""
            : recent ? qsTr("Produkt ist erfolgreich heruntergeladen")
            : front.duaData.extracting ? qsTr("Produkt wird entpackt.")
            : front.duaData.downloading && front.duaData.stalled
              ? qsTr("Verbindung unterbrochen – der Download wird fortgesetzt, sobald wieder Daten ankommen.")
            : front.duaData.downloading ? qsTr("Produkt wird heruntergeladen.")
            : ""
        color: recent ? "green" : ApplicationSettings.accentColor
        opacity: shown ? 1 : 0
        Behavior on opacity { enabled: front.card.animated; NumberAnimation { duration: 250 } }
    }

    // A paused download: how far it came, and the way on, by mouse and keyboard.
    Item {
        id: pausedRow
        objectName: "pausedRow"
        anchors {
            left: parent.left; right: parent.right; bottom: separator.top
            leftMargin: 15; rightMargin: 15; bottomMargin: front.paused ? 5 : 0
        }
        height: front.paused ? resumeButton.height : 0
        visible: front.paused

        ProgressBar {
            id: pausedProgress
            objectName: "pausedProgress"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            width: parent.width - pausedText.width - resumeButton.width - 20
            value: front.duaData ? front.duaData.downloadProgress / 100 : 0
            Material.accent: ApplicationSettings.accentColor
        }
        Text {
            id: pausedText
            objectName: "pausedText"
            anchors { right: resumeButton.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
            text: qsTr("Pausiert")
            font.pixelSize: 14
            color: ApplicationSettings.blue
        }
        HoverableButton {
            id: resumeButton
            objectName: "resumeButton"
            activeFocusOnTab: (front.reachable && enabled && visible) || activeFocus
            Accessible.ignored: !front.reachable
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: implicitWidth
            height: 30
            text: qsTr("Fortsetzen")
            color: ApplicationSettings.blue
            hoverColor: "#33ffffff"
            radius: 3
            onClicked: front.card.pressed_resume()
            contentItem: Text {
                text: resumeButton.text
                leftPadding: 8
                rightPadding: 8
                font.pixelSize: 14
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    Rectangle {
        id: separator
        anchors { left: parent.left; right: parent.right; bottom: buttonRow.top; bottomMargin: 5 }
        height: 2
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "#20000000" }
        }
    }

    Row {
        id: buttonRow
        anchors { left: parent.left; bottom: parent.bottom; leftMargin: 10; bottomMargin: 5 }
        height: 38
        spacing: 15

        CardButton {
            objectName: "updateButton"
            visible: front.updateAvailable
            buttonIcon.source: ApplicationSettings.getImagePath("icon_update.svg")
            accessibleName: qsTr("Update herunterladen")
            onClicked: front.card.pressed_update()
        }
        CardButton {
            objectName: "downloadButton"
            visible: front.status !== Dua.CompletePackage && !front.updateAvailable
            buttonIcon.source: ApplicationSettings.getImagePath("icon_download.svg")
            accessibleName: qsTr("Herunterladen")
            onClicked: front.card.pressed_download()
        }
        CardButton {
            objectName: "removeButton"
            visible: front.status !== Dua.NoPackage
            enabled: !front.busy
            opacity: enabled ? 1 : 0.3
            buttonIcon.source: ApplicationSettings.getImagePath("icon_delete.svg")
            accessibleName: qsTr("Vom Gerät löschen")
            onClicked: front.card.pressed_delete()
        }

        Repeater {
            model: front.card.debugEnabled ? [
                { caption: "Log", action: "pressed_debug" },
                { caption: "Up", action: "pressed_debug2" },
                { caption: "Check", action: "pressed_debug3" }
            ] : []
            CardButton {
                buttonIcon.source: ApplicationSettings.getImagePath("bug_white.svg")
                accessibleName: modelData.caption
                color: ApplicationSettings.orange
                radius: 6
                onClicked: front.card[modelData.action]()
                Text {
                    anchors.centerIn: parent
                    text: modelData.caption
                    color: "red"
                    font.pixelSize: 14
                    font.bold: true
                }
            }
        }
    }

    CardButton {
        objectName: "moreButton"
        anchors { right: parent.right; bottom: parent.bottom; rightMargin: 10; bottomMargin: 5 }
        width: 38
        height: 38
        buttonIcon.source: ApplicationSettings.getImagePath("icon_more.svg")
        accessibleName: qsTr("Details anzeigen")
        onClicked: front.card.pressed_info()
    }
}
