import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The download dialog of one product: its packages to choose from, their progress, the
// free space, and the buttons to start, update, abort or open. It stays open until one
// of its buttons or Escape closes it; the download goes on in the background either way.
DialogPopup {
    id: duaDownload

    property var duaData: null
    readonly property string duaId: duaData ? duaData.dienstId : ""
    readonly property var duaInfo: duaData ? duaData.additionalInfos : null
    readonly property int duaStatus: duaData ? duaData.status : 0
    readonly property bool downloading: duaData ? duaData.downloading : false
    readonly property bool extracting: duaData ? duaData.extracting : false
    // A partial archive waits to be continued, and nothing downloads.
    readonly property bool paused: duaData ? duaData.paused : false
    // No bytes have come for a while.
    readonly property bool stalled: duaData ? duaData.stalled : false
    readonly property bool updateAvailable: duaData ? duaData.updateAvailable : false
    property string freeSpaceText: ""
    // The product the rows of `choices` belong to.
    property var choicesOf: null
    // Counts the resets of the product's package list: its package objects are made anew.
    property int packagesRevision: 0

    // The dialog has closed to open its product.
    signal openRequested(var dua)

    function abortDownloading() {
        duaData.abortDownload()
    }

    function downloadArchiveNew() {
        var rows = chosenRows()
        if (!hasRoomFor(rows))
            return
        for (var i = 0; i < rows.length; ++i)
            duaData.download(rows[i])
    }

    function checkDiskSpace() {
        freeSpaceText = formatFileSize(DuaManager.freeCacheSpace())
    }

    // "Nicht genug Speicher!" with the code the download itself reports.
    function refuseForSpace() {
        errorPopup.diskSpaceError("DDM/S: 1")
    }

    // A package row found too little room as it was made: told once the dialog is on
    // screen, so that the notice comes over it (and dims it), not before it.
    property bool spaceWarningDue: false
    function warnAboutSpace() {
        if (opened)
            refuseForSpace()
        else
            spaceWarningDue = true
    }
    Connections {
        target: duaDownload
        function onOpened() {
            if (duaDownload.spaceWarningDue) {
                duaDownload.spaceWarningDue = false
                duaDownload.refuseForSpace()
            }
        }
        function onClosed() { duaDownload.spaceWarningDue = false }
    }

    // "Jetzt Updaten": only for the product the question was asked about.
    function startUpdate(dua) {
        if (!dua || dua !== duaData)
            return
        var rows = chosenRows()
        if (!hasRoomFor(rows))
            return
        duaData.updatePackages()
        if (duaStatus === Dua.MainPackage) {
            for (var i = 0; i < rows.length; ++i) {
                if (rows[i] >= 1)
                    duaData.download(rows[i])
            }
        }
    }

    function openDua() {
        var dua = duaData
        close()
        openRequested(dua)
    }

    function chosenRows() {
        var rows = []
        for (var i = 0; i < choices.count; ++i) {
            if (choices.get(i).download)
                rows.push(i)
        }
        return rows
    }

    // What a download of these rows fetches (the product knows) must fit on the data
    // volume beside its reserve, the rule the unpacking follows; otherwise it would fail
    // half-way.
    function hasRoomFor(rows) {
        if (DuaManager.hasRoomFor(duaData.downloadSize(rows)))
            return true
        refuseForSpace()
        return false
    }

    // The main package is always chosen, a complete product takes all its packages, and
    // a package on its way is chosen.
    function mustChoose(row) {
        var infos = duaInfo ? duaInfo.at(row) : null
        return row === 0 || (!!duaData && duaData.status === Dua.CompletePackage)
            || (!!infos && (infos.downloading || infos.extracting))
    }

    // One row per package of the product; a new product starts from its own rules.
    function syncChoices() {
        var count = duaInfo ? duaInfo.count : 0
        if (choicesOf !== duaData || choices.count !== count) {
            choices.clear()
            choicesOf = duaData
            for (var i = 0; i < count; ++i)
                choices.append({ download: false })
        }
        for (var row = 0; row < count; ++row) {
            if (mustChoose(row))
                choices.setProperty(row, "download", true)
        }
    }

    // The package object of a row (revision: the list's, so that a binding follows it).
    function packageAt(row, revision) {
        return duaInfo ? duaInfo.at(row) : null
    }

    // A button that had the keyboard was hidden for the one that takes its place (or,
    // when that cannot be pressed, for the dialog's first choice).
    function handFocusTo(button) {
        Qt.callLater(function() {
            if (!duaDownload.opened)
                return
            var target = button.visible && button.enabled ? button : duaDownload.openFocus
            if (target)
                target.forceActiveFocus(Qt.TabFocusReason)
        })
    }

    function toggle(row) {
        choices.setProperty(row, "download", !choices.get(row).download)
    }

    // Where the keyboard goes in the dialog: never a button that throws work away.
    function safeFocus() {
        if (pauseButton.visible && pauseButton.enabled)
            return pauseButton
        if (firstButton.enabled && duaStatus !== Dua.NoPackage && !downloading)
            return firstButton
        if (secondButton.visible && secondButton.enabled)
            return secondButton
        return closeButton
    }

    // The control with the keyboard was turned off or hidden (a package row while its
    // download starts, a button that gave way): the keyboard stays in the dialog, on a
    // control that shows it, so Tab, Enter and Escape go on working. A notice or
    // question over the dialog keeps it.
    function keepFocus() {
        Qt.callLater(function() {
            if (!duaDownload.opened)
                return
            var window = duaDownload.contentItem.Window.window
            var item = window ? window.activeFocusItem : null
            // A control turned off or hidden leaves the keyboard on the dialog itself
            // (or, closing, on the window), or keeps it without taking any key. (A
            // question of the dialog that is opening is not shown yet: its button keeps
            // the keyboard.)
            var dialogItem = duaDownload.contentItem.parent
            var inDialog = false
            for (var i = item; i; i = i.parent) {
                if (i === dialogItem)
                    inDialog = true
            }
            if (!item || item === window.contentItem || item === duaDownload.contentItem || item === dialogItem
                    || (inDialog && !item.enabled))
                duaDownload.safeFocus().forceActiveFocus(Qt.TabFocusReason)
        })
    }

    anchors.centerIn: parent
    width: narrow ? parent.width : 650
    height: narrow ? parent.height : Math.min(layout.height + 5, parent.height)
    closePolicy: Popup.NoAutoClose
    openFocus: safeFocus()
    Overlay.modal: Rectangle { color: "#52000000" }
    background: Rectangle {
        color: "white"
        border.width: 1
        border.color: "#20000000"
    }

    onDuaDataChanged: updateQuestion.close()
    // (The packages, not the product: they follow it, and the rows are made of them.)
    onDuaInfoChanged: syncChoices()
    // What turns the dialog's controls on and off.
    onDownloadingChanged: {
        checkDiskSpace()
        keepFocus()
    }
    onExtractingChanged: {
        checkDiskSpace()
        keepFocus()
    }
    onPausedChanged: keepFocus()
    onDuaStatusChanged: {
        checkDiskSpace()
        syncChoices()
        keepFocus()
    }
    Component.onCompleted: checkDiskSpace()
    onAboutToShow: {
        checkDiskSpace()
        syncChoices()
    }

    // The free space as it is: downloads, unpacking and other programs change it.
    Timer {
        running: duaDownload.visible
        repeat: true
        interval: 2000
        onTriggered: duaDownload.checkDiskSpace()
    }

    Connections {
        target: duaDownload.opened ? duaDownload.contentItem.Window.window : null
        function onActiveFocusItemChanged() { duaDownload.keepFocus() }
    }
    // The question goes with the dialog: it is about this product only.
    onAboutToHide: updateQuestion.close()

    Connections {
        target: duaDownload.duaData
        function onRemoved() { duaDownload.checkDiskSpace() }
        function onDownloadFailed() { duaDownload.checkDiskSpace() }
    }
    Connections {
        target: duaDownload.duaInfo
        function onModelReset() {
            ++duaDownload.packagesRevision
            duaDownload.syncChoices()
        }
    }

    // Whether each package is part of the next download, row by row.
    ListModel {
        id: choices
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

    contentItem: Flickable {
        objectName: "duaDownloadContent"
        clip: true
        contentWidth: width
        contentHeight: layout.height
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        // Escape closes the dialog (an open question first, which takes it itself). The
        // keyboard is always somewhere in here (keepFocus()).
        Keys.onEscapePressed: duaDownload.close()

        ColumnLayout {
            id: layout
            width: parent.width
            spacing: 15

            Rectangle {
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
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter; leftMargin: 15 }
                    width: parent.width - 15 - closeButton.width - 5
                    text: qsTr("Download: %1").arg(duaDownload.duaData ? duaDownload.duaData.titel : "")
                    textFormat: Text.PlainText
                    color: "white"
                    font.bold: true
                    font.pixelSize: duaDownload.narrow ? 16 : 18
                    wrapMode: Text.Wrap
                }

                // The bar's least height, square: a title of several lines does not make
                // it wider (and the title narrower).
                HoverableButton {
                    id: closeButton
                    objectName: "downloadCloseButton"
                    anchors { right: parent.right; top: parent.top }
                    width: 52
                    height: 52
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

            DialogText {
                objectName: "stalledText"
                visible: duaDownload.stalled
                color: ApplicationSettings.accentColor
                text: qsTr("Verbindung unterbrochen – der Download wird fortgesetzt, sobald wieder Daten ankommen.")
            }

            Repeater {
                model: choices

                delegate: DuaPackageRow {
                    Layout.fillWidth: true
                    Layout.leftMargin: 15
                    Layout.rightMargin: 15
                    duaInfos: duaDownload.packageAt(index, duaDownload.packagesRevision)
                    itemIndex: index
                    download: model.download
                    changeable: index !== 0 && !busy && duaDownload.duaStatus !== Dua.CompletePackage
                    narrow: duaDownload.narrow
                    sizeText: duaInfos ? formatFileSize(duaInfos.sizeUncompressed) : ""
                    onToggled: duaDownload.toggle(index)
                    onBusyChanged: {
                        if (busy)
                            choices.setProperty(index, "download", true)
                        duaDownload.keepFocus()
                    }
                    Component.onCompleted: {
                        var free = DuaManager.freeCacheSpace()
                        if (duaInfos && free >= 0 && free < 2 * duaInfos.sizeUncompressed)
                            duaDownload.warnAboutSpace()
                    }
                }
            }

            GridLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 15
                Layout.rightMargin: 15
                Layout.topMargin: 5
                Layout.bottomMargin: 10
                columns: duaDownload.narrow ? 1 : 3
                columnSpacing: 20
                rowSpacing: 10

                CustomButton {
                    id: firstButton
                    objectName: "firstButton"
                    Layout.fillWidth: duaDownload.narrow
                    hasBorder: false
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
                // In the wide dialog it takes the second button's place (which could not be
                // pressed while a download runs): three buttons side by side do not fit.
                CustomButton {
                    id: pauseButton
                    objectName: "pauseButton"
                    Layout.fillWidth: duaDownload.narrow
                    hasBorder: false
                    visible: duaDownload.downloading || duaDownload.paused
                    text: duaDownload.downloading ? qsTr("Pausieren") : qsTr("Fortsetzen")
                    enabled: !duaDownload.extracting || duaDownload.downloading
                    onClicked: {
                        if (duaDownload.downloading)
                            duaDownload.duaData.pauseDownload()
                        else if (!NetworkStatus.online && !duaDownload.duaData.holdsWholeArchive())
                            root.networkError("QML/N: 1")
                        else
                            duaDownload.duaData.resumeDownload()
                    }
                    // Hidden (or disabled for the unpacking) when the download ends: the
                    // keyboard stays in the dialog.
                    onActiveFocusChanged: {
                        if (!activeFocus && (!visible || !enabled))
                            duaDownload.handFocusTo(secondButton)
                    }
                }

                CustomButton {
                    id: secondButton
                    objectName: "secondButton"
                    visible: duaDownload.narrow || !pauseButton.visible
                    // Hidden (wide) or disabled (narrow) once the download runs.
                    onActiveFocusChanged: {
                        if (!activeFocus && (!visible || !enabled))
                            duaDownload.handFocusTo(pauseButton)
                    }
                    Layout.fillWidth: duaDownload.narrow
                    hasBorder: false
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
                            updateQuestion.ask(duaDownload.duaData)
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
        // The product it asks about.
        property var dua: null
        function ask(product) {
            dua = product
            show()
        }
        parent: duaDownload.contentItem
        narrow: duaDownload.narrow
        text: qsTr("Möchten Sie dieses Produkt Updaten?")
        firstText: qsTr("Jetzt Updaten")
        secondText: qsTr("Zurück")
        onDoAction: duaDownload.startUpdate(dua)
        onClose: dua = null
    }
}
