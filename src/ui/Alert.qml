pragma ComponentBehavior: Bound

import QtQuick
import Korvel.UI
import QtQuick.Controls

// An alert over the window: its bold title above its message on one left edge, the box as wide
// as its text needs up to a limit, paths on lines of their own, shortened in the middle.
Dialog {
    id: alert

    required property string message
    // The message's item, for finding it.
    property alias messageName: messageColumn.objectName

    readonly property int margin: 20
    readonly property int maximumWidth: 520
    readonly property int minimumWidth: 320

    modal: true
    closePolicy: Popup.CloseOnEscape
    // Takes the keyboard from the screen behind it, its first button focused.
    focus: true
    leftPadding: margin
    rightPadding: margin
    topPadding: 10
    bottomPadding: 4
    width: Math.min(maximumWidth, (parent?.width ?? maximumWidth) - 40,
                    Math.max(minimumWidth, titleMetrics.advanceWidth + 2 * margin,
                             footer.implicitWidth, messageColumn.widest + leftPadding + rightPadding))

    TextMetrics {
        id: titleMetrics

        font: titleLabel.font
        text: alert.title
    }

    header: Label {
        id: titleLabel

        objectName: "alertTitle"
        text: alert.title
        font.bold: true
        wrapMode: Text.Wrap
        leftPadding: alert.margin
        rightPadding: alert.margin
        topPadding: alert.margin
    }

    Column {
        id: messageColumn

        readonly property string text: alert.message
        // The widest line of the message unwrapped: what the box grows to fit.
        readonly property real widest: {
            let widest = 0;
            for (let i = 0; i < children.length; ++i)
                widest = Math.max(widest, children[i].naturalWidth ?? 0);
            return widest;
        }

        width: alert.availableWidth
        spacing: 6

        Repeater {
            model: Views.alertParts(alert.message)

            Label {
                id: partLabel

                required property alertPart modelData
                // Its longest line unwrapped and unshortened.
                readonly property real naturalWidth: natural.implicitWidth

                objectName: modelData.path ? "alertPath" : "alertText"
                width: messageColumn.width
                text: modelData.text
                textFormat: Text.PlainText
                wrapMode: modelData.path ? Text.NoWrap : Text.Wrap
                elide: modelData.path ? Text.ElideMiddle : Text.ElideNone

                Text {
                    id: natural

                    visible: false
                    text: partLabel.text
                    font: partLabel.font
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
