import QtQuick
import Korvel.UI
import QtQuick.Layouts

// A divider between home rows: it starts after the icons, a little before the titles.
Divider {
    Layout.fillWidth: true
    Layout.leftMargin: 92
}
