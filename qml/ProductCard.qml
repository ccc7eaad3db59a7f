import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// One product: cover, title, installation status and the download action.
Rectangle {
    id: card
    property var dua

    color: "white"
    radius: 4
    border.color: "#dddddd"

    ColumnLayout {
        anchors { fill: parent; margins: 12 }
        spacing: 8

        Image {
            Layout.fillWidth: true
            Layout.preferredHeight: 180
            fillMode: Image.PreserveAspectFit
            source: card.dua ? card.dua.coverUrl : ""
            asynchronous: true
        }
        Label {
            Layout.fillWidth: true
            text: card.dua ? card.dua.titel : ""
            font.bold: true
            font.pixelSize: 16
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: ApplicationSettings.textColor
        }
        Label {
            Layout.fillWidth: true
            text: card.dua ? card.dua.statusToText : ""
            color: ApplicationSettings.blue
        }
        Item { Layout.fillHeight: true }
        ProgressBar {
            Layout.fillWidth: true
            visible: card.dua && (card.dua.downloading || card.dua.extracting)
            indeterminate: card.dua && card.dua.extracting
        }
        Button {
            objectName: "open_" + (card.dua ? card.dua.dienstId : "")
            Layout.fillWidth: true
            visible: card.dua && card.dua.status !== Dua.NoPackage
            enabled: card.dua && !card.dua.downloading && !card.dua.extracting
            text: qsTr("Öffnen")
            onClicked: {
                card.dua.replaceTrackingJS()
                root.openBrowserPage({ duaId: card.dua.dienstId, entrypoint: card.dua.entrypoint })
                card.dua.clicked()
                duaFilter.invalidateFilter()
            }
        }
        Button {
            Layout.fillWidth: true
            visible: card.dua && card.dua.ready && card.dua.status !== Dua.CompletePackage
            enabled: card.dua && !card.dua.downloading && !card.dua.extracting
            text: qsTr("Herunterladen")
            // The next package: the base one first, then the media package.
            onClicked: card.dua.download(card.dua.status === Dua.MainPackage ? 1 : 0)
        }
        Button {
            Layout.fillWidth: true
            visible: card.dua && card.dua.status !== Dua.NoPackage
            enabled: card.dua && !card.dua.downloading && !card.dua.extracting
            text: qsTr("Entfernen")
            flat: true
            onClicked: card.dua.remove()
        }
    }
}
