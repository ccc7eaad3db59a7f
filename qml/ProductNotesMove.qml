import QtQuick 2.15
import QtWebEngine 1.10
import de.quandel.Mobile.VelmoApp 1.0

// Moves a user's notes out of the storage that all products shared in older versions (the
// file origin) into the user's own storage of each product (the product's origin). An
// empty document of an origin is enough to reach its storage. An entry the product's
// storage has already is newer and stays; every entry that arrived leaves the old storage,
// so a second run moves nothing twice. Entries of other users and of no product stay.
Item {
    id: move

    property ProductPageHost host
    signal finished()

    // One element per product: {duaId, address, entries: [[key, value], ...]}.
    property var plan: []
    property int next: 0
    property var moved: []

    readonly property string emptyDocument: "<!DOCTYPE html><title></title>"

    function end(remaining) {
        guard.stop()
        host.notesMoved(remaining)
        finished()
    }

    // The notes stay where they are; the product opens all the same.
    function giveUp(why) {
        console.warn("ProductNotesMove gave up:", why)
        end(-1)
    }

    function read() {
        oldStorage.runJavaScript(
            "JSON.stringify(Object.keys(localStorage).map(function (k) { return [k, localStorage.getItem(k)]; }))",
            function (entries) {
                plan = host.notesToMove(entries || "[]")
                next = 0
                moveNext()
            })
    }

    function moveNext() {
        if (next >= plan.length) {
            removeMoved()
            return
        }
        newStorage.loadHtml(emptyDocument, plan[next].address)
    }

    function write() {
        var script = "(function (entries) {\n"
            + "    var moved = [];\n"
            + "    entries.forEach(function (entry) {\n"
            + "        try {\n"
            + "            if (localStorage.getItem(entry[0]) === null)\n"
            + "                localStorage.setItem(entry[0], entry[1]);\n"
            + "            if (localStorage.getItem(entry[0]) !== null)\n"
            + "                moved.push(entry[0]);\n"
            + "        } catch (e) {\n"
            + "        }\n"
            + "    });\n"
            + "    return JSON.stringify(moved);\n"
            + "})(" + JSON.stringify(plan[next].entries) + ")"
        newStorage.runJavaScript(script, function (result) {
            var keys = []
            try {
                keys = JSON.parse(result)
            } catch (e) {
            }
            moved = moved.concat(keys)
            ++next
            moveNext()
        })
    }

    function removeMoved() {
        oldStorage.runJavaScript("(function (keys) {\n"
                                 + "    keys.forEach(function (k) { localStorage.removeItem(k); });\n"
                                 + "    return localStorage.length;\n"
                                 + "})(" + JSON.stringify(moved) + ")",
                                 function (remaining) {
                                     console.log("ProductNotesMove moved", moved.length, "entries; the old storage keeps", remaining)
                                     end(typeof remaining === "number" ? remaining : -1)
                                 })
    }

    Timer {
        id: guard
        interval: 20000
        running: true
        onTriggered: move.giveUp("no answer from the web engine")
    }

    WebEngineView {
        id: oldStorage
        width: 1
        height: 1
        profile: move.host.legacyProfile
        onLoadingChanged: function (request) {
            if (request.status === WebEngineView.LoadSucceededStatus)
                move.read()
            else if (request.status === WebEngineView.LoadFailedStatus)
                move.giveUp("the old storage did not open")
        }
    }

    WebEngineView {
        id: newStorage
        width: 1
        height: 1
        profile: move.host.profile
        onLoadingChanged: function (request) {
            if (request.status === WebEngineView.LoadSucceededStatus) {
                move.write()
            } else if (request.status === WebEngineView.LoadFailedStatus) {
                console.warn("ProductNotesMove could not open the storage of", move.plan[move.next].duaId)
                ++move.next
                move.moveNext()
            }
        }
    }

    Component.onCompleted: oldStorage.loadHtml(emptyDocument, host.legacyAddress)
}
