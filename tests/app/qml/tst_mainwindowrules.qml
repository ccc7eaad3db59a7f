import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import VelmoTest 1.0
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.DuaManager 1.0
import de.quandel.Mobile.NetworkStatus 1.0
import de.quandel.Mobile.Platform 1.0
import de.quandel.Mobile.RemoteSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The rules of the main window, with the program's real objects behind it.
Item {
    id: testRoot
    width: 1200
    height: 800

    property var main: null

    Component {
        id: pageComponent
        Item {
            property string pageName: "produkt"
            property bool handle: true
            property int requests: 0
            function backRequested(request) {
                ++requests
                request.handled = handle
            }
        }
    }

    Component {
        id: otherPage
        Item { property string pageName: "andere" }
    }

    Component {
        id: holderComponent
        Item { width: 600; height: 500 }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }

    SignalSpy {
        id: updateSpy
        target: RemoteSettings
        signalName: "updateInfoChanged"
    }

    TestCase {
        id: test
        name: "MainWindowRules"
        when: windowShown

        function find(name) {
            var item = findChild(main, name)
            verify(item, "no " + name)
            return item
        }
        function stack() { return find("stackView") }
        function drawer() { return find("navigationDrawer") }
        // The 250 ms in which a further way back is ignored: over once its timer stops.
        function backRequestDelay() {
            for (var i = 0; i < main.data.length; ++i) {
                var item = main.data[i]
                if (String(item).indexOf("QQmlTimer") === 0 && item.interval === 250)
                    return item
            }
            return null
        }
        function waitDebounce() {
            var delay = backRequestDelay()
            verify(delay)
            wait(300) // also lets closing pop-ups and the drawer settle
            tryVerify(function() { return !delay.running })
        }

        function signIn() {
            if (Login.isLoggedIn)
                return
            verify(SceneTest.storeUser("Erika Muster"))
            Login.login()
            tryCompare(Login, "isLoggedIn", true, 20000)
        }
        function signOut() {
            if (!Login.isLoggedIn)
                return
            Login.logout()
            tryCompare(Login, "isLoggedIn", false, 10000)
        }

        function initTestCase() {
            var component = Qt.createComponent("qrc:/qml/main.qml")
            compare(component.status, Component.Ready, component.errorString())
            main = component.createObject(testRoot, { width: testRoot.width, height: testRoot.height })
            verify(main)
            // The drawer and the pop-ups are made when first needed; the tests reach
            // them directly.
            main.needParts()
            // The drawer shows after the start-up delay.
            wait(600)
        }

        function cleanup() {
            NetworkStatus.change(undefined)
            if (NetworkStatus.forceOffline)
                NetworkStatus.toggleForceOffline()
            main.debugEnabled = false
            main.isWindows = Qt.platform.os === "windows"
            main.width = testRoot.width
            main.height = testRoot.height
            find("errorPopup").close()
            find("debugPopup").close()
            find("debugUI").visible = false
            find("updatePopup").close()
            find("quitMessage").close()
            find("logoutMessage").close()
            find("pleaseWaitMessage").close()
            if (drawer().opened)
                drawer().close()
            while (stack().depth > 1)
                stack().pop(null, StackView.Immediate)
            SceneTest.clearOpenedUrls()
            waitDebounce()
        }

        // A window just made has no drawer, pop-ups or developer aids yet; the first
        // thing that needs one of them makes them.
        function test_partsMadeWhenFirstNeeded_data() {
            return [
                { tag: "error report", act: function(w) { w.handleError("Fehler beim Laden", "T: 1") },
                  shown: function(w) { return w.errorPopup.visible && w.errorPopup.errorCode === "T: 1" } },
                { tag: "page's network notice", act: function(w) { w.networkError("QML/N: 1") },
                  shown: function(w) { return w.errorPopup.visible && w.errorPopup.errorCode === "QML/N: 1" } },
                { tag: "web address offline", offline: true,
                  act: function(w) { w.navigate("https://www.velmo-lernen.example/") },
                  shown: function(w) { return w.errorPopup.visible && w.errorPopup.errorCode === "QML/NAV: 0" } },
                { tag: "menu", act: function(w) { w.toggleNavigationDrawer() },
                  shown: function(w) { return w.navigationDrawer.opened } },
                { tag: "back on the shelf", act: function(w) { w.isWindows = false; w.backRequest() },
                  shown: function(w) { return w.quitMessage.isOpen } },
                { tag: "note", act: function(w) { w.showToast("Gespeichert.", false) },
                  shown: function(w) { return w.toast.text === "Gespeichert." && w.toast.visible } }
            ]
        }
        function test_partsMadeWhenFirstNeeded(data) {
            if (data.offline)
                NetworkStatus.change(false)
            var window = Qt.createComponent("qrc:/qml/main.qml").createObject(testRoot,
                                                                            { width: testRoot.width, height: testRoot.height })
            verify(window)
            var names = ["navigationDrawer", "errorPopup", "toast", "quitMessage", "duaDownload", "debugUI"]
            for (var i = 0; i < names.length; ++i) {
                compare(window[names[i]], null, names[i])
                compare(findChild(window, names[i]), null, names[i])
            }
            data.act(window)
            tryVerify(function() { return data.shown(window) }, 3000)
            for (i = 0; i < names.length; ++i)
                verify(findChild(window, names[i]), names[i])
            window.destroy()
            wait(0)
        }

        // Leaving a page, opening a static page or a web address (online) needs none of them.
        function test_partsNotMadeForPlainSteps() {
            NetworkStatus.change(true)
            var opened = SceneTest.openedUrls.length
            var window = Qt.createComponent("qrc:/qml/main.qml").createObject(testRoot,
                                                                            { width: testRoot.width, height: testRoot.height })
            verify(window)
            var stackView = findChild(window, "stackView")
            window.openStaticPage("help")
            tryCompare(stackView, "busy", false)
            compare(stackView.depth, 2)
            window.openStaticPage("impressum")
            tryCompare(stackView, "busy", false)
            window.backRequest()
            tryCompare(stackView, "depth", 1)
            window.navigate("https://www.velmo-lernen.example/")
            compare(SceneTest.openedUrls.length, opened + 1)
            compare(window.navigationDrawer, null)
            compare(findChild(window, "errorPopup"), null)
            compare(findChild(window, "quitMessage"), null)
            window.destroy()
            wait(0)
        }

        function test_formatFileSize_data() {
            return [
                // German grouping: a dot between thousands.
                { tag: "bytes", size: 1023, text: "1.023 B" },
                { tag: "exactly 1024 stays", size: 1024, text: "1.024 B" },
                { tag: "just above 1024", size: 1025, text: "1 KB" },
                { tag: "1 MiB in KB", size: 1048576, text: "1.024 KB" },
                { tag: "rounded MB", size: 1536000, text: "1 MB" },
                { tag: "no unit above MB", size: 5000000000, text: "4.768 MB" },
                { tag: "nothing", size: 0, text: "0 B" }
            ]
        }
        function test_formatFileSize(data) {
            compare(main.formatFileSize(data.size), data.text)
        }

        function test_backDebounced() {
            main.toggleNavigationDrawer()
            verify(drawer().opened)
            main.backRequest()
            verify(!drawer().opened)
            main.toggleNavigationDrawer()
            // Within 250 ms of the last one: ignored.
            main.backRequest()
            verify(drawer().opened)
            waitDebounce()
            main.backRequest()
            verify(!drawer().opened)
        }

        function test_backClosesDrawerBeforePage() {
            main.openStaticPage("help")
            tryCompare(stack(), "busy", false)
            compare(stack().depth, 2)
            main.toggleNavigationDrawer()
            main.backRequest()
            verify(!drawer().opened)
            compare(stack().depth, 2)
            waitDebounce()
            main.backRequest()
            tryCompare(stack(), "depth", 1)
        }

        function test_backAsksThePage() {
            var page = stack().push(pageComponent, {}, StackView.Immediate)
            main.backRequest()
            compare(page.requests, 1)
            compare(stack().depth, 2)
            page.handle = false
            waitDebounce()
            main.backRequest()
            compare(page.requests, 2)
            tryCompare(stack(), "depth", 1)
        }

        function test_backOnTheShelf_data() {
            return [
                { tag: "signed out", signedIn: false, windows: true, page: "duapage", message: "quitMessage" },
                { tag: "windows shelf", signedIn: true, windows: true, page: "duapage", message: "logoutMessage" },
                { tag: "windows other page", signedIn: true, windows: true, page: "andere", message: "" },
                { tag: "other systems", signedIn: true, windows: false, page: "duapage", message: "quitMessage" }
            ]
        }
        function test_backOnTheShelf(data) {
            if (data.signedIn)
                signIn()
            else
                signOut()
            main.isWindows = data.windows
            if (data.page !== "duapage")
                stack().replace(otherPage, {}, StackView.Immediate)
            compare(stack().currentItem.pageName, data.page)
            compare(stack().depth, 1)
            main.backRequest()
            var messages = ["quitMessage", "logoutMessage"]
            for (var i = 0; i < messages.length; ++i)
                compare(find(messages[i]).isOpen, messages[i] === data.message, messages[i])
            if (data.page !== "duapage")
                stack().replace(main.duaPage, {}, StackView.Immediate)
        }

        function test_updateNotice_data() {
            var build = Number(Platform.buildNumber)
            return [
                { tag: "same version", settings: { infoUpdate: true, version: build }, shown: false },
                { tag: "older version", settings: { forceUpdate: true, version: build - 1 }, shown: false },
                { tag: "newer without notice", settings: { version: build + 1 }, shown: false },
                { tag: "newer, information", settings: { infoUpdate: true, version: build + 1 }, shown: true, force: false },
                { tag: "newer, forced", settings: { forceUpdate: true, version: build + 2 }, shown: true, force: true },
                { tag: "developer build", debug: true, settings: { forceUpdate: true, version: build + 3 }, shown: false }
            ]
        }
        function test_updateNotice(data) {
            var popup = find("updatePopup")
            main.debugEnabled = !!data.debug
            var settings = data.settings
            settings.updateTitle = "Neue Version: " + data.tag
            settings.updateText = "Bitte laden Sie die neue Version <b>herunter</b>."
            SceneTest.setRemoteSettings(settings)
            updateSpy.clear()
            verify(RemoteSettings.reload())
            updateSpy.wait(10000)
            if (!data.shown) {
                wait(100)
                verify(!popup.visible)
                return
            }
            tryCompare(popup, "opened", true)
            compare(popup.title, "Neue Version: " + data.tag)
            compare(popup.errorLabel, settings.updateText)
            compare(popup.errorCode, "APP/U: " + Number(Platform.buildNumber))
            compare(popup.force, data.force)
            compare(find("updatePopupClose").visible, !data.force)
            compare(find("updatePopupQuit").visible, data.force)
            // Escape and a press beside it close only the notice that is not forced.
            keyClick(Qt.Key_Escape)
            if (!data.force) {
                tryCompare(popup, "visible", false)
                return
            }
            mouseClick(testRoot, 5, 5)
            wait(300)
            verify(popup.opened)
        }

        function test_saveOpenWaitsForTheWindow_data() {
            return [ { tag: "ErrorBox" }, { tag: "UpdatePopup" } ]
        }
        function test_saveOpenWaitsForTheWindow(data) {
            var holder = holderComponent.createObject(null)
            var popup = Qt.createComponent("qrc:/qml/" + data.tag + ".qml").createObject(holder)
            verify(popup)
            popup.errorLabel = "Test"
            popup.saveOpen()
            verify(popup.pending)
            verify(!popup.visible)
            holder.parent = testRoot
            tryCompare(popup, "visible", true)
            verify(!popup.pending)
            popup.close()
            holder.destroy()
        }

        function test_widthChangeClosesDrawerAtOnce() {
            main.toggleNavigationDrawer()
            tryCompare(drawer(), "openedAmount", 1)
            verify(drawer().visible)
            main.width = 900
            // No slide: closed and out of sight in the same instant.
            verify(!drawer().opened)
            compare(drawer().x, 900)
            compare(drawer().openedAmount, 0)
            verify(!drawer().visible)
        }

        function test_focusedDrawerEntryScrollsIntoSight() {
            // Too low for all entries: the drawer scrolls.
            main.height = 300
            main.toggleNavigationDrawer()
            tryCompare(drawer(), "openedAmount", 1)
            var last = find("drawerTermsOfUse")
            var help = find("drawerHelp")
            var flickable = last.parent.parent.parent
            verify(flickable.interactive)
            compare(flickable.contentY, 0)
            // Below the view: it scrolls up until the entry's bottom edge shows.
            last.forceActiveFocus(Qt.TabFocusReason)
            verify(last.activeFocus)
            compare(flickable.contentY, last.mapToItem(flickable.contentItem, 0, 0).y + last.height - flickable.height)
            // Above the view: it scrolls back until the entry's top edge shows.
            help.forceActiveFocus(Qt.TabFocusReason)
            compare(flickable.contentY, help.mapToItem(flickable.contentItem, 0, 0).y)
            verify(flickable.contentY > 0)
        }

        function test_helpFromHelpReplacesThePage() {
            main.openStaticPage("help")
            tryCompare(stack(), "busy", false)
            var first = stack().currentItem
            compare(stack().depth, 2)
            main.toggleNavigationDrawer()
            tryCompare(drawer(), "openedAmount", 1)
            mouseClick(find("drawerHelp"))
            tryCompare(stack(), "busy", false)
            compare(stack().depth, 2)
            verify(stack().currentItem !== first)
            compare(stack().currentItem.fileName, "help")
            verify(!drawer().opened)
        }

        function test_navigate() {
            // Nothing to open: only a warning.
            ignoreWarning("Invalid URL")
            main.navigate("")
            compare(SceneTest.openedUrls.length, 0)
            verify(!find("errorPopup").visible)

            // A web address while offline.
            NetworkStatus.change(false)
            main.navigate("https://www.velmo-lernen.example/")
            var popup = find("errorPopup")
            tryCompare(popup, "visible", true)
            compare(popup.errorCode, "QML/NAV: 0")
            compare(popup.errorLabel, "Bitte überprüfen Sie Ihre Internetverbindung!")
            compare(SceneTest.openedUrls.length, 0)
            popup.close()

            // Online it goes to the system, and the drawer closes.
            NetworkStatus.change(true)
            main.toggleNavigationDrawer()
            main.navigate("https://www.velmo-lernen.example/")
            compare(SceneTest.openedUrls, ["https://www.velmo-lernen.example/"])
            verify(!drawer().opened)

            // A local document goes as a copy the system may open, offline too.
            NetworkStatus.change(false)
            var original = "file://" + ApplicationSettings.assetsPath + "/help.html"
            main.navigate(original)
            compare(SceneTest.openedUrls.length, 2)
            var copy = SceneTest.openedUrls[1]
            verify(copy.indexOf("file:///") === 0, copy)
            verify(copy !== original && copy.indexOf("/external/") > 0, copy)
        }

        function debugButton(caption) {
            var grid = find("debugGrid")
            for (var i = 0; i < grid.children.length; ++i) {
                if (grid.children[i].mytext === caption)
                    return grid.children[i]
            }
            fail("no developer button " + caption)
        }
        // Scrolls the developer panel to the button and clicks it.
        function pressDebug(caption) {
            var button = debugButton(caption)
            var flickable = find("debugGrid").parent.parent
            flickable.contentY = Math.max(0, Math.min(button.y, flickable.contentHeight - flickable.height))
            wait(50)
            mouseClick(button)
            return button
        }

        function test_developerAids() {
            var button = find("debugButton")
            var panel = find("debugUI")
            verify(!button.visible)
            verify(!find("drawerDebug").visible)
            main.debugEnabled = true
            verify(button.visible)
            mouseClick(button)
            verify(panel.visible)

            pressDebug("Offline")
            verify(!NetworkStatus.online)
            pressDebug("Online")
            verify(NetworkStatus.online)
            pressDebug("Toast")
            var toast = find("toast")
            tryCompare(toast, "opacity", 1)
            compare(toast.text, "This is a Test Message with lots of text to have a new line and even more because it should be super long")
            var forceOffline = pressDebug("ForceOffline\nfalse")
            verify(NetworkStatus.forceOffline)
            compare(forceOffline.mytext, "ForceOffline\ntrue")
            var loginSuccess = signalSpy.createObject(test, { target: main, signalName: "simulateLoginSuccess" })
            pressDebug("LoginSuccess")
            compare(loginSuccess.count, 1)
            mouseClick(button)
            verify(!panel.visible)

            // The drawer's "Debug" entry shows the build data and the program's folders.
            main.toggleNavigationDrawer()
            tryCompare(drawer(), "openedAmount", 1)
            mouseClick(find("drawerDebug"))
            var page = find("debugPopup")
            tryCompare(page, "opened", true)
            verify(!drawer().opened)
            compare(page.paths, DuaManager.d_logPaths())
            verify(page.paths.length > 0)
            mouseClick(find("debugPageClose"))
            tryCompare(page, "visible", false)
        }

        function test_offlineRefreshCodes() {
            signIn()
            NetworkStatus.change(true)
            main.toggleNavigationDrawer()
            tryCompare(drawer(), "openedAmount", 1)
            verify(find("drawerRefresh").enabled)
            // The forced check fails: the drawer's entry reports QML/N: 100...
            NetworkStatus.toggleForceOffline()
            mouseClick(find("drawerRefresh"))
            var popup = find("errorPopup")
            tryCompare(popup, "visible", true)
            compare(popup.errorCode, "QML/N: 100")
            popup.close()
            tryCompare(popup, "visible", false)
            main.toggleNavigationDrawer()
            tryCompare(drawer(), "openedAmount", 0)
            // ...and the toolbar's refresh button QML/P: 5.
            mouseClick(find("toolbarRefresh"))
            tryCompare(popup, "visible", true)
            compare(popup.errorCode, "QML/P: 5")
        }
    }
}
