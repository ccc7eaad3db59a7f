import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.BackButton 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.ErrorHandler 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.Platform 1.0
import de.quandel.Mobile.Printmanager 1.0
import de.quandel.Mobile.RemoteSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0
import de.quandel.Mobile.PlatformTools 1.0 as PlatformTools
import "focus.js" as Focus

// The root of the window: toolbar, page stack, side drawer, pop-ups and messages. Pages
// reach the window-wide functions through `root`.
Rectangle {
    id: root

    property bool debugEnabled: ApplicationSettings.debugEnabled
    property var currentPage: stackView.currentItem
    property bool isStaticPageActive: !!currentPage && currentPage.isStaticPage === true
    property bool messageIsShown: {
        var parts = popups.item
        return !!parts && (parts.debugPopup.visible || parts.errorPopup.visible || parts.pleaseWaitMessage.visible
                           || parts.logoutMessage.visible || parts.quitMessage.visible || parts.updatePopup.visible)
    }
    property int loadingProgress: duaModel.progress
    property int appLastState: Qt.ApplicationActive

    property bool isOsx: Qt.platform.os === "osx"
    property bool isIos: Qt.platform.os === "ios"
    property bool isAndroid: Qt.platform.os === "android"
    property bool isWindows: Qt.platform.os === "windows"
    readonly property bool isMobile: ApplicationSettings.isMobile
    readonly property bool isDesktop: ApplicationSettings.isDesktop
    readonly property bool useWebview: ApplicationSettings.useWebview
    readonly property bool useWebengine: ApplicationSettings.useWebengine

    property bool mobile: width < 630
    property int toolBarheight: 48
    property int sideSpacing: 48
    readonly property string referrerParams: ""

    // Made on first use.
    property Component staticPage: null
    property Component browserPageMobile: null
    property Component browserPageDesktop: null
    property Component browserPage: useWebview ? browserPageMobile : browserPageDesktop
    // The shelf, the bottom page of the stack.
    property Component duaPage: Qt.createComponent("DuaPage.qml")

    // The drawer, the pop-ups, questions and dialogs and the developer aids are on no
    // first frame: they are made the first time one of them is needed (needParts()).
    // Until then these are null.
    readonly property var debugPopup: popups.item ? popups.item.debugPopup : null
    readonly property var debugUI: popups.item ? popups.item.debugUI : null
    readonly property var duaDownload: popups.item ? popups.item.duaDownload : null
    readonly property var duaRemove: popups.item ? popups.item.duaRemove : null
    readonly property var errorPopup: popups.item ? popups.item.errorPopup : null
    readonly property var pleaseWaitMessage: popups.item ? popups.item.pleaseWaitMessage : null
    readonly property var logoutMessage: popups.item ? popups.item.logoutMessage : null
    readonly property var quitMessage: popups.item ? popups.item.quitMessage : null
    readonly property var updatePopup: popups.item ? popups.item.updatePopup : null
    readonly property var toast: popups.item ? popups.item.toast : null
    readonly property var navigationDrawer: drawerParts.item ? drawerParts.item.navigationDrawer : null
    readonly property bool drawerOpened: !!navigationDrawer && navigationDrawer.opened

    signal simulateLoginSuccess()
    signal simulateLoginError()

    // Called once the window's first frame is on screen: work that frame does not need.
    function firstFrameShown() {
        RemoteSettings.reload()
        // A stored shelf may be behind the server (a new licence, an update): asked once,
        // in the background.
        DuaManager.checkAfterStart()
    }

    // Makes the parts made on demand, now, if they are not there yet.
    function needParts() {
        popups.active = true
    }

    // The error pop-up's notices, for the pages.
    function networkError(code) {
        needParts()
        errorPopup.networkError(code)
    }
    function qmlError(code) {
        needParts()
        errorPopup.qmlError(code)
    }

    // Opens an address outside the program, with the system's handler for it.
    function navigate(url) {
        var address = url === undefined || url === null ? "" : url.toString()
        console.log("Navigating to url", address)
        if (address === "") {
            console.warn("Invalid URL")
            return
        }
        if (address.indexOf("http") === 0 && !NetworkStatus.online) {
            networkError("QML/NAV: 0")
            return
        }
        if (navigationDrawer)
            navigationDrawer.reset()
        Platform.openUrlExternally(ApplicationSettings.externalPath(address))
    }

    // Opens a product's file with the system's handler, from a copy outside the product.
    function openFileExternally(address) {
        var path = ApplicationSettings.windowsWebengineUrlRequest(address)
        if (path.indexOf("file:///") !== 0)
            path = "file:///" + path.replace(/^\/+/, "")
        navigate(path)
    }

    function backRequest() {
        if (backRequestDelay.running)
            return
        backRequestDelay.restart()
        if (drawerOpened) {
            navigationDrawer.close()
            return
        }
        var page = stackView.currentItem
        if (page && typeof page.backRequested === "function") {
            var request = { handled: false }
            page.backRequested(request)
            if (request.handled)
                return
        }
        if (stackView.depth > 1) {
            stackView.pop()
            return
        }
        // The last step asks first.
        needParts()
        if (!Login.isLoggedIn) {
            quitMessage.show()
            return
        }
        if (isWindows) {
            if (page && page.pageName === "duapage")
                logoutMessage.show()
        } else {
            quitMessage.show()
        }
    }

    // Bytes as text; there is no unit above MB.
    function formatFileSize(size) {
        var units = ["B", "KB", "MB"]
        var value = Number(size)
        var unit = 0
        while (value > 1024 && unit < units.length - 1) {
            value /= 1024
            ++unit
        }
        return Number(value).toLocaleString(Qt.locale(), "f", 0) + " " + units[unit]
    }

    function closeBrowserPage() {
        stackView.pop()
    }

    function openStaticPage(fileName) {
        if (!staticPage)
            staticPage = Qt.createComponent("StaticPage.qml")
        // Drawer entries only take the focus from the keyboard.
        var properties = { fileName: fileName, keyboardFocus: Focus.contains(navigationDrawer, Window.activeFocusItem) }
        if (navigationDrawer)
            navigationDrawer.close()
        if (isStaticPageActive)
            stackView.replace(staticPage, properties)
        else
            stackView.push(staticPage, properties)
    }

    // Opens a product, from its card or its download dialog. The shelf's order follows:
    // the new click (card), or the manager's refreshed state (dialog).
    function openDua(dua, fromDialog) {
        dua.replaceTrackingJS()
        openBrowserPage({ duaId: dua.dienstId, entrypoint: dua.entrypoint })
        dua.clicked()
        if (fromDialog)
            DuaManager.refreshDuas()
        else
            duaFilter.invalidateFilter()
    }

    function openBrowserPage(props) {
        if (useWebview && !browserPageMobile)
            browserPageMobile = Qt.createComponent("BrowserPage.qml")
        if (!useWebview && !browserPageDesktop)
            browserPageDesktop = Qt.createComponent("BrowserPageDesktop.qml")
        stackView.push(browserPage, props)
    }

    function toggleNavigationDrawer() {
        needParts()
        if (navigationDrawer.opened)
            navigationDrawer.close()
        else
            navigationDrawer.open()
    }

    function showToast(text, alert) {
        needParts()
        toast.show(text, alert)
    }

    function handleError(message, tag) {
        console.log("QML Handling Error", message, tag)
        needParts()
        errorPopup.errorCode = tag
        errorPopup.errorLabel = message
        errorPopup.saveOpen()
    }

    // The remote update notice; developers are not bothered with it.
    function showUpdateNotice() {
        if (debugEnabled)
            return
        if (!(RemoteSettings.forceUpdate || RemoteSettings.infoUpdate))
            return
        if (!(Number(Platform.buildNumber) < RemoteSettings.version))
            return
        needParts()
        updatePopup.force = RemoteSettings.forceUpdate
        updatePopup.title = RemoteSettings.updateTitle
        updatePopup.errorLabel = RemoteSettings.updateText
        updatePopup.saveOpen()
    }

    color: "#F8F8F8"
    Material.theme: Material.Light
    Material.primary: ApplicationSettings.bodyColor
    Material.accent: ApplicationSettings.bodyColor

    onWidthChanged: if (navigationDrawer) navigationDrawer.reset()

    PlatformTools.SafeArea {
        id: safeArea
    }

    Timer {
        id: backRequestDelay
        interval: 250
    }

    Timer {
        id: appStartupDelay
        interval: 500
        running: true
    }

    Connections {
        target: BackButton
        function onPressed() { root.backRequest() }
    }

    Connections {
        id: systemProxyConnection
        target: PlatformTools.SystemProxy
        function onInstalledChanged() {
            if (NetworkStatus.isEnabled()) {
                console.log("QML - SystemProxy changed => checking network connection")
                NetworkStatus.forceCheck()
            }
        }
        // The proxy is known now: the portal probe may run from here on.
        function onReloaded() {
            systemProxyConnection.enabled = false
            NetworkStatus.enable()
            NetworkStatus.forceCheck()
        }
    }

    Connections {
        target: ErrorHandler
        function onError(id, error, code, message, tag) { root.handleError(message, tag) }
    }

    Connections {
        target: NetworkStatus
        function onOnlineChanged(online) {
            if (NetworkStatus.online && !Login.isLoggedIn)
                Login.login()
        }
    }

    Connections {
        target: Login
        function onReadyChanged() { Login.login() }
        function onLoggedIn() {}
        function onLoggedOut() {
            loginPopup.clear()
            DuaManager.refreshDuas()
            Login.login()
        }
    }

    Connections {
        target: RemoteSettings
        function onUpdateInfoChanged() { root.showUpdateNotice() }
    }

    // A product's print that could not be handed to the system.
    Connections {
        target: Printmanager
        function onPrintFailed(duaId) { root.showToast(qsTr("Drucken fehlgeschlagen."), true) }
    }

    Connections {
        target: Qt.application
        enabled: root.isIos
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive && stackView.depth === 1 && !Login.isLoggedIn) {
                console.log("Updating login due to state changed")
                Login.update()
            }
            root.appLastState = Qt.application.state
        }
    }

    Rectangle {
        id: statusBarBackground
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: PlatformTools.StatusBar.visible ? safeArea.top : 0
        color: ApplicationSettings.toolbarColor
    }

    Rectangle {
        id: navigationBarBackground
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: safeArea.bottom
        color: ApplicationSettings.toolbarColor
    }

    DuaModel {
        id: duaModel
        dataProvider: DuaManager
        onDownloadingChanged: Platform.keepScreenOn = downloading > 0
    }

    DuaFilter {
        id: duaFilter
        model: duaModel
        sortRole: Login.preferences ? Login.preferences.duaSortRole : 0
        sortOrder: Login.preferences ? Login.preferences.duaSortOrder : Qt.AscendingOrder
        showDemos: Login.preferences ? Login.preferences.duaShowDemos : true
    }

    // First in the tab order; drawn over the page, whose top its header picture overlaps.
    Toolbar {
        id: toolbar
        objectName: "toolbar"
        z: 1
        anchors { left: parent.left; right: parent.right; top: statusBarBackground.bottom }
        height: root.currentPage && root.currentPage.noToolBar === true ? 0 : root.toolBarheight
        visible: height > 0
        narrow: root.mobile
        sideSpacing: root.sideSpacing
    }

    Rectangle {
        id: loadingBar
        objectName: "loadingBar"
        z: 1
        anchors { horizontalCenter: parent.horizontalCenter; top: toolbar.bottom }
        height: 5
        color: ApplicationSettings.blue
        width: root.width * root.loadingProgress / 100
        opacity: width < root.width ? 1 : 0
        Behavior on width { NumberAnimation { duration: 200 } }
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }

    StackView {
        id: stackView
        objectName: "stackView"
        anchors { left: parent.left; right: parent.right; top: toolbar.bottom; bottom: navigationBarBackground.top }
        initialItem: root.duaPage
        onDepthChanged: {
            if (depth === 1 && !Login.isLoggedIn)
                Login.login()
        }
    }

    // Page area behind the sign-in pop-up.
    Rectangle {
        objectName: "dimLayer"
        z: 1
        anchors { left: parent.left; right: parent.right; top: toolbar.bottom; bottom: parent.bottom }
        color: "#000"
        opacity: loginPopup.opened ? 0.3 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: loginPopup.opened
            NumberAnimation { duration: 250 }
        }
    }

    Item {
        id: popupContainer
        objectName: "popupContainer"
        z: 1
        anchors { left: parent.left; right: parent.right; top: toolbar.bottom; bottom: parent.bottom
                  bottomMargin: PlatformTools.Keyboard.pixelHeight }

        LoginBrowserPage {
            id: loginPopup
            objectName: "loginPopup"
            anchors.fill: parent
            narrow: root.mobile
            focusTarget: stackView.currentItem
            hideView: root.drawerOpened || stackView.busy
            hide: root.isStaticPageActive || root.messageIsShown || stackView.depth !== 1
        }

        // Made on demand (see needParts()).
        Loader {
            id: popups
            anchors.fill: parent
            active: false
            source: "WindowPopups.qml"
        }
    }

    // Made with the pop-ups (see needParts()).
    Loader {
        id: drawerParts
        z: 2
        anchors.fill: parent
        active: popups.status === Loader.Ready
        source: "WindowDrawer.qml"
    }

    DebugButton {
        objectName: "debugButton"
        mytext: "DEBUG"
        anchors { right: parent.right; bottom: navigationBarBackground.top; margins: 10 }
        z: 100
        visible: root.debugEnabled
        enabled: root.debugEnabled
        onClicked: {
            root.needParts()
            debugUI.toggle()
        }
    }

    // Escape closes the drawer, wherever the keyboard is; questions and dialogs close on
    // Escape themselves, and a forced update never does.
    Shortcut {
        sequence: "Esc"
        enabled: root.drawerOpened && !errorPopup.visible && !updatePopup.visible && !debugPopup.visible
        onActivated: navigationDrawer.close()
    }

    Component.onCompleted: {
        console.log("========== QML COMLETED ==========")
        NetworkStatus.update()
        PlatformTools.SystemProxy.autoreload = true
        PlatformTools.StatusBar.visible = true
        PlatformTools.StatusBar.theme = PlatformTools.StatusBar.Dark
        appLastState = Qt.application.state
        Platform.keepScreenOn = false
        if (Login.ready)
            Login.login()
        var line = "=".repeat(60)
        console.log(line)
        console.log("Build", Platform.buildNumber, "isMobile", isMobile, "isDesktop", isDesktop,
                    "useWebview", useWebview, "useWebengine", useWebengine, "platform", Qt.platform.os)
        console.log(line)
    }
}
