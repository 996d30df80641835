import QtQuick
import Korvel.UI
import QtQuick.Controls

// One format of a format menu; the current format carries a check mark. Every item keeps the
// check's column, so that the names line up; the text has the fields' size. Enter chooses the
// item the arrow keys reached, as Space does.
MenuItem {
    id: item

    required property bool current

    icon.source: Views.symbol("checkmark", current ? KorvelColor.primary : "transparent")
    font.pixelSize: 18
    Accessible.checkable: true
    Accessible.checked: current
    Keys.onReturnPressed: item.clicked()
    Keys.onEnterPressed: item.clicked()
    Accessible.onPressAction: item.clicked()
}
