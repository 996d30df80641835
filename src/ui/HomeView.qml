pragma ComponentBehavior: Bound

import QtQuick
import Korvel.UI
import QtQuick.Controls
import QtQuick.Layouts

// The first screen: the capture kinds, and in the window a footer with the last capture.
FocusScope {
    id: root

    required property KorvelController controller
    // The popover's form: smaller, a taller title row, no footer.
    property bool compact: false
    // When set, a row reports its mode through selected() instead of switching the controller.
    property bool handlesSelection: false
    // Told of each selected() too, where the shell listens.
    property HomeSelection selection: null

    signal selected(int mode)

    onSelected: mode => {
        if (root.selection)
            root.selection.choose(mode)
    }

    function select(mode: int) {
        if (handlesSelection)
            selected(mode)
        else
            controller.show(mode)
    }

    implicitWidth: (compact ? Views.popoverSize : Views.screenSize(Korvel.KorvelMode.home)).width
    implicitHeight: (compact ? Views.popoverSize : Views.screenSize(Korvel.KorvelMode.home)).height
    width: implicitWidth
    height: implicitHeight

    KeyboardStart {}

    Rectangle {
        objectName: "popoverBackground"
        visible: root.compact
        anchors.fill: parent
        radius: Views.popoverRadius
        color: KorvelColor.popoverMaterial
        border.color: KorvelColor.faded(KorvelColor.primary, 0.11)
        border.width: 1
    }

    // Centred in the screen's fixed frame.
    ColumnLayout {
        objectName: "content"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        RowLayout {
            objectName: "titleRow"
            Layout.fillWidth: true
            Layout.preferredHeight: root.compact ? 88 : 82
            Layout.leftMargin: 28
            Layout.rightMargin: 28

            // The sparkles as a symbol: many desktops have no colour emoji font.
            Image {
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                sourceSize.width: 28
                sourceSize.height: 28
                source: Views.symbol("sparkles", KorvelColor.sparkles)
            }
            Label {
                text: qsTr("Korvel")
                font.pixelSize: 22
                font.bold: true
                color: KorvelColor.primary
            }
            Item {
                Layout.fillWidth: true
            }
            GearMenuButton {
                objectName: "gearButton"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                onShowAbout: root.controller.showAbout()
                onQuit: Qt.quit()
            }
        }

        Rectangle {
            objectName: "card"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: root.compact ? 20 : 0
            Layout.preferredHeight: rows.implicitHeight
            radius: 14
            color: KorvelColor.faded(KorvelColor.primary, 0.025)
            border.color: KorvelColor.faded(KorvelColor.primary, 0.11)
            border.width: 1

            ColumnLayout {
                id: rows

                anchors.fill: parent
                spacing: 0

                // One row a kind the desktop offers, from the table of kinds.
                Repeater {
                    model: Views.homeRows(root.controller)

                    delegate: ColumnLayout {
                        id: entry

                        required property homeRowDetails modelData
                        required property int index

                        Layout.fillWidth: true
                        spacing: 0
                        Component.onCompleted: Views.keepAsChild(entry, rows)

                        RowDivider {
                            visible: entry.index > 0
                        }
                        HomeRow {
                            objectName: entry.modelData.name + "Row"
                            Layout.fillWidth: true
                            symbol: entry.modelData.symbol
                            tint: entry.modelData.tint
                            title: entry.modelData.title
                            subtitle: entry.modelData.subtitle
                            shortcut: entry.modelData.shortcut
                            onClicked: root.select(entry.modelData.mode)
                        }
                    }
                }
            }
        }

        Divider {
            visible: !root.compact
            Layout.fillWidth: true
            Layout.topMargin: 18
        }

        RowLayout {
            objectName: "footer"
            visible: !root.compact
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            spacing: 10

            Rectangle {
                implicitWidth: 12
                implicitHeight: 12
                radius: 6
                color: KorvelColor.green
            }
            Label {
                text: qsTr("Ready to capture")
                color: KorvelColor.secondary
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                id: showLastCapture

                objectName: "showLastCapture"
                visible: root.controller.lastSavedURL !== undefined
                flat: true
                text: qsTr("Show %1").arg(Views.fileName(root.controller.lastSavedURL))
                palette.buttonText: KorvelColor.blue
                Keys.onReturnPressed: showLastCapture.clicked()
                Keys.onEnterPressed: showLastCapture.clicked()
                Accessible.onPressAction: showLastCapture.clicked()
                onClicked: root.controller.revealLastCapture()

                FocusRing {
                    control: showLastCapture
                    controlRadius: 3
                }
            }
        }

    }
}
