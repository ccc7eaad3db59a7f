import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// The back of a card: the product's details and package sizes, and its online page.
Rectangle {
    id: back

    property Item card
    readonly property var duaData: card ? card.duaData : null
    readonly property bool reachable: card ? card.isCurrent : false
    readonly property var packages: duaData ? duaData.additionalInfos : null

    color: ApplicationSettings.bodyColor

    component BackText: Text {
        width: parent ? parent.width : 0
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 14
        wrapMode: Text.Wrap
        visible: text !== ""
    }

    DuaButton {
        objectName: "closeButton"
        activeFocusOnTab: (back.reachable && enabled && visible) || activeFocus
        Accessible.ignored: !back.reachable
        anchors { top: parent.top; right: parent.right; topMargin: 5; rightMargin: 5 }
        width: 38
        height: 38
        buttonIcon.source: ApplicationSettings.getImagePath("icon_close.svg")
        accessibleName: qsTr("Details schließen")
        onClicked: back.card.pressed_info()
    }

    Image {
        anchors { horizontalCenter: parent.horizontalCenter; bottom: details.top; bottomMargin: 8 }
        width: 15
        height: 15
        sourceSize: Qt.size(30, 30)
        source: ApplicationSettings.getImagePath("icon_back.svg")
        rotation: 270
        opacity: details.atYBeginning ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    Flickable {
        id: details
        objectName: "details"
        anchors {
            left: parent.left; right: parent.right; top: parent.top; bottom: onlineButton.top
            // Below the close button (5 + 38), so a long title does not run under it.
            topMargin: 43; leftMargin: 15; rightMargin: 15; bottomMargin: 29
        }
        clip: true
        contentWidth: width
        contentHeight: column.height
        interactive: contentHeight > height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds

        // Every gap belongs to the text above it, so a text left out takes its gap along.
        Column {
            id: column
            width: details.width

            BackText {
                objectName: "backTitle"
                text: back.duaData ? back.duaData.titel : ""
                font.pixelSize: 16
                font.bold: true
                lineHeight: 0.9
                bottomPadding: 5
            }
            BackText {
                objectName: "backSubtitle"
                text: back.duaData ? back.duaData.subtitle : ""
                bottomPadding: 10
            }
            BackText {
                text: back.duaData && back.duaData.bestandteil !== "" && back.duaData.klassenstufe !== ""
                      ? back.duaData.bestandteil + " " + back.duaData.klassenstufe : ""
                bottomPadding: 10
            }
            BackText {
                text: back.duaData ? back.duaData.description : ""
                bottomPadding: 10
            }
            BackText {
                objectName: "isbnText"
                text: back.duaData && back.duaData.productNumber !== ""
                      ? qsTr("ISBN: %1").arg(back.duaData.productNumber) : ""
                bottomPadding: 10
            }
            Column {
                width: parent.width
                visible: sizes.count > 0
                bottomPadding: 10
                Repeater {
                    id: sizes
                    model: back.packages
                    BackText {
                        objectName: "packageSize" + index
                        text: (index > 0 ? "" : sizes.count > 1 ? qsTr("Paketgrößen: ") : qsTr("Paketgröße: "))
                              + model.title + " " + back.card.formatFileSize(model.sizeUncompressed)
                    }
                }
            }
            BackText {
                text: back.duaData && back.duaData.updateAvailable
                      ? qsTr("Für dieses Produkt ist ein Update verfügbar.") : ""
                color: ApplicationSettings.orange
                font.bold: true
            }
            Item { width: 1; height: 16 }
        }
    }

    Image {
        anchors { horizontalCenter: parent.horizontalCenter; top: details.bottom; topMargin: 7 }
        width: 15
        height: 15
        sourceSize: Qt.size(30, 30)
        source: ApplicationSettings.getImagePath("icon_back.svg")
        rotation: 90
        opacity: details.atYEnd ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    CustomButton {
        id: onlineButton
        objectName: "onlineButton"
        activeFocusOnTab: (back.reachable && enabled && visible) || activeFocus
        Accessible.ignored: !back.reachable
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 6; rightMargin: 6 }
        inverted: true
        text: qsTr("online im Browser öffnen")
        onClicked: back.card.pressed_online()
    }
}
