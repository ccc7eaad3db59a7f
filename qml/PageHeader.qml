import QtQuick 2.15
import QtQuick.Controls 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The sort bar above the shelf, with the search at its right end. The chosen order is
// the user's preference; the shelf's filter follows it and the search text (which is
// not kept).
Column {
    id: header

    property alias searchField: searchField
    // The narrow layout of the window, and the window's base margin.
    property bool narrow: false
    property int sideSpacing: 48
    readonly property var sortOptions: [
        { label: qsTr("Offline verfügbar"), role: DuaModel.DuaStatusRole, order: Qt.DescendingOrder },
        { label: qsTr("Alle A-Z"), role: DuaModel.TitelRole, order: Qt.AscendingOrder },
        { label: qsTr("Zuletzt genutzt"), role: DuaModel.LastClickedRole, order: Qt.DescendingOrder },
        { label: qsTr("Neu"), role: DuaModel.TimestampRole, order: Qt.DescendingOrder }
    ]
    readonly property int activeRole: Login.preferences ? Login.preferences.duaSortRole : -1

    // Down or Enter in the search field: on to the cards.
    signal leaveSearch()

    function choose(option) {
        if (!Login.isLoggedIn || !Login.preferences)
            return
        Login.preferences.duaSortRole = option.role
        Login.preferences.duaSortOrder = option.order
    }

    leftPadding: 15
    rightPadding: 15
    spacing: 10

    Item { width: 1; height: 15 }

    Item {
        id: bar
        readonly property bool narrow: header.narrow
        width: header.width - header.leftPadding - header.rightPadding
        height: narrow ? options.height + 10 + searchField.height : Math.max(options.height, searchField.height)

        Flow {
            id: options
            anchors.verticalCenter: bar.narrow ? undefined : parent.verticalCenter
            width: bar.narrow ? bar.width : bar.width - searchField.width - 20
            leftPadding: header.narrow ? header.sideSpacing / 4 - 15 : header.sideSpacing - 10
            spacing: 10

            Text {
                height: 30
                text: qsTr("Anzeige:")
                font.pixelSize: 14
                color: "#383838"
                verticalAlignment: Text.AlignVCenter
            }

            Repeater {
                model: header.sortOptions

                HoverableButton {
                    id: option
                    readonly property bool active: modelData.role === header.activeRole
                    objectName: "sortOption" + index
                    width: label.implicitWidth + 20
                    height: 30
                    text: modelData.label
                    enabled: Login.isLoggedIn
                    hoverColor: "transparent"
                    accessibleName: qsTr("Sortieren: %1").arg(modelData.label)
                    Accessible.role: Accessible.RadioButton
                    Accessible.checkable: true
                    Accessible.checked: active
                    onClicked: header.choose(modelData)

                    contentItem: Text {
                        id: label
                        text: option.text
                        font.pixelSize: 14
                        font.underline: option.active
                        color: option.active ? ApplicationSettings.blue : "#383838"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        TextField {
            id: searchField
            objectName: "searchField"
            anchors { right: parent.right; bottom: parent.bottom }
            width: bar.narrow ? bar.width : 260
            rightPadding: clearButton.visible ? clearButton.width + 8 : 12
            placeholderText: qsTr("Produkte durchsuchen")
            font.pixelSize: 14
            selectByMouse: true
            enabled: Login.isLoggedIn
            Accessible.name: qsTr("Suche in Ihren Produkten")
            Keys.onEscapePressed: {
                if (text === "") {
                    event.accepted = false
                    return
                }
                clear()
            }
            Keys.onDownPressed: header.leaveSearch()
            Keys.onReturnPressed: header.leaveSearch()
            Keys.onEnterPressed: header.leaveSearch()

            FocusFrame {
                visible: searchField.activeFocus
                inset: -3
            }

            HoverableButton {
                id: clearButton
                objectName: "searchClear"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter; rightMargin: 2 }
                width: 30
                height: 30
                visible: searchField.text !== ""
                accessibleName: qsTr("Suche leeren")
                onClicked: {
                    searchField.clear()
                    searchField.forceActiveFocus()
                }
                contentItem: Item {
                    Image {
                        anchors { fill: parent; margins: 5 }
                        fillMode: Image.PreserveAspectFit
                        sourceSize: Qt.size(40, 40)
                        source: ApplicationSettings.getImagePath("icon_close.svg")
                    }
                }
            }
        }
    }

    Binding {
        target: duaFilter
        property: "searchText"
        value: searchField.text
    }

    Shortcut {
        sequence: StandardKey.Find
        enabled: header.visible && Login.isLoggedIn
        onActivated: searchField.forceActiveFocus(Qt.ShortcutFocusReason)
    }

    // The search belongs to this sign-in only.
    Connections {
        target: Login
        function onLoggedOut() { searchField.clear() }
    }
}
