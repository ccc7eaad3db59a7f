import QtQuick 2.15
import QtQuick.Controls 2.15 as C

// A page that covers its content with a busy indicator while `busy` is set.
AbstractPage {
    id: page

    C.BusyIndicator {
        anchors.centerIn: parent
        running: page.busy
        visible: running
        z: 1
    }
}
