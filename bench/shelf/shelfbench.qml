import QtQuick 2.15
import de.quandel.Mobile.VelmoApp 1.0

// The benchmark's stand-in for the root document: what the shelf reads from it, and
// either the real shelf page or a bare grid of plain rectangles with the same cells.
Item {
    id: root

    property bool debugEnabled: false
    property bool mobile: width < 630
    property int sideSpacing: 48
    property bool isDesktop: true
    readonly property string referrerParams: ""
    property string subject: "page"
    property var provider: null
    // Where the shelf page's grid begins, below its sort bar (measured by the benchmark).
    property real gridTop: 70
    readonly property Item grid: subjectLoader.item ? subjectLoader.item.grid : null

    function formatFileSize(size) {
        return size + " B"
    }

    DuaModel {
        id: duaModel
        dataProvider: root.provider
    }

    DuaFilter {
        id: duaFilter
        objectName: "duaFilter"
        model: duaModel
        sortRole: DuaModel.TitelRole
    }

    Loader {
        id: subjectLoader
        anchors.fill: parent
        sourceComponent: root.subject === "page" ? page : bare
    }

    Component {
        id: page
        DuaPage {}
    }

    Component {
        id: bare
        Item {
            property alias grid: bareGrid
            GridView {
                id: bareGrid
                anchors { top: parent.top; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter; topMargin: root.gridTop }
                width: Math.floor(parent.width / 300) * 300
                clip: true
                cellWidth: 300
                cellHeight: 400
                model: 1000
                delegate: Item {
                    width: 300
                    height: 400
                    Rectangle { anchors { fill: parent; margins: 10 } color: "white" }
                }
            }
        }
    }
}
