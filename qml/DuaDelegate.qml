import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.VelmoApp 1.0

// One product card in its grid cell: the front, the back it flips to, and the loading
// skeleton on top. The card's buttons call the pressed_* actions below.
Item {
    id: delegate

    property var duaData: model.dua ? model.dua : null
    readonly property bool ready: duaData ? duaData.ready : false
    readonly property bool flipped: duaData ? duaData.flipped : false
    readonly property bool installed: duaData ? duaData.status !== Dua.NoPackage : false
    readonly property bool isCurrent: GridView.isCurrentItem && GridView.view && GridView.view.activeFocus
                                      && GridView.view.keyboardInUse
    // The grid keeps cards it no longer shows and reuses them for other products: a card
    // waiting for reuse follows no product, and a reused one takes its new look at once.
    property bool pooled: false
    property bool animated: true

    GridView.onPooled: {
        pooled = true
        animated = false
    }
    GridView.onReused: {
        pooled = false
        Qt.callLater(function() { delegate.animated = true })
    }

    width: GridView.view ? GridView.view.cellWidth : 300
    height: GridView.view ? GridView.view.cellHeight : 400

    Accessible.role: Accessible.ListItem
    Accessible.name: duaData ? duaData.titel : ""

    function pressed_info() {
        duaData.flip()
    }

    function pressed_online() {
        if (!NetworkStatus.online) {
            errorPopup.networkError("QML/N: 0")
            return
        }
        // The id comes from the server: encoded, it stays one path segment.
        var base = ApplicationSettings.getApi("bridgeHost").replace(/\/+$/, "")
        Qt.openUrlExternally(base + "/" + encodeURIComponent(duaData.dienstId) + root.referrerParams)
    }

    function pressed_download() {
        if (!NetworkStatus.online) {
            errorPopup.networkError("QML/N: 1")
            return
        }
        if (DuaManager.busy) {
            pleaseWaitMessage.show()
            return
        }
        if (duaDownload.duaData !== duaData)
            duaDownload.duaData = duaData
        duaDownload.open()
    }

    function pressed_update() {
        pressed_download()
    }

    function pressed_delete() {
        duaRemove.duaData = duaData
        duaRemove.open()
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

    // From the cover: the order of the shelf may change with the new click.
    function openDua() {
        duaData.replaceTrackingJS()
        openBrowserPage({ duaId: duaData.dienstId, entrypoint: duaData.entrypoint })
        duaData.clicked()
        duaFilter.invalidateFilter()
    }

    // Enter on a focused card: an installed product opens, any other asks for its download.
    function activate() {
        if (!ready)
            return
        if (installed)
            openDua()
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
        function onStatusChanged() { duaFilter.invalidateFilter() }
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

        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 4
            gradient: Gradient {
                GradientStop { position: 0; color: "#15000000" }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 2
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: "#10000000" }
            }
        }
        Rectangle {
            anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
            width: 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: "#10000000" }
            }
        }
        Rectangle {
            anchors { top: parent.top; bottom: parent.bottom; left: parent.left }
            width: 3
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#15000000" }
                GradientStop { position: 1; color: "transparent" }
            }
        }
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
    Rectangle {
        anchors { fill: parent; margins: 7 }
        visible: delegate.isCurrent
        color: "transparent"
        border.width: 3
        border.color: ApplicationSettings.orange
    }
}
