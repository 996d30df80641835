import QtQuick
import Korvel.UI
import QtQuick.Controls
import QtQuick.Layouts

// The title row of the setup and progress screens: tinted symbol tile, title, close button.
Item {
    id: header

    required property string symbol
    required property color tint
    required property string title

    signal close()

    implicitHeight: 92
    Layout.fillWidth: true
    Layout.preferredHeight: 92

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 19
        anchors.bottomMargin: 19
        spacing: 18

        Rectangle {
            objectName: "symbolTile"
            Layout.preferredWidth: 54
            Layout.preferredHeight: 54
            radius: 12
            color: KorvelColor.faded(header.tint, 0.1)

            Image {
                anchors.centerIn: parent
                width: 32
                height: 32
                sourceSize.width: 32
                sourceSize.height: 32
                source: Views.symbol(header.symbol, header.tint)
            }
        }
        Label {
            objectName: "headerTitle"
            Layout.preferredHeight: 54
            verticalAlignment: Text.AlignVCenter
            text: header.title
            font.pixelSize: 25
            font.weight: Font.DemiBold
        }
        Item {
            Layout.fillWidth: true
        }
        CloseButton {
            objectName: "headerClose"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            onAction: header.close()
        }
    }
}
