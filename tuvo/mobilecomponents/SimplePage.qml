import QtQuick 2.15

// A page whose content scrolls when it is taller than the page.
AbstractPage {
    id: page

    default property alias content: column.data

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8
        }
    }
}
