import QtQuick 2.15
import de.quandel.Mobile.ApplicationSettings 1.0
import de.quandel.Mobile.VelmoApp 1.0

// The sort bar above the shelf. The chosen order is the user's preference; the shelf's
// filter follows it.
Column {
    id: header

    readonly property var sortOptions: [
        { label: qsTr("Offline verfügbar"), role: DuaModel.DuaStatusRole, order: Qt.DescendingOrder },
        { label: qsTr("Alle A-Z"), role: DuaModel.TitelRole, order: Qt.AscendingOrder },
        { label: qsTr("Zuletzt genutzt"), role: DuaModel.LastClickedRole, order: Qt.DescendingOrder },
        { label: qsTr("Neu"), role: DuaModel.TimestampRole, order: Qt.DescendingOrder }
    ]
    readonly property int activeRole: Login.preferences ? Login.preferences.duaSortRole : -1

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

    Flow {
        id: options
        width: header.width - header.leftPadding - header.rightPadding
        leftPadding: root.mobile ? root.sideSpacing / 4 - 15 : root.sideSpacing - 10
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

            Text {
                id: option
                readonly property bool active: modelData.role === header.activeRole
                objectName: "sortOption" + index
                width: implicitWidth + 20
                height: 30
                text: modelData.label
                font.pixelSize: 14
                font.underline: active
                color: active ? ApplicationSettings.blue : "#383838"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter

                activeFocusOnTab: Login.isLoggedIn
                Accessible.role: Accessible.RadioButton
                Accessible.name: qsTr("Sortieren: %1").arg(modelData.label)
                Accessible.checkable: true
                Accessible.checked: active
                Accessible.onPressAction: header.choose(modelData)
                Keys.onReturnPressed: header.choose(modelData)
                Keys.onEnterPressed: header.choose(modelData)
                Keys.onSpacePressed: header.choose(modelData)

                MouseArea {
                    anchors.fill: parent
                    enabled: Login.isLoggedIn
                    hoverEnabled: Login.isLoggedIn
                    cursorShape: Qt.PointingHandCursor
                    onClicked: header.choose(modelData)
                }

                Rectangle {
                    anchors.fill: parent
                    visible: option.activeFocus
                    color: "transparent"
                    border.width: 2
                    border.color: ApplicationSettings.blue
                    radius: 2
                }
            }
        }
    }
}
