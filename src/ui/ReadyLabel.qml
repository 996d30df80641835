import QtQuick
import Korvel.UI
import QtQuick.Controls
import QtQuick.Layouts

// A green dot and a status text.
RowLayout {
    id: label

    required property string text

    spacing: 12

    Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        radius: 8
        color: KorvelColor.green
    }
    Label {
        objectName: "readyText"
        text: label.text
        font.pixelSize: 17
        color: KorvelColor.secondary
    }
}
