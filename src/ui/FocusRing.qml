import QtQuick
import Korvel.UI
import QtQuick.Templates as T

// The ring around a control that has the keyboard focus, following its rounded corners; a click
// focuses without a ring.
Rectangle {
    required property T.Control control
    // The control's own corner radius; the ring lies spread outside its edge (inside when negative).
    property real controlRadius: 8
    property real spread: 3

    anchors.fill: parent
    anchors.margins: -spread
    radius: controlRadius + spread
    color: "transparent"
    border.width: 3
    border.color: KorvelColor.focusRing
    visible: control.visualFocus
}
