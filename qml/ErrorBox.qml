import QtQuick 2.15

// The error pop-up: a German message and, below it, the code that tells support staff
// where and why it happened.
NoticePopup {
    id: errorPopup

    name: "errorPopup"
    title: qsTr("Achtung")
    titleColor: "#ff0000"
    codeCaption: qsTr("Fehlercode: ")

    function show(code, text) {
        errorCode = code
        errorLabel = text
        saveOpen()
    }

    function networkError(code) { show(code, qsTr("Bitte überprüfen Sie Ihre Internetverbindung!")) }
    function credentialError(code) { show(code, qsTr("Die eingegebenen Anmeldedaten waren nicht korrekt. Bitte überprüfen Sie Ihre Eingaben. Nutzen Sie bitte Ihre E-Mail-Adresse und das Passwort zum Anmelden.")) }
    function serverError(code) { show(code, qsTr("Aufgrund von Wartungsarbeiten ist derzeit keine Kommunikation mit unseren Servern möglich. Bitte versuchen Sie es zu einem späteren Zeitpunkt noch einmal.")) }
    function tokenError(code) { show(code, qsTr("Eine Aktualisierung Ihrer Produkte erfordert ein erneutes Einloggen.")) }
    function refreshError(code) { show(code, qsTr("Eine Aktualisierung Ihrer Produkte erfordert ein erneutes Einloggen.")) }
    function autoLoginTimeoutError(code) { show(code, qsTr("Ihr letzter Login liegt mehr als 30 Tage zurück. Bitte melden Sie sich erneut an.")) }
    function downloadError(code) { show(code, qsTr("Ihr Download steht momentan nicht zur Verfügung. Bitte versuchen Sie es später erneut, oder kontaktieren Sie den Kundenservice.")) }
    function publickeyError(code) { show(code, qsTr("Ein unerwarteter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.")) }
    function publickeyNetworkError(code) { show(code, qsTr("Ein unerwarteter Netzwerkfehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.")) }
    function loginNetworkError(code) { show(code, qsTr("Ein unerwarteter Netzwerkfehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.")) }
    function syncError(code) { show(code, qsTr("Ihre Anmerkungen und Notizen konnten nicht synchronisiert werden, da keine Internetverbindung besteht.")) }
    function diskSpaceError(code) { show(code, qsTr("Nicht genug Speicher!")) }
    function unknownError(code) { show(code, qsTr("Ein unbekannter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.")) }
    function qmlError(code) { unknownError(code) }
    function remoteMessage(msg) { show("RM: 1", msg) }
}
