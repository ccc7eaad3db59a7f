import QtQuick 2.15
import de.quandel.Mobile.SimpleView 1.0 as SimpleView

// The web view of the builds that use the system's own view (`useWebview`): the system
// draws the page over this item, which follows its place in the window. The desktop
// build never loads it.
SimpleView.WebView {
    id: view

    readonly property bool active: parent ? parent.visible : false

    anchors.fill: parent
    visible: active
}
