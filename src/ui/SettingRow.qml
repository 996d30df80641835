import QtQuick
import Korvel.UI
import QtQuick.Controls
import QtQuick.Layouts

// A setting of the setup screen: a 120-wide label and a 58-high box holding the setting.
RowLayout {
    id: row

    required property string label
    default property alias content: box.data

    Layout.fillWidth: true

    Label {
        Layout.preferredWidth: 120
        text: row.label
        font.pixelSize: 18
    }
    Rectangle {
        id: box

        Layout.fillWidth: true
        Layout.preferredHeight: 58
        radius: 12
        color: KorvelColor.faded(KorvelColor.primary, 0.025)
        border.color: KorvelColor.faded(KorvelColor.primary, 0.14)
        border.width: 1
    }
}
