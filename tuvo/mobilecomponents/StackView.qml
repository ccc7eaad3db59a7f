import QtQuick 2.15
import QtQuick.Controls 2.15 as C

C.StackView {
    id: stack
    clip: true

    // The page on top, or null while the stack is empty.
    readonly property Item topItem: currentItem
}
