import QtQuick
import Korvel.UI
import QtQuick.Controls

// One format of a format menu; the current format carries a check mark.
MenuItem {
    required property bool current

    icon.source: current ? Views.symbol("checkmark", KorvelColor.primary) : ""
}
