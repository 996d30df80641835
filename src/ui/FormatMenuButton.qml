pragma ComponentBehavior: Bound

import QtQuick
import Korvel.UI
import QtQuick.Controls

// A format choice of the setup screen: the current format's name, and a menu of every format,
// opened with a click, Enter or Space. A screen reader reads the current format as description.
AbstractButton {
    id: button

    // The entries, each a formatChoice.
    required property var formats
    required property int current
    required property string currentName

    signal chosen(int format)

    leftPadding: 18
    rightPadding: 18
    Accessible.name: qsTr("Format")
    Accessible.description: currentName
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Accessible.onPressAction: button.clicked()
    onClicked: menu.open()

    contentItem: FormatLabel {
        text: button.currentName
        Accessible.ignored: true
    }

    FocusRing {
        control: button
        controlRadius: 12
        spread: 2
    }

    Menu {
        id: menu

        objectName: "formatMenu"
        y: button.height
        width: button.width

        // The keyboard goes back to the button, ringed when the keyboard had opened the menu.
        property int returnFocusReason: Qt.MouseFocusReason

        onAboutToShow: returnFocusReason = button.visualFocus ? Qt.TabFocusReason
                                                              : Qt.MouseFocusReason
        onClosed: button.forceActiveFocus(returnFocusReason)

        Instantiator {
            model: button.formats
            delegate: FormatMenuItem {
                required property formatChoice modelData

                text: modelData.name
                current: modelData.format === button.current
                onTriggered: button.chosen(modelData.format)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object as MenuItem)
            onObjectRemoved: (index, object) => menu.removeItem(object as MenuItem)
        }
    }
}
