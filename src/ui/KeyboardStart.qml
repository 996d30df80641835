import QtQuick
import Korvel.UI

// Where the keyboard starts on a screen each time it is shown: on no control, so that Tab goes to
// the first and Return or Space press nothing that shows no ring. The first child of the screen.
Item {
    id: start

    focus: true

    Connections {
        target: start.parent

        function onVisibleChanged() {
            if (start.parent.visible)
                start.focus = true
        }
    }
}
