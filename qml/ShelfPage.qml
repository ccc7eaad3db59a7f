import QtQuick 2.15
import QtQuick.Controls 2.15
import de.quandel.Mobile.VelmoApp 1.0
import de.quandel.Mobile.DuaManager 1.0

// The user's products as a grid of cards: the root's filtered model.
Item {
    property string pageName: "duapage"

    GridView {
        id: grid
        anchors { fill: parent; margins: 16 }
        clip: true
        cellWidth: 240
        cellHeight: 360
        model: duaFilter
        delegate: ProductCard {
            width: grid.cellWidth - 16
            height: grid.cellHeight - 16
            dua: model.dua
        }
        ScrollBar.vertical: ScrollBar {}
    }

    Label {
        anchors.centerIn: parent
        visible: grid.count === 0 && !DuaManager.busy
        text: qsTr("Keine Produkte vorhanden")
        font.pixelSize: 20
    }
}
