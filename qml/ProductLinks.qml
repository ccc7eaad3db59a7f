import QtQuick 2.15
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.VelmoApp 1.0

// What a product page may open for its product: a web address goes to the system's
// browser, an HTML file of the product opens as a pop-up page inside the program, any
// other file of the product (after symbolic links) goes to the system as a copy. Every
// other address is refused: a product never hands out other local files.
QtObject {
    id: links

    property string duaId: ""
    // Who asks, for the log.
    property string pageName: ""
    // More properties of the pop-up pages opened from here.
    property var popupProperties: ({})
    // Registers the product with the pages' file rules while the page lives.
    readonly property ProductPageHost host: ProductPageHost { duaId: links.duaId }

    function text(url) {
        return url === undefined || url === null ? "" : url.toString()
    }

    function getFileExtension(urlPath) {
        var match = /.+\.(.+)$/.exec(urlPath)
        return match ? match[1] : null
    }

    function parseURL(urlPath) {
        if (!urlPath)
            return false
        return urlPath.split("://")[0]
    }

    function isWebAddress(address) {
        return address.indexOf("http") === 0 || address.indexOf("www") === 0
    }

    function isOwnFile(address) {
        return parseURL(address) === "file" && host.isProductFile(duaId, address)
    }

    function openWebAddress(address) {
        // Without a scheme the system would not know what to open it with.
        root.navigate(address.indexOf("www") === 0 ? "http://" + address : address)
    }

    function refuse(address) {
        console.warn(pageName, "refused to open", address)
    }

    // A window or file the product asked for. offlineCode: the error code to show for a
    // web address while offline (empty: the browser's own check decides).
    function open(url, offlineCode) {
        var address = text(url)
        if (address === "")
            return
        if (isWebAddress(address)) {
            if (offlineCode && !NetworkStatus.online)
                root.networkError(offlineCode)
            else
                openWebAddress(address)
            return
        }
        if (!isOwnFile(address)) {
            refuse(address)
            return
        }
        var extension = getFileExtension(address)
        if (extension && extension.indexOf("htm") !== -1) {
            var properties = { duaId: duaId, url: address, isPopup: true }
            for (var key in popupProperties)
                properties[key] = popupProperties[key]
            root.openBrowserPage(properties)
            return
        }
        root.openFileExternally(address)
    }
}
