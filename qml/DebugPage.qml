import QtQuick 2.15
import QtQuick.Controls 2.15
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.Platform 1.0

// The developer pop-up: build data and the program's folders.
DialogPopup {
    id: debugPopup

    property var paths: []

    component InfoLine: Column {
        property alias text: line.text
        width: parent.width
        Text {
            id: line
            width: parent.width
            font.bold: true
            font.pixelSize: 25
            textFormat: Text.StyledText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        }
        Rectangle { width: parent.width; height: 1; color: "grey" }
    }

    anchors.centerIn: parent
    width: narrow && parent ? parent.width : Math.min(1000, parent ? parent.width : 1000)
    height: narrow && parent ? parent.height : Math.min(content.implicitHeight + 20, parent ? parent.height : content.implicitHeight + 20)
    padding: 10
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    openFocus: closeButton

    onVisibleChanged: if (visible) paths = DuaManager.d_logPaths()

    contentItem: Flickable {
        id: flickable
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            width: flickable.width
            spacing: 4

            InfoLine { text: "Version: <i>" + Platform.appVersion + "</i>" }
            InfoLine { text: "Build: <i>" + Platform.buildNumber + "</i>" }
            InfoLine { text: "ID: <i>" + Platform.appId + "</i>" }
            InfoLine { text: "OSVersion: <i>" + Platform.osVersion + "</i>" }
            InfoLine { text: "BuildTime: <i>" + Platform.buildTime + "</i>" }
            InfoLine { text: "BuildDate: <i>" + Platform.buildDate + "</i>" }
            InfoLine { text: "BuildSource: <i>" + Platform.buildSource + "</i>" }
            InfoLine { text: "BuildSourceLib: <i>" + Platform.buildSourceLib + "</i>" }

            Row {
                width: parent.width
                Text {
                    width: 100
                    text: "Paths:"
                    font.bold: true
                    font.pixelSize: 25
                }
                Column {
                    width: parent.width - 100
                    Repeater {
                        model: debugPopup.paths
                        Column {
                            width: parent.width
                            Text {
                                width: parent.width
                                text: modelData
                                font.bold: true
                                font.pixelSize: 20
                                wrapMode: Text.WrapAnywhere
                            }
                            Rectangle { width: parent.width; height: 1; color: "grey" }
                        }
                    }
                }
            }

            CustomButton {
                id: closeButton
                objectName: "debugPageClose"
                text: qsTr("Schließen")
                width: parent.width
                onClicked: debugPopup.close()
            }
        }
    }
}
