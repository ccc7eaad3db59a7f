import QtQuick 2.15

// Where the keyboard is: a white ring around a dark one. On any ground, light or dark,
// one of the two stands out clearly (at least 4:1); white outside, so that a control's
// own dark border does not swallow the frame.
Rectangle {
    id: frame

    // Negative: the frame lies outside its parent.
    property real inset: 0

    anchors { fill: parent; margins: inset }
    z: 1000
    color: "transparent"
    border.width: 2
    border.color: "#ffffff"
    radius: 3

    Rectangle {
        anchors { fill: parent; margins: frame.border.width }
        color: "transparent"
        border.width: 2
        border.color: "#1a1a1a"
        radius: 2
    }
}
