import QtQuick 2.15

// A short note at the top of the page area that fades out by itself.
Rectangle {
    id: toast

    property string text: ""
    property int duration: 10000
    // Something went wrong: drawn in red instead of green.
    property bool alert: false
    readonly property color tone: alert ? "#c62828" : "green"

    function show(text, alert) {
        toast.text = text
        toast.alert = alert === true
        opacity = 1
        closeTimer.restart()
    }

    width: parent ? parent.width : 0
    height: content.height
    radius: 15
    color: "#ffffff"
    border.width: 2
    border.color: tone
    opacity: 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 250 } }

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Timer {
        id: closeTimer
        interval: toast.duration
        onTriggered: toast.opacity = 0
    }

    Column {
        id: content
        width: parent.width
        spacing: 10
        Item { width: 1; height: 1 }
        Text {
            objectName: "toastText"
            x: 15
            width: parent.width - 30
            text: toast.text
            color: toast.tone
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            lineHeight: 1.1
        }
        Item { width: 1; height: 1 }
    }
}
