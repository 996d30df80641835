import QtQuick
import Korvel.UI
import QtQuick.Controls

// A button of an alert's button row; the alert closes after its action. Enter presses it too.
Button {
    id: button

    required property Dialog alert

    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Accessible.onPressAction: button.clicked()
    onClicked: alert.close()

    FocusRing {
        control: button
        controlRadius: 3
    }
}
