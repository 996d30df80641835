import QtQuick
import Korvel.UI

// The options menu's gear for the home screen's title row.
GearMenuNSButton {
    implicitWidth: 44
    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Korvel options")
}
