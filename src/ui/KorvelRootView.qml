import QtQuick
import Korvel.UI

// The main window's content: the screen of the controller's mode and the two alerts. A focus
// scope, so that the keyboard returns to the shown screen when an alert or a menu closes.
FocusScope {
    id: root

    required property KorvelController controller
    readonly property permissionAlert permissionTexts: Views.permissionAlert()

    implicitWidth: Views.screenSize(controller.mode).width
    implicitHeight: Math.max(410, Views.screenSize(controller.mode).height)
    focus: true

    Rectangle {
        anchors.fill: parent
        color: KorvelColor.windowMaterial
    }

    // The screen shown holds the keyboard focus, so that Tab starts in it and its keys reach it.
    HomeView {
        objectName: "homeScreen"
        anchors.centerIn: parent
        visible: root.controller.mode === Korvel.KorvelMode.home
        focus: visible
        controller: root.controller
    }

    CaptureSetupView {
        objectName: "setupScreen"
        anchors.centerIn: parent
        visible: Views.isSetupMode(root.controller.mode)
        focus: visible
        controller: root.controller
        kind: Views.captureKind(root.controller.mode)
    }

    ProgressView {
        objectName: "progressScreen"
        anchors.centerIn: parent
        visible: Views.isRecordingMode(root.controller.mode)
        focus: visible
        controller: root.controller
        audio: root.controller.mode === Korvel.KorvelMode.recordingAudio
    }

    Alert {
        id: failureAlert

        objectName: "failureAlert"
        messageName: "failureMessage"
        anchors.centerIn: parent
        title: qsTr("Korvel couldn\u2019t capture")
        message: root.controller.errorMessage ?? qsTr("Unknown error")

        footer: AlertButtonRow {
            AlertButton {
                objectName: "failureOk"
                focus: true
                alert: failureAlert
                text: qsTr("OK")
            }
        }

        onClosed: root.controller.clearErrorMessage()
    }

    Binding {
        target: failureAlert
        property: "visible"
        value: root.controller.errorMessage !== undefined
    }

    Alert {
        id: permissionAlert

        objectName: "permissionAlert"
        messageName: "permissionMessage"
        anchors.centerIn: parent
        title: root.permissionTexts.title
        message: root.permissionTexts.message

        footer: AlertButtonRow {
            AlertButton {
                objectName: "permissionOpenSettings"
                focus: true
                alert: permissionAlert
                text: root.permissionTexts.openSettings
                onClicked: root.controller.openScreenRecordingSettings()
            }
            AlertButton {
                objectName: "permissionReveal"
                alert: permissionAlert
                text: root.permissionTexts.showInFiles
                onClicked: root.controller.revealRunningApplication()
            }
            AlertButton {
                objectName: "permissionCancel"
                alert: permissionAlert
                text: qsTr("Cancel")
            }
        }

        onClosed: root.controller.screenCapturePermissionRequired = false
    }

    Binding {
        target: permissionAlert
        property: "visible"
        value: root.controller.screenCapturePermissionRequired
    }
}
