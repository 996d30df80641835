import QtQuick
import Korvel.UI

// A thin separator line, horizontal unless made taller than wide.
Rectangle {
    implicitWidth: 1
    implicitHeight: 1
    color: KorvelColor.faded(KorvelColor.primary, 0.12)
}
