import QtQuick 2.15
import QtQuick.Controls 2.15
import de.quandel.Mobile.ApplicationInfo 1.0
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.Printmanager 1.0
import de.quandel.Mobile.VelmoApp 1.0 as VelmoApp

// The product page of builds whose products run in the system's own web view
// (`useWebview`). The desktop build opens BrowserPageDesktop and never this page.
Item {
    id: page

    property string pageName: "browserpage"
    property string duaId: ""
    property string entrypoint: "app.html"
    property string url: ApplicationSettings.getDuaPath(duaId) + "/" + entrypoint
    property var customerNumber: VelmoApp.Login.user ? VelmoApp.Login.user.customerNumber : ""
    property bool noToolBar: true
    property bool fullScreen: true
    property bool isPopup: false
    property bool isChild: false
    // Until the view reports the first page.
    property bool loading: true
    // Set once the page asked to be closed: it pops only once.
    property bool closing: false

    property alias webView: webView
    property alias annotationLogin: annotationLogin

    function backRequested(request) {
        request.handled = true
        if (ApplicationInfo.fullscreen)
            ApplicationInfo.fullscreen = false
        else if (webView.canGoBack)
            webView.goBack()
        else
            webView.requestClose()
    }

    function close() {
        if (closing)
            return
        closing = true
        root.closeBrowserPage()
        duaFilter.invalidateFilter()
    }

    // An address the product wants opened; offline, a web address shows offlineCode.
    function openLink(link, offlineCode) {
        links.open(link, offlineCode)
    }

    function showError(errorCode) {
        if (errorCode === 0)
            root.handleError(qsTr("Ihre Anmerkungen und Notizen konnten nicht synchronisiert werden, da keine Internetverbindung besteht."),
                             "QML/Sync: 0")
        else
            root.handleError(qsTr("Ein unbekannter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal."),
                             "QML/W: " + errorCode)
    }

    ProductLinks {
        id: links
        duaId: page.duaId
        pageName: "BrowserPage"
        popupProperties: ({ isChild: true })
    }

    VelmoApp.DuaWebView {
        id: webView
        objectName: "productWebView"
        anchors.fill: parent
        visible: false

        baseUrl: ApplicationSettings.getDuaPath(page.duaId)
        online: true
        applicationList: DuaManager.getApplicationList(page.duaId)
        userId: page.customerNumber === undefined || page.customerNumber === null ? "" : String(page.customerNumber)
        userNumber: VelmoApp.Login.user ? String(VelmoApp.Login.user.userId) : ""
        isTeacher: VelmoApp.Login.user ? VelmoApp.Login.user.hasAttributes : false
        shareUrl: ApplicationSettings.bridgeUrl() + "/" + page.duaId + "/"
        serviceID: page.duaId
        duaId: page.duaId

        onLoginRequested: annotationLogin.login()
        onVelmoRuntimeAccessTokenRequested: {
            if (VelmoApp.Login.active)
                VelmoApp.Login.active.requestVelmoRuntimeAccessToken()
        }
        onFinished: {
            page.loading = false
            visible = true
        }
        onLinkActivated: page.openLink(link, "BP/N: 0")
        onNewWindow: page.openLink(url, "BP/N: 1")
        onFullscreen: ApplicationInfo.fullscreen = active
        onClosed: page.close()
        onError: page.showError(errorCode)
        onPrint: Printmanager.print(htmlString.toString(), page.duaId)
        onMessage: console.log("BrowserPage message", message)
    }

    BusyIndicator {
        objectName: "browserPageBusy"
        anchors.centerIn: parent
        width: 50
        height: 50
        running: page.loading
        visible: running
    }

    // The view's address follows once the page has settled in the stack.
    Timer {
        interval: 150
        running: true
        onTriggered: webView.url = page.url
    }

    VelmoApp.AnnotationLogin {
        id: annotationLogin
        active: true
        duaId: page.duaId
        status: NetworkStatus

        onDataChanged: {
            if (!version) {
                console.warn("!Annologin.version")
                corruptMessage.show()
            }
        }
        onError: function (code, message) {
            webView.loginError(code, message)
            if (code !== "401" && message !== "Missing bridge token")
                root.qmlError(code)
        }
        onSuccess: function (userSso, userId) {
            console.log("Sending Success to the web view with", userSso, userId)
            webView.loginSuccess(userSso, userId)
        }
        onCorrupt: {
            console.warn("Annologin Corrupt")
            corruptMessage.show()
        }
    }

    Connections {
        target: VelmoApp.Login.active
        ignoreUnknownSignals: true
        function onVelmoRuntimeAccessTokenReady(token, status) {
            webView.setUserAccessToken(token, status)
        }
    }

    Message {
        id: corruptMessage
        objectName: "corruptMessage"
        z: 10
        narrow: root.mobile
        text: qsTr("Velmo Lernen konnte Ihr Produkt nicht finden. ") + "\n\n" + qsTr("Bitte laden Sie es erneut herunter.")
        firstText: qsTr("Zurück")
        onDoAction: page.close()
    }
}
