import QtQuick 2.15

// The error pop-up: a German message and, below it, the code that tells support staff
// where and why it happened.
NoticePopup {
    id: errorPopup

    name: "errorPopup"
    title: qsTr("Achtung")
    titleColor: "#ff0000"
    codeCaption: qsTr("Fehlercode: <i>")

    function show(code, text) {
        console.log("QML Handling Error", text, code)
        errorCode = code
        errorLabel = text
        saveOpen()
    }

    function networkError(code) { show(code, qsTr("Bitte überprüfen Sie Ihre Internetverbindung!")) }
    function syncError(code) { show(code, qsTr("Ihre Anmerkungen und Notizen konnten nicht synchronisiert werden, da keine Internetverbindung besteht.")) }
    function diskSpaceError(code) { show(code, qsTr("Nicht genug Speicher!")) }
    function unknownError(code) { show(code, qsTr("Ein unbekannter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.")) }
    function qmlError(code) { unknownError(code) }
}
