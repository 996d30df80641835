import QtQuick
import Korvel.UI
import QtQuick.Controls
import QtQuick.Layouts

// The closed appearance of a format choice: the format's name and a chevron.
RowLayout {
    id: label

    required property string text

    Label {
        objectName: "formatText"
        text: label.text
        color: KorvelColor.primary
        // The size of the setting's label.
        font.pixelSize: 18
    }
    Item {
        Layout.fillWidth: true
    }
    Image {
        Layout.preferredWidth: 16
        Layout.preferredHeight: 16
        sourceSize.width: 16
        sourceSize.height: 16
        source: Views.symbol("chevron", KorvelColor.secondary)
    }
}
