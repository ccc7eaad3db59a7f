import QtQuick 2.15

// The web view of the builds that use the system's own view (`useWebview`). The desktop
// build never loads it; here it only offers what the loader talks to.
Item {
    id: view

    property url url
    property string title: ""
    property bool singlePageMode: true
    readonly property bool busy: false
    readonly property bool active: parent ? parent.visible : false

    signal error(string message, var errorCode)
    signal linkActivated(string link)

    function stop() {}
    function reload() {}
    function clearCookies() {}
    function updateGeometry() {}

    anchors.fill: parent
    visible: active
}
