import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0

// The update notice. A forced update cannot be dismissed: its only button quits.
NoticePopup {
    id: updatePopup

    property bool force: false

    name: "updatePopup"
    title: qsTr("Update verfügbar")
    codeCaption: qsTr("Versionscode: ")
    dismissable: !force
    mainControl: quitButton
    height: contentItem.implicitHeight - 5

    CustomButton {
        id: quitButton
        objectName: "updatePopupQuit"
        visible: updatePopup.force
        width: parent.width
        height: 50
        text: qsTr("Schliessen")
        hasBorder: false
        backgroundColor: ApplicationSettings.bodyColor
        font.bold: true
        onClicked: Qt.quit()
    }
}
