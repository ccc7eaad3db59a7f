import QtQuick 2.15
import QtQuick.Controls 2.15 as C

// A flat text button without the raised look of Button.
C.Button {
    flat: true
    font.capitalization: Font.MixedCase
}
