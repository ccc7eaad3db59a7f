.pragma library

// Where the keyboard goes when a pop-up, a question or the drawer closes.

// Whether item is ancestor or lies inside it.
function contains(ancestor, item) {
    for (var i = item; i; i = i.parent) {
        if (i === ancestor)
            return true
    }
    return false
}

// The reason to give the focus back with: a control that had it from the keyboard shows
// its frame again.
function reasonOf(item) {
    return item && item.focusReason !== undefined ? item.focusReason : Qt.OtherFocusReason
}

// Whether the keyboard has nowhere to go in window: a closing pop-up leaves it on the
// window's content item (or on an item that is hidden now).
function isLost(window) {
    var item = window ? window.activeFocusItem : null
    return !item || item === window.contentItem || !item.visible
}

// Gives the keyboard back to item or, when item is gone, hidden or disabled, to its
// nearest ancestor that is shown (for a card's button: the card).
function restore(item, reason) {
    for (var i = item; i && i.parent; i = i.parent) {
        if (i.visible && i.enabled) {
            i.forceActiveFocus(reason === undefined ? Qt.OtherFocusReason : reason)
            return i
        }
    }
    return null
}
