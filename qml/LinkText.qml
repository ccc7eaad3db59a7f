import QtQuick 2.15
import de.quandel.Mobile 1.0
import "markup.js" as Markup

// A rich text (from the program or its servers) whose links work by keyboard as well:
// Tab goes from link to link and then on, Enter, Return or Space follows the one in
// focus, drawn light on dark. Assistive technology gets the plain words.
Item {
    id: control

    property string text: ""
    property alias font: label.font
    property alias color: label.color
    readonly property var links: Markup.links(text)
    property int current: 0
    readonly property string plainText: Utils.decodeHtmlEntities(text)

    signal linkActivated(string link)

    function follow() {
        if (current >= 0 && current < links.length)
            linkActivated(links[current].href)
    }

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    activeFocusOnTab: links.length > 0 || activeFocus
    onActiveFocusChanged: {
        if (activeFocus)
            current = 0
    }

    Accessible.role: links.length > 0 ? Accessible.Link : Accessible.StaticText
    Accessible.name: links.length > 0 && current < links.length ? Utils.decodeHtmlEntities(links[current].inner) : plainText
    Accessible.description: plainText
    Accessible.focusable: links.length > 0
    Accessible.onPressAction: follow()

    Keys.onReturnPressed: follow()
    Keys.onEnterPressed: follow()
    Keys.onSpacePressed: follow()
    Keys.onTabPressed: {
        event.accepted = current < links.length - 1
        if (event.accepted)
            ++current
    }
    Keys.onBacktabPressed: {
        event.accepted = current > 0
        if (event.accepted)
            --current
    }

    Text {
        id: label
        anchors.fill: parent
        text: control.activeFocus ? Markup.markLink(control.text, control.current, "background-color: #1a1a1a; color: #ffffff")
                                  : control.text
        textFormat: Text.RichText
        color: "#000000"
        wrapMode: Text.WordWrap
        onLinkActivated: control.linkActivated(link)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
