import QtQuick
import Korvel.UI
import QtQuick.Controls

// A button of an alert's button row; the alert closes after its action.
Button {
    required property Dialog alert

    onClicked: alert.close()
}
