import QtQuick 2.15
import QtQuick.Controls 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// Over a product page that shows something from outside the product (a web page it
// led to): where the user is, and the way back to the product.
Rectangle {
    id: header

    // The host (or address) of what the page shows.
    property string address: ""
    property alias backButton: backButton

    signal back()

    objectName: "outsideProductHeader"
    height: visible ? 48 : 0
    color: "#999"

    HoverableButton {
        id: backButton
        objectName: "outsideProductBack"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; margins: 4 }
        width: backRow.implicitWidth + 24
        accessibleName: qsTr("Zurück")
        onClicked: header.back()

        Row {
            id: backRow
            anchors.centerIn: parent
            spacing: 6

            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 19
                sourceSize: Qt.size(48, 38)
                // The arrow points forward; back is the other way.
                mirror: true
                source: ApplicationSettings.getImagePath("icon_back.svg")
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Zurück")
                color: "#ffffff"
                font.pixelSize: 16
                font.bold: true
            }
        }
    }

    Text {
        objectName: "outsideProductAddress"
        anchors { left: backButton.right; leftMargin: 12; right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        text: header.address
        color: "#ffffff"
        font.pixelSize: 16
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
}
