import QtQuick
import Korvel.UI
import QtQuick.Controls
import QtQuick.Layouts

// One capture kind on the home screen; a click anywhere in the row chooses it.
AbstractButton {
    id: row

    required property string symbol
    required property color tint
    required property string title
    required property string subtitle
    required property string shortcut

    implicitHeight: 92
    hoverEnabled: false
    background: Item {}

    contentItem: RowLayout {
        spacing: 20

        Item {
            Layout.leftMargin: 26
            Layout.preferredWidth: 52
            Layout.preferredHeight: 36

            // Sized by its pixels, which the image provider makes for the screen's scale, so that
            // no scaling blurs it where 34 points are no whole number of pixels.
            Image {
                anchors.centerIn: parent
                sourceSize.width: 34
                sourceSize.height: 34
                source: Views.symbol(row.symbol, row.tint)
            }
        }
        ColumnLayout {
            spacing: 5

            Label {
                objectName: "rowTitle"
                text: row.title
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: KorvelColor.primary
            }
            Label {
                text: row.subtitle
                font.pixelSize: 15
                color: KorvelColor.secondary
            }
        }
        Item {
            Layout.fillWidth: true
        }
        Label {
            objectName: "rowBadge"
            Layout.rightMargin: 26
            text: row.shortcut
            font.pixelSize: 14
            font.weight: Font.Medium
            color: KorvelColor.secondary
            leftPadding: 10
            rightPadding: 10
            topPadding: 7
            bottomPadding: 7
            background: Rectangle {
                radius: 9
                color: KorvelColor.faded(KorvelColor.primary, 0.035)
            }
        }
    }
}
