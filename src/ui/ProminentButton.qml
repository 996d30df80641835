import QtQuick
import Korvel.UI
import QtQuick.Controls

// A large filled button in an accent colour, white text and symbol; Enter presses it as Space and
// a screen reader's press do.
Button {
    id: button

    required property color tint
    required property string symbol

    icon.source: Views.symbol(symbol, "white")
    icon.color: "transparent"
    palette.buttonText: "white"
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Accessible.onPressAction: button.clicked()

    FocusRing {
        control: button
    }

    background: Rectangle {
        radius: 8
        color: button.down ? Qt.darker(button.tint, 1.2) : button.tint
    }
}
