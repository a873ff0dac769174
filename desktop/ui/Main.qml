// The interface: the server's status, the phones it trusts and its settings, with the prompt for a
// phone that asks to control this computer over all of them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Pane {
    id: root
    padding: 0

    // The window's own tests load the scene without a server client; the pages need one.
    readonly property bool hasServer: typeof serverClient !== "undefined"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                Label {
                    objectName: "title"
                    text: "Norvane"
                    font.pixelSize: 32
                    leftPadding: 12
                }
                Item { Layout.fillWidth: true }
                Switch {
                    id: launchAtLogin
                    text: qsTr("Start at login")
                    Component.onCompleted: checked = launch_at_startup.invokeMethod("launchAtStartupIsEnabled") === true
                    onToggled: launch_at_startup.invokeMethod("launchAtStartupSetEnabled", { setEnabledValue: checked })
                }
            }
        }

        TabBar {
            id: tabs
            Layout.fillWidth: true
            visible: root.hasServer
            TabButton { text: qsTr("Status") }
            TabButton { text: qsTr("Phones") }
            TabButton { text: qsTr("Settings") }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: root.hasServer
            sourceComponent: StackLayout {
                currentIndex: tabs.currentIndex
                StatusPage {}
                PhonesPage {}
                SettingsPage {}
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: root.hasServer && serverClient.pendingPhones.length > 0
        sourceComponent: ApprovalPrompt { phone: serverClient.pendingPhones[0] }
    }
}
