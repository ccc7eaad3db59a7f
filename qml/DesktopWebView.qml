import QtQuick 2.15
import QtWebEngine 1.10
import de.quandel.Mobile.ApplicationSettings 1.0

// The browser-engine view of the desktop build: nothing of what it loads is kept on
// disk, links and new windows go to its owner, and a failed load shows a German error
// page with the engine's text.
WebEngineView {
    id: view

    readonly property bool busy: (loadProgress > 0 && loadProgress < 100) || loading
    readonly property bool active: parent ? parent.visible : false
    // In single-page mode the view stays on its page and hands every link to its owner.
    property bool singlePageMode: true
    property string errorHtml: "<!DOCTYPE html>
<html lang=\"de\"><head><meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<meta name=\"robots\" content=\"noindex, nofollow\">
<title>Velmo Lernen – Fehler</title>
<style>
body { margin: 0; background: #f0f0f0; font-family: HarboHint, Carlito, sans-serif; color: #333333; }
.card { max-width: 520px; margin: 60px auto; background: #ffffff; padding: 32px 40px; text-align: center;
        border-top: 4px solid #096088; box-shadow: 0 2px 6px rgba(0,0,0,0.15); }
h1 { font-size: 22px; color: #096088; margin: 24px 0 12px; }
.instruction { font-size: 16px; line-height: 1.4; word-wrap: break-word; }
</style></head>
<body><div class=\"card\">
<svg xmlns=\"http://www.w3.org/2000/svg\" height=\"52\" viewBox=\"0 0 104 52\" role=\"img\" aria-label=\"Velmo Lernen\">
<rect width=\"104\" height=\"52\" rx=\"6\" fill=\"#096088\"/>
<path d=\"M14 12 L28 40 L42 12\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"6\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>
<path d=\"M54 12 V40 H72\" fill=\"none\" stroke=\"#ff6600\" stroke-width=\"6\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>
<circle cx=\"88\" cy=\"36\" r=\"5\" fill=\"#ffffff\"/>
</svg>
<h1>Es ist ein Fehler aufgetreten.</h1>
<div id=\"kc-error-message\"><p class=\"instruction\">%1</p></div>
</div></body></html>"

    signal error(string message, var errorCode)
    signal linkActivated(string link)

    function clearCookies() { ApplicationSettings.clearCookies(profile) }
    function updateGeometry() {}

    function escapeHtml(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                           .replace(/"/g, "&quot;")
    }

    anchors.fill: parent
    visible: active

    profile: WebEngineProfile {
        offTheRecord: true
        httpCacheType: WebEngineProfile.NoCache
        persistentCookiesPolicy: WebEngineProfile.NoPersistentCookies
    }
    settings.webGLEnabled: true
    settings.javascriptEnabled: true
    settings.autoLoadIconsForPage: true
    settings.accelerated2dCanvasEnabled: true

    onNavigationRequested: {
        if (request.navigationType !== WebEngineNavigationRequest.LinkClickedNavigation)
            return
        if (singlePageMode)
            request.action = WebEngineNavigationRequest.IgnoreRequest
        view.linkActivated(request.url.toString())
    }

    onNewViewRequested: {
        if (request.userInitiated)
            view.linkActivated(request.requestedUrl.toString())
    }

    onContextMenuRequested: request.accepted = true

    onLoadingChanged: {
        if (loadRequest.status !== WebEngineView.LoadFailedStatus)
            return
        // A load replaced by the next one (net::ERR_ABORTED) is no failure.
        if (loadRequest.errorCode === -3)
            return
        console.warn("DesktopWebView loading request failed:", loadRequest.errorCode,
                     loadRequest.errorDomain, loadRequest.errorString)
        // HTTP errors come without a text of the engine.
        var message = loadRequest.errorString !== "" ? loadRequest.errorString
                                                     : qsTr("Fehler %1").arg(loadRequest.errorCode)
        view.error(message, loadRequest.errorCode)
        loadHtml(errorHtml.arg(escapeHtml(message)), loadRequest.url)
    }
}
