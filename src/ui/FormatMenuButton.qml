pragma ComponentBehavior: Bound

import QtQuick
import Korvel.UI
import QtQuick.Controls

// A format choice of the setup screen: the current format's name, and a menu of every format.
AbstractButton {
    id: button

    // The entries, each a formatChoice.
    required property var formats
    required property int current
    required property string currentName

    signal chosen(int format)

    leftPadding: 18
    rightPadding: 18
    onClicked: menu.open()

    contentItem: FormatLabel {
        text: button.currentName
    }

    Menu {
        id: menu

        objectName: "formatMenu"
        y: button.height
        width: button.width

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
