import QtQuick 2.15
import QtQuick.Controls 2.15 as C
import QtQuick.Layouts 1.15

// A tool bar with a back button on the left and a title.
C.ToolBar {
    id: bar

    property alias title: titleLabel.text
    property bool backButtonVisible: false
    // Drawn by the bar itself, so it looks the same in every style and renderer.
    property color color: "#37474f"
    property color textColor: "white"
    default property alias actions: actionRow.data

    signal backClicked()

    implicitHeight: 56
    background: Rectangle {
        color: bar.color
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 4

        C.ToolButton {
            visible: bar.backButtonVisible
            text: "\u2039"
            font.pixelSize: 28
            palette.buttonText: bar.textColor
            onClicked: bar.backClicked()
        }
        C.Label {
            id: titleLabel
            Layout.fillWidth: true
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 18
            color: bar.textColor
        }
        Row {
            id: actionRow
            spacing: 4
        }
    }
}
