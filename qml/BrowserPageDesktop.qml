import QtQuick 2.15
import QtQuick.Controls 2.15
import QtWebEngine 1.10
import QtWebChannel 1.0
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.Printmanager 1.0
import de.quandel.Mobile.VelmoApp 1.0

// One installed product in the program: its entry page in the browser engine, with the
// runtime and the host's settings in every document of the product, and the channel
// object through which the product asks the host for things.
Item {
    id: page

    property string pageName: "browserpage"
    property string duaId: ""
    property string entrypoint: "app.html"
    // The product's documents come from the program's own scheme, one origin per product.
    property string url: links.host.productUrl(entrypoint)
    property var customerNumber: Login.user ? Login.user.customerNumber : ""
    // Whose web storage the product's documents use.
    property string userId: Login.user ? Login.user.userId : ""
    property bool noToolBar: true
    property bool fullScreen: true
    property bool initialPageLoaded: false
    property bool isPopup: false

    // Set once the page asked to be closed.
    property bool closing: false

    // The runtime, the channel and tokens are for the product's own documents only; a
    // document from elsewhere (a web page the product led to) gets none of them.
    readonly property string shownAddress: webView.url.toString()
    readonly property bool showsProductDocument: shownAddress !== "" && links.host.isProductAddress(duaId, shownAddress)
    readonly property bool showsOutsideDocument: shownAddress !== "" && !showsProductDocument

    property alias webView: webView
    property alias qWebChannel: qWebChannel
    property alias annotationLogin: annotationLogin

    function getFileExtension(urlPath) {
        return links.getFileExtension(urlPath)
    }

    function parseURL(urlPath) {
        return links.parseURL(urlPath)
    }

    function webEngineUrlRequest(url) {
        var address = links.text(url)
        if (address !== "")
            console.log("QML WebEngineUrlRequest with", address)
        links.open(address, "")
    }

    function showCorruptMessage() {
        corruptMessage.show()
    }

    // Whether a channel call may act: only while the page shows the product's own
    // document.
    function acceptsCall(name) {
        if (showsProductDocument)
            return true
        console.warn("BrowserPageDesktop refused", name, "from outside the product:", shownAddress.split(/[?#]/)[0])
        return false
    }

    // Back from a document outside the product to the product's latest one; a page
    // without one closes.
    function returnToProduct() {
        var offset = links.host.productBackOffset(webView.navigationHistory.backItems, duaId)
        if (offset < 0)
            webView.goBackOrForward(offset)
        else
            qWebChannel.requestExit()
    }

    // The program's back (Alt+Left, the mouse's back button) leads back into the product
    // first.
    function backRequested(request) {
        if (!showsOutsideDocument)
            return
        request.handled = true
        returnToProduct()
    }

    ProductLinks {
        id: links
        duaId: page.duaId
        userId: page.userId
        customerNumber: page.customerNumber === undefined || page.customerNumber === null ? "" : String(page.customerNumber)
        pageName: "BrowserPageDesktop"
        productScheme: true
    }

    // Notes an older version kept in the storage all products shared move to this user's
    // storage of their product before the first document opens.
    Loader {
        id: notesMove
        active: false
        width: 1
        height: 1
        sourceComponent: ProductNotesMove {
            host: links.host
            onFinished: {
                webView.url = page.url
                notesMove.active = false
            }
        }
    }

    QtObject {
        id: qWebChannel
        objectName: "qWebChannel"
        WebChannel.id: "qWebChannel"

        property string myProperty: "world"

        signal loginSuccess(string userSso, string userId)
        signal loginError(int code, string message)

        function requestBack() {
        }

        // Once: a product that asks again (or closes its window as well) must not
        // close the page below.
        function requestExit() {
            if (page.closing)
                return
            page.closing = true
            root.closeBrowserPage()
        }

        function requestLogin() {
            if (!page.acceptsCall("requestLogin"))
                return
            console.log("Anno-Login requested")
            annotationLogin.login()
        }

        function requestOpenUrl(url) {
            if (!page.acceptsCall("requestOpenUrl"))
                return
            var address = links.text(url)
            if (links.isWebAddress(address)) {
                links.openWebAddress(address)
                return
            }
            // The system gets the product's file itself (as a copy), never the address.
            var file = links.ownFile(address)
            if (address === "" || file !== "")
                root.navigate(file)
            else
                links.refuse(address)
        }

        function requestVelmoRuntimeAccessToken() {
            if (!page.acceptsCall("requestVelmoRuntimeAccessToken"))
                return
            if (Login.active)
                Login.active.requestVelmoRuntimeAccessToken()
        }

        function print1(string) {
            if (!page.acceptsCall("print1"))
                return
            Printmanager.print(string, page.duaId)
        }
    }

    WebChannel {
        id: channel
        registeredObjects: [qWebChannel]
    }

    WebEngineScript {
        id: runtimeScript
        name: "VelmoRuntime"
        injectionPoint: WebEngineScript.DocumentCreation
        worldId: WebEngineScript.MainWorld
        runOnSubframes: true
    }

    Rectangle {
        id: header
        objectName: "browserPageHeader"
        visible: page.isPopup
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: page.isPopup ? 48 : 0
        color: "#999"

        HoverableButton {
            id: closeButton
            objectName: "browserPageClose"
            anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
            width: height
            accessibleName: qsTr("Schließen")
            onClicked: qWebChannel.requestExit()
            contentItem: Image {
                source: ApplicationSettings.getImagePath("icon_close.svg")
                sourceSize { width: 24; height: 24 }
                fillMode: Image.Pad
            }
        }
    }

    OutsideProductHeader {
        id: outsideHeader
        anchors { left: parent.left; right: parent.right; top: header.bottom }
        visible: page.showsOutsideDocument
        address: visible ? links.host.displayAddress(page.shownAddress) : ""
        onBack: page.returnToProduct()
    }

    WebEngineView {
        id: webView
        objectName: "productView"
        anchors { left: parent.left; right: parent.right; top: outsideHeader.bottom; bottom: parent.bottom }
        visible: false
        profile: links.host.profile
        webChannel: channel

        // The product's documents are not local content: they reach neither file addresses
        // nor, beyond what the web allows an https page, other addresses.
        settings.localContentCanAccessRemoteUrls: false
        settings.localContentCanAccessFileUrls: false
        settings.localStorageEnabled: true
        settings.pluginsEnabled: true
        settings.webGLEnabled: true
        settings.javascriptEnabled: true
        settings.javascriptCanOpenWindows: true
        settings.javascriptCanAccessClipboard: true
        settings.autoLoadIconsForPage: true
        settings.allowRunningInsecureContent: true
        settings.allowGeolocationOnInsecureOrigins: true
        settings.accelerated2dCanvasEnabled: true

        onLoadingChanged: function (loadRequest) {
            if (loadRequest.status === WebEngineView.LoadStartedStatus) {
                console.log("BrowserPageDesktop loading", loadRequest.url)
                return
            }
            if (loadRequest.status === WebEngineView.LoadFailedStatus)
                console.warn("BrowserPageDesktop load failed", loadRequest.url, loadRequest.errorString)
            else
                console.log("BrowserPageDesktop loaded", loadRequest.url)
            page.initialPageLoaded = true
        }

        onRenderProcessTerminated: function (terminationStatus, exitCode) {
            var text
            switch (terminationStatus) {
            case WebEngineView.NormalTerminationStatus:
                console.log("The render process terminated normally")
                return
            case WebEngineView.AbnormalTerminationStatus:
                text = "The render process terminated with a non-zero exit status"
                break
            case WebEngineView.CrashedTerminationStatus:
                text = "The render process crashed, for example because of a segmentation fault"
                break
            case WebEngineView.KilledTerminationStatus:
                text = "The render process was killed, for example by SIGKILL or task manager kill"
                break
            }
            console.error(text + "\nIn Release-Mode this should not happen!", exitCode)
            // Nothing is left to show: offer the way back.
            crashMessage.show()
        }

        onJavaScriptConsoleMessage: function (level, message, lineNumber, sourceID) {
            var line = "js: " + message + " (" + sourceID + ":" + lineNumber + ")"
            if (level === WebEngineView.ErrorMessageLevel)
                console.error(line)
            else if (level === WebEngineView.WarningMessageLevel)
                console.warn(line)
            else
                console.log(line)
        }

        onNavigationRequested: function (request) {
            request.action = WebEngineNavigationRequest.AcceptRequest
            var address = request.url.toString()
            if (!NetworkStatus.online && (address.indexOf("http") === 0 || address.indexOf("www") === 0))
                root.networkError("BPD/N: 0")
        }

        onNewViewRequested: function (request) {
            page.webEngineUrlRequest(request.requestedUrl)
        }

        onFileDialogRequested: function (request) {
            request.accepted = true
            request.dialogReject()
            page.webEngineUrlRequest(request.defaultFileName)
        }

        onContextMenuRequested: function (request) {
            request.accepted = true
        }

        onFullScreenRequested: function (request) {
            request.accept()
        }

        // window.close() of the document (a pop-up's own close button) closes this page.
        onWindowCloseRequested: qWebChannel.requestExit()
    }

    BusyIndicator {
        objectName: "browserPageBusy"
        anchors.centerIn: parent
        width: 50
        height: 50
        running: webView.loadProgress < 100 && !corruptMessage.isOpen && Qt.platform.os !== "osx"
        visible: running
    }

    AnnotationLogin {
        id: annotationLogin
        active: true
        duaId: page.duaId
        status: NetworkStatus

        onDataChanged: {
            if (!version) {
                console.warn("!Annologin.version")
                page.showCorruptMessage()
            } else {
                webView.visible = true
            }
        }
        onError: function (code, message) {
            qWebChannel.loginError(parseInt(code), message)
            if (code !== "401" && message !== "Missing bridge token")
                root.qmlError(code)
        }
        onSuccess: function (userSso, userId) {
            console.log("Sending Success to qWebChannel with", userSso, userId)
            qWebChannel.loginSuccess(userSso, userId)
        }
        onCorrupt: {
            console.warn("Annologin Corrupt")
            page.showCorruptMessage()
        }
    }

    Connections {
        target: Login.active
        ignoreUnknownSignals: true
        function onVelmoRuntimeAccessTokenReady(token, status) {
            if (!page.showsProductDocument) {
                console.warn("BrowserPageDesktop kept the access token from a document outside the product")
                return
            }
            webView.runJavaScript(links.host.accessTokenScript(token, status))
        }
    }

    Connections {
        target: root
        function onSimulateLoginSuccess() { qWebChannel.loginSuccess("testUser", "testId") }
        function onSimulateLoginError() { qWebChannel.loginError(42, "testMessage") }
    }

    Message {
        id: corruptMessage
        objectName: "corruptMessage"
        z: 10
        narrow: root.mobile
        text: qsTr("Velmo Lernen konnte Ihr Produkt nicht finden. ") + "\n\n" + qsTr("Bitte laden Sie es erneut herunter.")
        firstText: qsTr("Zurück")
        onDoAction: qWebChannel.requestExit()
    }

    Message {
        id: crashMessage
        objectName: "crashMessage"
        z: 10
        narrow: root.mobile
        text: qsTr("Die Anzeige des Produkts wurde unerwartet beendet.")
        firstText: qsTr("Zurück")
        secondText: qsTr("Neu laden")
        onDoAction: qWebChannel.requestExit()
        onClose: {
            if (!page.closing)
                webView.reload()
        }
    }

    Component.onCompleted: {
        // The settings are those of the moment the page opens, as for every document
        // the product loads in it from now on.
        var user = Login.user
        runtimeScript.sourceCode = links.host.userScript(
            DuaManager.getApplicationList(duaId),
            customerNumber === undefined || customerNumber === null ? "" : String(customerNumber),
            user ? user.hasAttributes : false,
            userId,
            ApplicationSettings.bridgeUrl() + "/" + duaId + "/",
            duaId)
        webView.userScripts = [runtimeScript]
        // The product folder is read even offline: without it the product cannot work.
        if (!annotationLogin.loaded && !annotationLogin.load())
            showCorruptMessage()
        if (links.host.legacyNotesPending)
            notesMove.active = true
        else
            webView.url = url
    }
}
