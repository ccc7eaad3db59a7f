import QtQuick 2.15
import QtQuick.Controls 2.15 as C
import QtQuick.Layouts 1.15

// A tool bar with a back button on the left and a title.
C.ToolBar {
    id: bar

    property alias title: titleLabel.text
    property bool backButtonVisible: false
    default property alias actions: actionRow.data

    signal backClicked()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 4

        C.ToolButton {
            visible: bar.backButtonVisible
            text: "\u2039"
            font.pixelSize: 28
            onClicked: bar.backClicked()
        }
        C.Label {
            id: titleLabel
            Layout.fillWidth: true
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 18
        }
        Row {
            id: actionRow
            spacing: 4
        }
    }
}
