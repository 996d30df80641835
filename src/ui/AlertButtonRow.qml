import QtQuick
import QtQuick.Layouts

// The buttons of an alert, at its trailing edge.
RowLayout {
    layoutDirection: Qt.RightToLeft
    spacing: 8

    Item {
        Layout.preferredWidth: 4
    }
}
