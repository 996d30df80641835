import QtQuick
import Korvel.UI
import QtQuick.Controls

// A large filled button in an accent colour, white text and symbol.
Button {
    id: button

    required property color tint
    required property string symbol

    icon.source: Views.symbol(symbol, "white")
    icon.color: "transparent"
    palette.buttonText: "white"

    background: Rectangle {
        radius: 8
        color: button.down ? Qt.darker(button.tint, 1.2) : button.tint
    }
}
