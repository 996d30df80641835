import QtQuick
import Korvel.UI

// The buttons of an alert at its trailing edge, the first one outermost.
Item {
    default property alias buttons: row.data

    implicitWidth: row.implicitWidth + 40
    implicitHeight: row.implicitHeight + 28

    Row {
        id: row

        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        layoutDirection: Qt.RightToLeft
        spacing: 8
    }
}
