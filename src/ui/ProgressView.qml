import QtQuick
import Korvel.UI
import QtQuick.Controls
import QtQuick.Layouts

// The screen while a recording runs: elapsed time, for audio a level meter, and the stop button.
FocusScope {
    id: root

    required property KorvelController controller
    required property bool audio

    readonly property progressScreen details: Views.progressScreen(audio)
    readonly property int mode: audio ? Korvel.KorvelMode.recordingAudio
                                      : Korvel.KorvelMode.recordingVideo

    implicitWidth: Views.screenSize(mode).width
    implicitHeight: Views.screenSize(mode).height
    width: implicitWidth
    height: implicitHeight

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
            onClose: root.controller.stopCapture()
        }
        Divider {
            Layout.fillWidth: true
        }
        RowLayout {
            objectName: "levelSection"
            visible: root.audio
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            spacing: 30

            Label {
                text: qsTr("Audio Level")
                font.pixelSize: 18
                // The meter itself carries the name.
                Accessible.ignored: true
            }
            Meter {
                objectName: "meter"
                level: root.controller.meterLevel
                Accessible.name: qsTr("Audio Level")
            }
            Item {
                Layout.fillWidth: true
            }
        }
        Divider {
            visible: root.audio
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 104
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            spacing: 26

            ReadyLabel {
                text: root.details.status
            }
            Divider {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 32
            }
            Label {
                objectName: "elapsed"
                text: Views.duration(root.controller.elapsed)
                Accessible.description: qsTr("Elapsed time")
                font.pixelSize: 21
                font.family: "monospace"
            }
            Item {
                Layout.fillWidth: true
            }
            ProminentButton {
                objectName: "stopButton"
                Layout.preferredHeight: 52
                leftPadding: 20
                rightPadding: 20
                text: qsTr("Stop Capture")
                symbol: "stop"
                tint: KorvelColor.red
                font.pixelSize: 18
                font.weight: Font.DemiBold
                onClicked: root.controller.stopCapture()
            }
        }
    }
}
