import QtQuick 2.15
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.VelmoApp 1.0

// What a product page may open for its product: a web address goes to the system's
// browser, an HTML document of the product opens as a pop-up page inside the program, any
// other file of the product (after symbolic links) goes to the system as a copy. Every
// other address is refused: a product never hands out other local files. The file is the
// one the product's pages are served from, found the same way.
QtObject {
    id: links

    property string duaId: ""
    // The signed-in user of the page, and their customer number.
    property string userId: ""
    property string customerNumber: ""
    // Who asks, for the log.
    property string pageName: ""
    // The product's documents come from the program's scheme: a pop-up page gets the
    // product address of a document named by its file.
    property bool productScheme: false
    // More properties of the pop-up pages opened from here.
    property var popupProperties: ({})
    // Registers the product with the pages' file rules while the page lives.
    readonly property ProductPageHost host: ProductPageHost {
        duaId: links.duaId
        userId: links.userId
        customerNumber: links.customerNumber
    }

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

    // The file of the product that address stands for, as a file address; "" for any
    // address that is not one of the product's files.
    function ownFile(address) {
        return host.localFileAddress(duaId, address)
    }

    function isOwnFile(address) {
        return ownFile(address) !== ""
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
        var file = ownFile(address)
        if (file === "") {
            refuse(address)
            return
        }
        // The kind of the file that is opened, not of what the address says after it.
        var extension = getFileExtension(file)
        if (extension && extension.indexOf("htm") !== -1) {
            var popupUrl = address
            if (productScheme && !host.isProductAddress(duaId, address))
                popupUrl = host.productAddressOfFile(duaId, file)
            var properties = { duaId: duaId, url: popupUrl, isPopup: true }
            for (var key in popupProperties)
                properties[key] = popupProperties[key]
            root.openBrowserPage(properties)
            return
        }
        root.openFileExternally(file)
    }
}
