import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import de.quandel.Mobile.ApplicationSettings 1.0

// One package in the download dialog: whether it is chosen, its name and size, and how
// far its download or unpacking has come.
ColumnLayout {
    id: row

    // The package (title, version, diskVersion, sizeUncompressed, downloading,
    // extracting, paused, downloadProgress).
    property var duaInfos: null
    property int itemIndex: 0
    // Whether it is part of the next download.
    property bool download: false
    readonly property bool updateAvailable: !!duaInfos && duaInfos.diskVersion !== ""
                                            && duaInfos.diskVersion !== duaInfos.version
    property bool changeable: false
    property bool narrow: false
    property string sizeText: ""
    readonly property bool busy: duaInfos ? duaInfos.downloading || duaInfos.extracting : false
    readonly property real progress: duaInfos ? duaInfos.downloadProgress / 100 : 0
    readonly property color barColor: duaInfos && duaInfos.extracting ? "green" : ApplicationSettings.accentColor

    // The person asks to change the choice.
    signal toggled()

    objectName: "packageRow" + itemIndex
    spacing: 5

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
            Accessible.name: row.duaInfos ? row.duaInfos.title : ""
            onToggled: {
                row.toggled()
                checked = Qt.binding(function() { return row.download })
            }
            FocusFrame {
                visible: checkBox.visualFocus
                inset: -2
            }
        }

        Text {
            objectName: "packageLabel" + row.itemIndex
            Layout.fillWidth: true
            text: (row.duaInfos ? row.duaInfos.title : "") + " (" + row.sizeText + ") "
            textFormat: Text.PlainText
            font.pixelSize: 18
            color: row.download ? "black" : ApplicationSettings.blue
            wrapMode: Text.Wrap
            MouseArea {
                anchors { fill: parent; margins: -5 }
                cursorShape: row.changeable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: {
                    if (row.changeable)
                        row.toggled()
                }
            }
        }

        ProgressBar {
            objectName: "packageProgress" + row.itemIndex
            visible: !row.narrow && value !== 0
            Layout.preferredWidth: 150
            value: row.progress
            Material.accent: row.barColor
            Behavior on value { NumberAnimation { duration: 200 } }
        }

        Text {
            objectName: "packagePaused" + row.itemIndex
            visible: !!row.duaInfos && row.duaInfos.paused && !row.busy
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
        visible: row.narrow && value !== 0
        Layout.fillWidth: true
        value: row.progress
        Material.accent: row.barColor
        Behavior on value { NumberAnimation { duration: 200 } }
    }
}
