import QtQuick 2.15

// The update notice. A forced update cannot be dismissed: its only button quits.
NoticePopup {
    id: updatePopup

    property bool force: false

    name: "updatePopup"
    title: qsTr("Update verfügbar")
    codeCaption: qsTr("Versionscode: <i>")
    dismissable: !force
    openFocus: force ? quitButton : null
    height: contentItem.implicitHeight - 5

    BarButton {
        id: quitButton
        objectName: "updatePopupQuit"
        visible: updatePopup.force
        width: parent.width
        height: 50
        text: qsTr("Schliessen")
        onClicked: Qt.quit()
    }
}
