import QtQuick 2.15

Rectangle {
    color: "#eeeeee"
}
