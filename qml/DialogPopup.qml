import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "focus.js" as Focus

// A pop-up of the window that works with the keyboard: it takes the focus when it opens
// (on `openFocus`), Tab stays inside it, and when it closes the focus goes back to where
// it was (a closing pop-up would otherwise leave it on the window, and the page's keys
// would stop working).
Popup {
    id: popup

    // The narrow layout of the window (set by the window).
    property bool narrow: false
    property Item openFocus: null
    property Item returnFocusTo: null
    property int returnFocusReason: Qt.OtherFocusReason

    modal: true
    focus: true
    padding: 0
    // Drawn plainly: the style's elevation needs shader effects the software renderer lacks.
    background: Rectangle { color: "#ffffff" }
    Overlay.modal: Rectangle { color: "#60000000" }

    onAboutToShow: {
        var item = parent ? parent.Window.activeFocusItem : null
        returnFocusTo = item
        returnFocusReason = Focus.reasonOf(item)
    }
    onOpened: {
        if (openFocus)
            openFocus.forceActiveFocus(Qt.TabFocusReason)
    }
    onClosed: {
        if (parent && Focus.isLost(parent.Window.window))
            Focus.restore(returnFocusTo, returnFocusReason)
        returnFocusTo = null
    }
}
