import QtQuick 2.15
import de.quandel.Mobile.VelmoApp 1.0

// One product card in its grid cell: the front, the back it flips to, and the loading
// skeleton on top. The card's buttons call the pressed_* actions below; what needs the
// window (the product page, the dialogs, the error pop-up) the card asks of its page
// through its signals. The keyboard: the current card is one Tab stop of the grid, Tab
// goes on through its buttons, Enter opens it (or asks for its download), I flips it.
Item {
    id: delegate

    property var duaData: model.dua ? model.dua : null
    // From the page: the developer aids, how sizes are written.
    property bool debugEnabled: false
    property var formatFileSize: function (size) { return String(size) }
    readonly property bool ready: duaData ? duaData.ready : false
    readonly property bool flipped: duaData ? duaData.flipped : false
    readonly property bool installed: duaData ? duaData.status !== Dua.NoPackage : false
    // The card the grid's keyboard is on: its buttons are reachable with Tab.
    readonly property bool isCurrent: GridView.isCurrentItem
    readonly property bool showsFocus: isCurrent && !!GridView.view && GridView.view.activeFocus
                                       && GridView.view.keyboardInUse
    // The grid keeps cards it no longer shows and reuses them for other products: a card
    // waiting for reuse follows no product, and a reused one takes its new look at once.
    property bool pooled: false
    property bool animated: true

    signal openRequested(var dua)
    signal downloadRequested(var dua)
    signal resumeRequested(var dua)
    signal removeRequested(var dua)
    signal onlineRequested(var dua)
    // The product's state changed: its place on the shelf may change.
    signal orderChanged()

    GridView.onPooled: {
        pooled = true
        animated = false
        // A card that waits for reuse must not keep the grid's focus: the keys would
        // go to a card nobody sees.
        focus = false
    }
    GridView.onReused: {
        pooled = false
        Qt.callLater(function() { delegate.animated = true })
    }

    width: GridView.view ? GridView.view.cellWidth : 300
    height: GridView.view ? GridView.view.cellHeight : 400

    activeFocusOnTab: isCurrent || activeFocus
    // Reached with Tab: the grid scrolls the card into sight (once the grid is done with
    // its own changes: the focus may come while it lays out its cards).
    function showInGrid() {
        var view = GridView.view
        if (!activeFocus || !view || pooled)
            return
        if (y < view.contentY)
            view.contentY = y
        else if (y + height > view.contentY + view.height)
            view.contentY = y + height - view.height
    }
    onActiveFocusChanged: {
        if (activeFocus)
            Qt.callLater(showInGrid)
    }
    Accessible.role: Accessible.ListItem
    Accessible.name: duaData ? duaData.titel : ""
    Accessible.focusable: true
    Accessible.onPressAction: activate()

    function pressed_info() {
        duaData.flip()
    }

    function pressed_online() {
        onlineRequested(duaData)
    }

    function pressed_download() {
        downloadRequested(duaData)
    }

    function pressed_update() {
        pressed_download()
    }

    function pressed_resume() {
        resumeRequested(duaData)
    }

    function pressed_delete() {
        removeRequested(duaData)
    }

    function pressed_favorite() {
        duaData.toggleFavorite()
    }

    function pressed_debug() {
        duaData.logDua()
    }

    function pressed_debug2() {
        duaData.debugPackageIncrease()
    }

    function pressed_debug3() {
        duaData.checkUpdateAvailable()
    }

    // Enter on a focused card: an installed product opens, any other asks for its download.
    function activate() {
        if (!ready)
            return
        if (installed)
            openRequested(duaData)
        else
            pressed_download()
    }

    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onPressed: {
        if ((event.key === Qt.Key_Menu || event.key === Qt.Key_I) && ready && !event.modifiers) {
            pressed_info()
            event.accepted = true
        }
    }

    // The order of the shelf follows the installation state.
    Connections {
        target: delegate.duaData
        enabled: !delegate.pooled
        function onStatusChanged() { delegate.orderChanged() }
    }

    Flipable {
        id: card
        anchors { fill: parent; margins: 10 }
        opacity: delegate.ready ? 1 : 0.3
        Behavior on opacity { enabled: delegate.animated; NumberAnimation { duration: 250 } }

        front: DuaFront {
            anchors.fill: parent
            card: delegate
            opacity: delegate.ready ? 1 : 0
            visible: opacity !== 0
            enabled: !delegate.flipped
            Behavior on opacity { enabled: delegate.animated; NumberAnimation { duration: 250 } }
        }

        // Built on the first flip only: most cards never show their back.
        back: Loader {
            anchors.fill: parent
            active: delegate.flipped || rotation.angle !== 0
            enabled: delegate.flipped
            sourceComponent: DuaBack { card: delegate }
        }

        transform: Rotation {
            id: rotation
            origin.x: card.width / 2
            origin.y: card.height / 2
            axis { x: 0; y: 1; z: 0 }
            angle: delegate.flipped ? 180 : 0
            Behavior on angle {
                enabled: delegate.animated
                NumberAnimation { duration: 400; easing.type: Easing.InOutQuad }
            }
        }

        ShadowFrame {}
    }

    Loader {
        id: placeholder
        anchors { fill: parent; margins: 10 }
        opacity: !delegate.duaData || delegate.duaData.placeholder || !delegate.ready ? 1 : 0
        visible: opacity !== 0
        active: visible
        Behavior on opacity { enabled: delegate.animated; NumberAnimation { duration: 250 } }
        sourceComponent: DuaPlaceholder {}
    }

    // Where the keyboard is.
    FocusFrame {
        inset: 5
        visible: delegate.showsFocus
    }
}
