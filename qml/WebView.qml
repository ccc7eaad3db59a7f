import QtQuick 2.15
import de.quandel.Mobile.NetworkStatus 1.0

// Loads the web view of this platform and hands it addresses: `pending` is loaded as
// soon as the view is there.
Loader {
    id: webView

    property string pending: ""
    property string clear: "about:blank"
    property bool singlePageMode: true
    property bool busy: (item ? item.busy : false) || NetworkStatus.busy
    property bool show: item !== null && item.url.toString() !== "" && NetworkStatus.online
    readonly property string url: item ? item.url.toString() : ""
    readonly property string title: item ? item.title : ""

    signal error(var errorCode, string message)
    signal linkActivated(string link)

    function loadPending() {
        if (pending === "" || !item || status !== Loader.Ready || item.url.toString() === pending)
            return
        console.log("Loading pending url", pending)
        item.url = pending
        pending = ""
    }
    function stop() { if (item && status === Loader.Ready) item.stop() }
    function reload() { if (item && status === Loader.Ready) item.reload() }
    function clearCookies() { if (item && status === Loader.Ready) item.clearCookies() }
    function updateGeometry() { if (item && status === Loader.Ready) item.updateGeometry() }

    visible: show && !busy
    source: root.useWebview ? "qrc:/qml/MobileWebView.qml" : "qrc:/qml/DesktopWebView.qml"

    onPendingChanged: loadPending()
    onLoaded: {
        item.singlePageMode = Qt.binding(function() { return webView.singlePageMode })
        loadPending()
    }

    Connections {
        target: webView.item
        function onLinkActivated(link) { webView.linkActivated(link) }
        function onError(message, errorCode) { webView.error(errorCode, message) }
    }
}
