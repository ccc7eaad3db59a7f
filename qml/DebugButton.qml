import QtQuick 2.15

// A square developer button with a red caption.
HoverableButton {
    id: debugButton

    property alias mytext: caption.text

    width: 75
    height: 75
    color: "lightgrey"
    accessibleName: caption.text.replace(/\n/g, " ")

    Text {
        id: caption
        anchors.centerIn: parent
        text: " "
        color: "red"
        font.pixelSize: 20
        horizontalAlignment: Text.AlignHCenter
    }
}
