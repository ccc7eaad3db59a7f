import QtQuick 2.15

// Four thin shadow strips along the edges of its parent, darkest at the edge: top 4 px,
// bottom 2, right 2, left 3. Inside the edges on a card, outside them round a box that
// floats over the page.
Item {
    id: frame

    property bool outside: false
    // Top and left strips, bottom and right strips.
    property color upperShade: "#15000000"
    property color lowerShade: "#10000000"

    anchors.fill: parent

    component Strip: Rectangle {
        property bool horizontal: false
        property color edge
        // Whether the edge of the parent is at the strip's start (top or left).
        property bool edgeFirst: true
        gradient: Gradient {
            orientation: horizontal ? Gradient.Horizontal : Gradient.Vertical
            GradientStop { position: 0; color: edgeFirst ? edge : "transparent" }
            GradientStop { position: 1; color: edgeFirst ? "transparent" : edge }
        }
    }

    Strip {
        anchors { left: parent.left; right: parent.right }
        y: frame.outside ? -height : 0
        height: 4
        edge: frame.upperShade
        edgeFirst: !frame.outside
    }
    Strip {
        anchors { left: parent.left; right: parent.right }
        y: frame.outside ? frame.height : frame.height - height
        height: 2
        edge: frame.lowerShade
        edgeFirst: frame.outside
    }
    Strip {
        anchors { top: parent.top; bottom: parent.bottom }
        x: frame.outside ? frame.width : frame.width - width
        width: 2
        horizontal: true
        edge: frame.lowerShade
        edgeFirst: frame.outside
    }
    Strip {
        anchors { top: parent.top; bottom: parent.bottom }
        x: frame.outside ? -width : 0
        width: 3
        horizontal: true
        edge: frame.upperShade
        edgeFirst: !frame.outside
    }
}
