import QtQuick 2.15
import QtQuick.Controls 2.15 as C

// The base of all pages: a title and a busy flag the page stack can show.
C.Page {
    property bool busy: false
    property bool actionBarVisible: true

    background: Rectangle {
        color: "#eeeeee"
    }
}
