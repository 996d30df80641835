import QtQuick
import Korvel.UI

// The close button of a header; action() runs on a click.
CloseNSButton {
    id: button

    signal action()

    implicitWidth: 44
    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Close")
    onCloseAction: button.action()
}
