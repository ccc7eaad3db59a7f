import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The download dialog of one product: its packages to choose from, their progress, the
// free space, and the buttons to start, update, abort or open. It stays open until one
// of its buttons closes it; the download goes on in the background either way.
Popup {
    id: duaDownload

    property var duaData: null
    readonly property string duaId: duaData ? duaData.dienstId : ""
    readonly property var duaInfo: duaData ? duaData.additionalInfos : null
    readonly property int duaStatus: duaData ? duaData.status : 0
    readonly property bool downloading: duaData ? duaData.downloading : false
    readonly property bool extracting: duaData ? duaData.extracting : false
    // A partial archive waits to be continued, and nothing downloads.
    readonly property bool paused: duaData ? duaData.paused : false
    readonly property bool updateAvailable: duaData ? duaData.updateAvailable : false
    readonly property bool narrow: root.mobile
    property string freeSpaceText: ""

    function abortDownloading() {
        duaData.abortDownload()
    }

    function downloadArchiveNew() {
        if (!hasRoomFor(checkedRows()))
            return
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.itemAt(i)
            if (row && row.download)
                duaData.download(i)
        }
    }

    function checkDiskSpace() {
        freeSpaceText = formatFileSize(DuaManager.freeCacheSpace())
    }

    function checkedRows() {
        var list = []
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.itemAt(i)
            if (row && row.download)
                list.push(i)
        }
        return list
    }

    // The unpacked size of the packages that a download of these rows would fetch must
    // fit on the data volume beside its reserve, the rule the unpacking follows;
    // otherwise it would fail half-way.
    function hasRoomFor(indices) {
        var needed = 0
        for (var i = 0; i < indices.length; ++i) {
            var row = rows.itemAt(indices[i])
            if (row && row.fetches)
                needed += row.duaInfos.sizeUncompressed
        }
        if (DuaManager.hasRoomFor(needed))
            return true
        errorPopup.diskSpaceError(1)
        return false
    }

    function startUpdate() {
        var indices = duaStatus === Dua.CompletePackage ? [] : [0]
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.itemAt(i)
            if (duaStatus === Dua.CompletePackage || (i >= 1 && row && row.download))
                indices.push(i)
        }
        if (!hasRoomFor(indices))
            return
        duaData.updatePackages()
        if (duaStatus === Dua.MainPackage) {
            for (var j = 1; j < rows.count; ++j) {
                if (rows.itemAt(j) && rows.itemAt(j).download)
                    duaData.download(j)
            }
        }
    }

    function openDua() {
        var dua = duaData
        close()
        dua.replaceTrackingJS()
        openBrowserPage({ duaId: dua.dienstId, entrypoint: dua.entrypoint })
        dua.clicked()
        DuaManager.refreshDuas()
    }

    anchors.centerIn: parent
    width: narrow ? parent.width : 650
    height: narrow ? parent.height : Math.min(layout.height + 5, parent.height)
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    // Drawn flat: the style's raised look needs shader effects, which not every
    // renderer has.
    background: Rectangle {
        color: "white"
        border.width: 1
        border.color: "#20000000"
    }

    onDownloadingChanged: checkDiskSpace()
    onExtractingChanged: checkDiskSpace()
    onDuaStatusChanged: checkDiskSpace()
    Component.onCompleted: checkDiskSpace()
    onOpened: {
        checkDiskSpace()
        for (var i = 0; i < rows.count; ++i) {
            if (rows.itemAt(i))
                rows.itemAt(i).refreshCheck()
        }
        (firstButton.enabled ? firstButton : secondButton.enabled ? secondButton : closeButton).forceActiveFocus(Qt.PopupFocusReason)
    }

    Connections {
        target: duaDownload.duaData
        function onRemoved() { duaDownload.checkDiskSpace() }
    }

    // A set width: wrapped text inside a layout inside a flickable would loop.
    component DialogText: Text {
        Layout.preferredWidth: duaDownload.availableWidth - 30
        Layout.leftMargin: 15
        Layout.rightMargin: 15
        font.pixelSize: duaDownload.narrow ? 16 : 18
        color: "black"
        wrapMode: Text.Wrap
    }

    component DialogButton: Button {
        id: dialogButton
        property color backgroundColor: ApplicationSettings.blue
        implicitHeight: 48
        leftPadding: 16
        rightPadding: 16
        topInset: 0
        bottomInset: 0
        font.pixelSize: 16
        font.capitalization: Font.MixedCase
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Text {
            text: dialogButton.text
            font: dialogButton.font
            color: dialogButton.enabled ? "white" : "#61000000"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        // Highlighted buttons stand out with a darker edge below.
        background: Rectangle {
            implicitWidth: 64
            implicitHeight: 48
            color: !dialogButton.enabled ? "#1f000000"
                 : dialogButton.down ? Qt.darker(dialogButton.backgroundColor, 1.2) : dialogButton.backgroundColor
            radius: 2
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 3
                radius: 2
                visible: dialogButton.highlighted && dialogButton.enabled
                color: Qt.darker(dialogButton.backgroundColor, 1.5)
            }
            Rectangle {
                anchors.fill: parent
                visible: dialogButton.visualFocus
                color: "transparent"
                border.width: 2
                border.color: ApplicationSettings.orange
                radius: 2
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: dialogButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    contentItem: Flickable {
        clip: true
        contentWidth: width
        contentHeight: layout.height
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: layout
            width: parent.width
            spacing: 15

            Rectangle {
                id: headerBar
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(52, titleText.implicitHeight + 10)
                Layout.bottomMargin: 10
                color: ApplicationSettings.blue

                Image {
                    anchors { left: parent.left; right: parent.right; top: parent.bottom }
                    source: ApplicationSettings.getImagePath("header.svg")
                    fillMode: Image.Stretch
                }

                Text {
                    id: titleText
                    objectName: "downloadTitle"
                    // Not tied to the close button, whose size follows the bar's height.
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter; leftMargin: 15 }
                    width: parent.width - 15 - 72
                    text: qsTr("Download: %1").arg(duaDownload.duaData ? duaDownload.duaData.titel : "")
                    color: "white"
                    font.bold: true
                    font.pixelSize: duaDownload.narrow ? 16 : 18
                    wrapMode: Text.Wrap
                }

                HoverableButton {
                    id: closeButton
                    objectName: "downloadCloseButton"
                    anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                    width: height
                    accessibleName: qsTr("Download-Fenster schließen")
                    onClicked: duaDownload.close()
                    contentItem: Item {
                        Image {
                            anchors { fill: parent; margins: 10 }
                            fillMode: Image.PreserveAspectFit
                            source: ApplicationSettings.getImagePath("icon_close.svg")
                            sourceSize: Qt.size(64, 64)
                        }
                    }
                }
            }

            DialogText {
                text: qsTr("Laden Sie Ihre Inhalte jetzt herunter. Wir empfehlen Ihnen hierfür eine WLAN-Verbindung. Bitte die App während des Downloads nicht verlassen. Der Download läuft im Hintergrund und Sie können das Download-Fenster schließen.")
            }

            DialogText {
                objectName: "freeSpaceText"
                text: qsTr("Verfügbarer Speicherplatz auf diesem Gerät: %1").arg(duaDownload.freeSpaceText)
            }

            Repeater {
                id: rows
                model: duaDownload.duaInfo

                delegate: ColumnLayout {
                    id: row

                    property var duaInfos: model.infos
                    property int itemIndex: index
                    property bool download: false
                    readonly property bool updateAvailable: duaInfos.diskVersion !== ""
                                                            && duaInfos.diskVersion !== duaInfos.version
                    readonly property bool busy: duaInfos.downloading || duaInfos.extracting
                    readonly property bool changeable: itemIndex !== 0 && !busy
                                                       && duaDownload.duaStatus !== Dua.CompletePackage
                    readonly property real progress: duaInfos.downloadProgress / 100
                    readonly property color barColor: duaInfos.extracting ? "green" : ApplicationSettings.accentColor
                    // Whether a download of this row fetches anything (the product's own rule).
                    readonly property bool fetches: !busy && (duaDownload.duaStatus === Dua.NoPackage
                        || duaDownload.updateAvailable
                        || (duaInfos.kind === "media" && duaDownload.duaStatus !== Dua.CompletePackage))

                    // The product's own status: the dialog's copy may still be the last product's
                    // while the rows of a new one are made.
                    function refreshCheck() {
                        var status = duaDownload.duaData ? duaDownload.duaData.status : 0
                        if (itemIndex === 0 || status === Dua.CompletePackage || busy)
                            download = true
                    }
                    function toggle() {
                        if (changeable)
                            download = !download
                    }

                    objectName: "packageRow" + index
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    spacing: 5

                    onBusyChanged: refreshCheck()
                    Component.onCompleted: {
                        refreshCheck()
                        var free = DuaManager.freeCacheSpace()
                        if (free >= 0 && free < 2 * duaInfos.sizeUncompressed)
                            errorPopup.diskSpaceError(1)
                    }
                    Connections {
                        target: duaDownload
                        function onDuaStatusChanged() { row.refreshCheck() }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 15

                        CheckBox {
                            id: checkBox
                            objectName: "packageCheck" + row.itemIndex
                            padding: 0
                            checked: row.download
                            enabled: row.changeable
                            Material.foreground: checked ? "black" : ApplicationSettings.blue
                            Material.background: ApplicationSettings.blue
                            Material.accent: ApplicationSettings.blue
                            Accessible.name: row.duaInfos.title
                            onToggled: {
                                row.download = checked
                                checked = Qt.binding(function() { return row.download })
                            }
                        }

                        Text {
                            objectName: "packageLabel" + row.itemIndex
                            Layout.fillWidth: true
                            text: row.duaInfos.title + " (" + formatFileSize(row.duaInfos.sizeUncompressed) + ") "
                            font.pixelSize: 18
                            color: row.download ? "black" : ApplicationSettings.blue
                            wrapMode: Text.Wrap
                            MouseArea {
                                anchors { fill: parent; margins: -5 }
                                cursorShape: row.changeable ? Qt.PointingHandCursor : Qt.ArrowCursor
                                onClicked: row.toggle()
                            }
                        }

                        ProgressBar {
                            objectName: "packageProgress" + row.itemIndex
                            visible: !duaDownload.narrow && value !== 0
                            Layout.preferredWidth: 150
                            value: row.progress
                            Material.accent: row.barColor
                            Behavior on value { NumberAnimation { duration: 200 } }
                        }

                        Text {
                            objectName: "packagePaused" + row.itemIndex
                            visible: row.duaInfos.paused && !row.busy
                            text: qsTr("Pausiert")
                            font.pixelSize: 16
                            color: ApplicationSettings.blue
                        }

                        BusyIndicator {
                            objectName: "packageBusy" + row.itemIndex
                            Layout.preferredWidth: 30
                            Layout.preferredHeight: 30
                            Layout.maximumWidth: 30
                            Layout.maximumHeight: 30
                            running: row.busy
                            visible: running
                            Material.accent: row.barColor
                        }
                    }

                    ProgressBar {
                        visible: duaDownload.narrow && value !== 0
                        Layout.fillWidth: true
                        value: row.progress
                        Material.accent: row.barColor
                        Behavior on value { NumberAnimation { duration: 200 } }
                    }
                }
            }

            GridLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 15
                Layout.rightMargin: 15
                Layout.topMargin: 5
                Layout.bottomMargin: 10
                columns: duaDownload.narrow ? 1 : 4
                columnSpacing: 20
                rowSpacing: 10

                DialogButton {
                    id: firstButton
                    objectName: "firstButton"
                    Layout.fillWidth: duaDownload.narrow
                    text: duaDownload.downloading || (!duaDownload.narrow && duaDownload.extracting)
                          ? qsTr("gesamten Downloadvorgang abbrechen")
                          : duaDownload.duaStatus !== Dua.NoPackage ? qsTr("ÖFFNEN")
                          : qsTr("gesamten Downloadvorgang abbrechen")
                    // A paused download can be cancelled as well.
                    enabled: (duaDownload.downloading || duaDownload.paused || duaDownload.duaStatus !== Dua.NoPackage)
                             && !duaDownload.extracting
                    backgroundColor: duaDownload.downloading || duaDownload.extracting
                                     || duaDownload.duaStatus === Dua.NoPackage ? ApplicationSettings.blue : "#4CAF50"
                    highlighted: duaDownload.downloading || (duaDownload.narrow && duaDownload.duaStatus !== Dua.NoPackage)
                    onClicked: {
                        if (duaDownload.duaStatus !== Dua.NoPackage && !duaDownload.downloading)
                            duaDownload.openDua()
                        else
                            duaDownload.abortDownloading()
                    }
                }

                // Wide: the first button on the left, the second on the right.
                Item {
                    visible: !duaDownload.narrow
                    Layout.fillWidth: true
                }

                // Stops a running download without losing what arrived, and goes on with it.
                DialogButton {
                    id: pauseButton
                    objectName: "pauseButton"
                    Layout.fillWidth: duaDownload.narrow
                    visible: duaDownload.downloading || duaDownload.paused
                    text: duaDownload.downloading ? qsTr("Pausieren") : qsTr("Fortsetzen")
                    enabled: !duaDownload.extracting || duaDownload.downloading
                    onClicked: {
                        if (duaDownload.downloading)
                            duaDownload.duaData.pauseDownload()
                        else
                            duaDownload.duaData.resumeDownload()
                    }
                }

                DialogButton {
                    id: secondButton
                    objectName: "secondButton"
                    Layout.fillWidth: duaDownload.narrow
                    text: !duaDownload.updateAvailable ? qsTr("Download starten")
                          : duaDownload.narrow && duaDownload.extracting ? qsTr("Entpacken")
                          : qsTr("Update Starten")
                    enabled: duaDownload.narrow
                             ? !duaDownload.downloading && (duaDownload.duaStatus !== Dua.CompletePackage
                                                            || (duaDownload.updateAvailable && !duaDownload.extracting))
                             : !duaDownload.extracting && !duaDownload.downloading
                               && (duaDownload.duaStatus !== Dua.CompletePackage || duaDownload.updateAvailable)
                    highlighted: true
                    onClicked: {
                        if (duaDownload.updateAvailable)
                            updateQuestion.show()
                        else
                            duaDownload.downloadArchiveNew()
                    }
                }
            }
        }
    }

    Message {
        id: updateQuestion
        objectName: "updateQuestion"
        parent: duaDownload.contentItem
        text: qsTr("Möchten Sie dieses Produkt Updaten?")
        firstText: qsTr("Jetzt Updaten")
        secondText: qsTr("Zurück")
        onDoAction: duaDownload.startUpdate()
    }
}
