// Stands in for the product page in the runtime tests: the same injection and a channel
// object whose functions only record their calls.
import QtQuick 2.15
import QtWebEngine 1.10
import QtWebChannel 1.0
import de.quandel.Mobile.VelmoApp 1.0

Item {
    id: harness
    width: 800; height: 600
    property var calls: []
    property var consoleLines: []
    property var lastResult
    signal answered()
    signal loaded()
    property alias host: qWebChannel

    function record(call) { calls.push(call) }
    function evaluate(script) {
        webView.runJavaScript(script, function (result) { harness.lastResult = result; harness.answered() })
    }
    function open(url, archives, customerNumber, isTeacher, userNumber) {
        injected.sourceCode = pageHost.userScript(archives, customerNumber, isTeacher, userNumber,
                                                  "https://bridge.test/100/", "100")
        webView.userScripts = [injected]
        calls = []
        consoleLines = []
        webView.url = url
    }

    // The product's documents come from the program's scheme of this profile.
    ProductPageHost { id: pageHost; duaId: "100"; userId: "U1" }
    QtObject {
        id: qWebChannel
        WebChannel.id: "qWebChannel"
        property string myProperty: "world"
        signal loginSuccess(string userSso, string userId)
        signal loginError(int code, string message)
        function requestBack() { harness.record("requestBack") }
        function requestExit() { harness.record("requestExit") }
        function requestLogin() { harness.record("requestLogin") }
        function requestOpenUrl(url) { harness.record("requestOpenUrl " + url) }
        function requestVelmoRuntimeAccessToken() { harness.record("requestVelmoRuntimeAccessToken") }
        function print1(string) { harness.record("print1 " + string) }
    }
    WebChannel { id: channel; registeredObjects: [qWebChannel] }
    WebEngineScript {
        id: injected
        injectionPoint: WebEngineScript.DocumentCreation
        worldId: WebEngineScript.MainWorld
        runOnSubframes: true
    }
    WebEngineView {
        id: webView
        anchors.fill: parent
        profile: pageHost.profile
        webChannel: channel
        onJavaScriptConsoleMessage: harness.consoleLines.push(message)
        onLoadingChanged: if (loadRequest.status === WebEngineView.LoadSucceededStatus) harness.loaded()
    }
}
