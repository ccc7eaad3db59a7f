import QtQuick 2.15
import QtQuick.Controls 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The shelf: the sort bar over a grid of product cards in whole, centred columns.
Item {
    id: duaPage

    property string pageName: "duapage"
    property int duaWidth: 300
    property int duaHeight: root.debugEnabled ? 800 : 400
    property alias grid: duaGrid
    readonly property bool searching: duaFilter.searchText.trim() !== ""
    property bool instantChange: false

    function scrollToTop() {
        scrollAnimation.restart()
    }

    // The download dialog of a product; offline, or while the shelf is being updated, a
    // notice instead.
    function askDownload(dua) {
        if (!NetworkStatus.online) {
            root.networkError("QML/N: 1")
            return
        }
        root.needParts()
        if (DuaManager.busy) {
            pleaseWaitMessage.show()
            return
        }
        if (duaDownload.duaData !== dua)
            duaDownload.duaData = dua
        duaDownload.open()
    }

    // A paused download goes on from the card. Offline only an archive that arrived
    // whole can go on (to its unpacking).
    function resumeDownload(dua) {
        if (!NetworkStatus.online && !dua.holdsWholeArchive()) {
            root.networkError("QML/N: 1")
            return
        }
        dua.resumeDownload()
    }

    function askRemoval(dua) {
        root.needParts()
        duaRemove.duaData = dua
        duaRemove.open()
    }

    // The product's page on the bridge service, in the system's browser.
    function openOnline(dua) {
        if (!NetworkStatus.online) {
            root.networkError("QML/N: 0")
            return
        }
        // The id comes from the server: encoded, it stays one path segment.
        var base = ApplicationSettings.getApi("bridgeHost").replace(/\/+$/, "")
        Qt.openUrlExternally(base + "/" + encodeURIComponent(dua.dienstId) + root.referrerParams)
    }

    PageHeader {
        id: pageHeader
        objectName: "pageHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        narrow: root.mobile
        sideSpacing: root.sideSpacing
        onLeaveSearch: {
            if (duaGrid.count > 0) {
                duaGrid.keyboardInUse = true
                duaGrid.forceActiveFocus()
            }
        }
    }

    GridView {
        id: duaGrid
        objectName: "duaGrid"
        anchors { top: pageHeader.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        width: Math.max(1, Math.floor(duaPage.width / duaPage.duaWidth)) * duaPage.duaWidth
        clip: true
        focus: true
        cellWidth: duaPage.duaWidth
        cellHeight: duaPage.duaHeight
        model: duaFilter
        interactive: Login.isLoggedIn
        boundsBehavior: Flickable.DragAndOvershootBounds
        keyNavigationEnabled: true
        // Cards that scroll out, or are filtered away, serve the next products.
        reuseItems: true
        // The focused card is framed only while the keyboard is in use.
        property bool keyboardInUse: false
        Keys.onPressed: keyboardInUse = true
        // Tab into the grid: its release reaches the card that took the focus.
        Keys.onReleased: keyboardInUse = true
        onMovementStarted: keyboardInUse = false
        // Room below the last row, so it can be pulled clear of the window's edge.
        footer: Item { width: 1; height: 100 }

        // While the pointer is on the cards, the shelf's background check does not move
        // them (its result shows once the pointer leaves).
        HoverHandler {
            id: pointerOnShelf
        }
        Binding {
            target: duaModel
            property: "holding"
            value: pointerOnShelf.hovered
        }

        delegate: DuaDelegate {
            debugEnabled: root.debugEnabled
            formatFileSize: root.formatFileSize
            onOpenRequested: root.openDua(dua, false)
            onDownloadRequested: duaPage.askDownload(dua)
            onResumeRequested: duaPage.resumeDownload(dua)
            onRemoveRequested: duaPage.askRemoval(dua)
            onOnlineRequested: duaPage.openOnline(dua)
            onOrderChanged: duaFilter.invalidateFilter()
        }

        // Typed searches change the whole grid at once, keystroke by keystroke: without
        // animations the next frame shows the result.
        add: Transition {
            enabled: !duaPage.instantChange
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250 }
        }
        remove: Transition {
            enabled: !duaPage.instantChange
            NumberAnimation { property: "opacity"; to: 0; duration: 250 }
        }
        move: Transition {
            enabled: !duaPage.instantChange
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250 }
        }
        // A card whose place changes shows up there, fading in (an interrupted fade ends).
        displaced: Transition {
            enabled: !duaPage.instantChange
            NumberAnimation { property: "opacity"; to: 1; duration: 250 }
        }

        ScrollBar.vertical: ScrollBar {
            // At the page's edge rather than the grid's, clear of the centred cards.
            parent: duaPage
            x: duaPage.width - width
            y: duaGrid.y
            height: duaGrid.height
            visible: root.isDesktop && duaGrid.contentHeight > duaGrid.height
            active: visible
        }

        NumberAnimation {
            id: scrollAnimation
            target: duaGrid
            property: "contentY"
            to: duaGrid.originY
            duration: 300
            easing.type: Easing.OutQuad
        }
    }

    // A new order or filter starts at the top of the shelf.
    Connections {
        target: duaFilter
        function onFilterChanged() { duaPage.scrollToTop() }
        function onSortRoleChanged() { duaPage.scrollToTop() }
        function onSearchTextChanged() {
            duaPage.instantChange = true
            instantChangeEnd.restart()
            duaPage.scrollToTop()
        }
    }

    Timer {
        id: instantChangeEnd
        interval: 300
        onTriggered: duaPage.instantChange = false
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: duaGrid.top }
        height: 3
        opacity: duaGrid.atYBeginning ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        gradient: Gradient {
            GradientStop { position: 0; color: "#30000000" }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    // While an empty shelf is being filled, skeleton cards hold the places of the cards.
    Grid {
        id: loadingCards
        objectName: "loadingCards"
        anchors { top: duaGrid.top; horizontalCenter: parent.horizontalCenter }
        columns: Math.max(1, Math.floor(duaPage.width / duaPage.duaWidth))
        opacity: duaFilter.count === 0 && DuaManager.busy && Login.isLoggedIn && !duaPage.searching
                 && onboarding.opacity === 0 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250 } }

        Repeater {
            model: loadingCards.visible ? loadingCards.columns * Math.ceil(duaGrid.height / duaPage.duaHeight) : 0
            Item {
                width: duaPage.duaWidth
                height: duaPage.duaHeight
                DuaPlaceholder { anchors { fill: parent; margins: 10 } }
            }
        }
    }

    Text {
        objectName: "noSearchResult"
        anchors { top: duaGrid.top; topMargin: 60; horizontalCenter: parent.horizontalCenter }
        visible: duaFilter.count === 0 && duaPage.searching && Login.isLoggedIn
        text: qsTr("Keine Produkte gefunden.")
        font.pixelSize: 20
        color: "#383838"
    }

    DuaPageOnboarding {
        id: onboarding
        objectName: "onboarding"
        anchors.centerIn: parent
        width: root.mobile ? duaPage.width : 650
    }
}
