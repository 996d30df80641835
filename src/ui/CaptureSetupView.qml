import QtQuick
import Korvel.UI
import QtQuick.Controls
import QtQuick.Layouts

// The screen before a capture: where it is saved, in which format, and the button that starts it.
// Escape goes back home, as the close button does.
FocusScope {
    id: root

    required property KorvelController controller
    required property int kind

    readonly property setupScreen details: Views.setupScreen(kind)

    implicitWidth: Views.screenSize(Korvel.KorvelMode.audioSetup).width
    implicitHeight: Views.screenSize(Korvel.KorvelMode.audioSetup).height
    width: implicitWidth
    height: implicitHeight
    Keys.onEscapePressed: root.controller.show(Korvel.KorvelMode.home)

    KeyboardStart {}

    // Centred in the screen's fixed frame.
    ColumnLayout {
        objectName: "content"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Header {
            objectName: "header"
            symbol: root.details.symbol
            tint: root.details.color
            title: root.details.title
            onClose: root.controller.show(Korvel.KorvelMode.home)
        }
        Divider {
            Layout.fillWidth: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            Layout.topMargin: 32
            Layout.bottomMargin: 32
            spacing: 24

            SettingRow {
                label: qsTr("Save To")

                AbstractButton {
                    id: saveTo

                    objectName: "saveTo"
                    anchors.fill: parent
                    leftPadding: 18
                    rightPadding: 18
                    Accessible.name: qsTr("Save To")
                    Accessible.description: Views.fileName(root.controller.saveFolder)
                    Keys.onReturnPressed: saveTo.clicked()
                    Keys.onEnterPressed: saveTo.clicked()
                    Accessible.onPressAction: saveTo.clicked()
                    onClicked: root.controller.chooseFolder()

                    FocusRing {
                        control: saveTo
                        controlRadius: 12
                        spread: 2
                    }

                    contentItem: RowLayout {
                        Image {
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            sourceSize.width: 20
                            sourceSize.height: 20
                            source: Views.symbol("folder", KorvelColor.blue)
                        }
                        Label {
                            objectName: "folderName"
                            Accessible.ignored: true
                            // A long name is shortened in its middle, short of the chevron.
                            Layout.fillWidth: true
                            elide: Text.ElideMiddle
                            text: Views.fileName(root.controller.saveFolder)
                            // The size of the setting's label.
                            font.pixelSize: 18
                        }
                        Image {
                            objectName: "folderChevron"
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            sourceSize.width: 16
                            sourceSize.height: 16
                            source: Views.symbol("chevron", KorvelColor.secondary)
                        }
                    }
                }
            }
            SettingRow {
                label: qsTr("Format")

                FormatMenuButton {
                    objectName: "audioFormatButton"
                    visible: Views.formats(root.kind) === Korvel.CaptureFormats.audio
                    anchors.fill: parent
                    formats: Views.audioFormats
                    current: root.controller.audioFormat
                    currentName: Views.audioFormatName(root.controller.audioFormat)
                    onChosen: format => root.controller.audioFormat = format
                }
                FormatMenuButton {
                    objectName: "snapshotFormatButton"
                    visible: Views.formats(root.kind) === Korvel.CaptureFormats.image
                    anchors.fill: parent
                    formats: Views.snapshotFormats
                    current: root.controller.snapshotFormat
                    currentName: Views.snapshotFormatName(root.controller.snapshotFormat)
                    onChosen: format => root.controller.snapshotFormat = format
                }
                FormatLabel {
                    objectName: "videoFormat"
                    visible: Views.formats(root.kind) === Korvel.CaptureFormats.mp4
                    anchors.fill: parent
                    anchors.leftMargin: 18
                    anchors.rightMargin: 18
                    text: "MP4"
                }
            }
        }
        Divider {
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 86
            Layout.leftMargin: 34
            Layout.rightMargin: 34

            ReadyLabel {
                text: qsTr("Ready to capture")
            }
            Item {
                Layout.fillWidth: true
            }
            ProminentButton {
                objectName: "startButton"
                Layout.preferredHeight: 48
                leftPadding: 22
                rightPadding: 22
                text: root.details.startText
                symbol: root.details.startSymbol
                tint: KorvelColor.blue
                font.pixelSize: 17
                font.weight: Font.DemiBold
                onClicked: Views.start(root.controller, root.kind)
            }
        }
    }
}
