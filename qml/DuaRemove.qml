import QtQuick 2.15
import QtQuick.Controls 2.15
import de.quandel.Mobile.DuaManager 1.0

// Asks before a product's installed content is deleted from this device.
DialogPopup {
    id: duaRemove

    property var duaData: null

    function removeDua() {
        var dua = duaData
        if (!dua)
            return
        // A running download would write into the folder that is being removed.
        if (dua.downloading)
            dua.abortDownload()
        dua.remove()
        close()
        DuaManager.refreshDuas()
    }

    anchors.centerIn: parent
    width: narrow ? parent.width : 400
    // In the wide layout the pop-up is just as high as the question's white box.
    height: narrow ? parent.height : question.box.height + 2 * question.border.width
    modal: false
    closePolicy: Popup.CloseOnEscape
    background: null

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }

    onOpened: question.show()
    onClosed: question.close()

    contentItem: Message {
        id: question
        objectName: "removeQuestion"
        narrow: duaRemove.narrow
        text: qsTr("Möchten Sie dieses Produkt von Ihrem Gerät löschen? Bitte synchronisieren Sie ggf. Ihre Anmerkungen und Notizen im Produkt.")
        firstText: qsTr("Jetzt löschen")
        secondText: qsTr("Zurück")
        onDoAction: duaRemove.removeDua()
    }

    // A click on the shade or "Zurück" closes the question, and the dialog with it.
    Connections {
        target: question
        function onClose() { duaRemove.close() }
    }
}
