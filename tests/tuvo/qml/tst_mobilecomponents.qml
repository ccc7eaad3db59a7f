import QtQuick 2.15
import QtTest 1.15
import de.quandel.Mobile 1.3
import de.quandel.Mobile 1.3 as Mobile
import de.quandel.Mobile.ApplicationInfo 1.0
import de.quandel.Mobile.Platform 1.0
import de.quandel.Mobile.Accessibility 1.0
import de.quandel.Mobile.PlatformTools 1.0 as PlatformTools

Item {
    id: root
    width: 400
    height: 600

    Component {
        id: stackComponent
        StackView {
            anchors.fill: parent
        }
    }

    Component {
        id: pageComponent
        SimplePage {
            Label { text: "Seite" }
        }
    }

    TestCase {
        name: "MobileComponents"

        function create(minor, name) {
            return Qt.createQmlObject("import de.quandel.Mobile 1." + minor + "\n" + name + " {}", root,
                                      "dynamic-" + name)
        }

        // A document importing 1.3 gets StackView, although it is registered at 1.0 again afterwards.
        function test_stackViewAt13() {
            var stack = createTemporaryObject(stackComponent, root)
            verify(stack)
            stack.push(pageComponent)
            compare(stack.depth, 1)
            compare(stack.topItem, stack.currentItem)
        }

        function test_components_data() {
            return [
                { tag: "BusyIndicator", minor: 0 }, { tag: "Label", minor: 1 },
                { tag: "NumberAnimation", minor: 0 }, { tag: "OpacityAnimator", minor: 6 },
                { tag: "ScaleAnimator", minor: 6 }, { tag: "XAnimator", minor: 6 },
                { tag: "YAnimator", minor: 6 }, { tag: "ScrollView", minor: 0 },
                { tag: "ActionBar", minor: 0 }, { tag: "MaterialArea", minor: 0 },
                { tag: "Image", minor: 2 }, { tag: "SmartImage", minor: 2 },
                { tag: "AbstractPage", minor: 3 }, { tag: "SimplePage", minor: 3 },
                { tag: "SmartPage", minor: 3 }, { tag: "StackView", minor: 3 },
                { tag: "VideoPlayer", minor: 4 }, { tag: "SwipeView", minor: 7 },
                { tag: "StackView", minor: 0 }, { tag: "Button", minor: 0 },
                { tag: "RoundButton", minor: 0 }, { tag: "SimpleButton", minor: 0 },
                { tag: "TextField", minor: 0 }, { tag: "PopupArrowRect", minor: 0 },
                { tag: "MessageBox", minor: 0 }, { tag: "DatePicker", minor: 4 },
                { tag: "StatusBarListener", minor: 1 }, { tag: "OrientationListener", minor: 1 },
                { tag: "NetworkStatus", minor: 2 }, { tag: "UrlReceiver", minor: 3 },
                { tag: "VersionChecker", minor: 5 }, { tag: "MouseEventListener", minor: 5 },
                { tag: "LocalNotifications", minor: 6 }, { tag: "AndroidPermission", minor: 7 }
            ]
        }

        function test_components(data) {
            var object = create(data.minor, data.tag)
            verify(object, data.tag)
            object.destroy()
        }

        // Types only exist from their own minor version on.
        function test_versionGate_data() {
            return [
                { tag: "SmartPage", minor: 2 }, { tag: "SwipeView", minor: 6 },
                { tag: "DatePicker", minor: 3 }, { tag: "AndroidPermission", minor: 6 }
            ]
        }

        function test_versionGate(data) {
            var failed = false
            try {
                create(data.minor, data.tag)
            } catch (e) {
                failed = true
            }
            verify(failed, data.tag + " must not exist at 1." + data.minor)
        }

        function test_singletons() {
            compare(Platform.deviceModel, "Surface")
            compare(Platform.appVersion, projectVersion)
            compare(Utils.formatDuration(65000), "1:05")
            compare(Utils.fixHtmlEntities("M&auml;rz"), "M\u00e4rz")
            compare(Units.dp(0), 0)
            verify(Utils.isArray([]))
            verify(!Utils.isArray({}))
            verify(Utils.isColor("steelblue"))
            verify(Utils.isEmptyObject({}))
            compare(Utils.convertToUtf8("Größe"), "Groessse")
            compare(Utils.convertToUtf8({ "schön": "Tür" }), { "schoen": "Tuer" })
            compare(Utils.urlQueryToObject("a=1&b=2").b, "2")
            compare(Utils.objectValues({ b: 2, a: 1 }), [1, 2])
            verify(ApplicationInfo.isIos)
            verify(!ApplicationInfo.isMobile)
            verify(!Accessibility.screenReaderActive)
            // Qualified: QtQuick has an attached type of the same name.
            compare(Mobile.ViewTransition.Slide, 1)
            compare(Mobile.ViewTransition.Overlay, 3)
            compare(PlatformTools.Keyboard.pixelHeight, 0)
        }

        function test_platformTools() {
            var safeArea = Qt.createQmlObject(
                "import de.quandel.Mobile.PlatformTools 1.0\nSafeArea {}", root, "safeArea")
            compare(safeArea.top, 0)
            compare(safeArea.bottom, 0)
            safeArea.destroy()

            PlatformTools.StatusBar.visible = true
            PlatformTools.StatusBar.theme = PlatformTools.StatusBar.Dark
            verify(PlatformTools.StatusBar.visible)
            compare(PlatformTools.StatusBar.theme, PlatformTools.StatusBar.Dark)

            var reloads = 0
            var onReloaded = function() { reloads++ }
            PlatformTools.SystemProxy.reloaded.connect(onReloaded)
            PlatformTools.SystemProxy.autoreload = true
            tryCompare(PlatformTools.SystemProxy, "busy", false)
            tryVerify(function() { return reloads === 1 })
            PlatformTools.SystemProxy.reloaded.disconnect(onReloaded)
        }
    }
}
