// The interface: the server's status, the phones it trusts and its settings, with the prompt for the
// phones that ask to control this computer over all of them, and what went wrong in a line at the top.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Pane {
    id: root
    padding: 0

    // The window's own tests load the scene without a server client; the pages need one.
    readonly property bool hasServer: typeof serverClient !== "undefined"
    readonly property bool hasDelegate: typeof applicationDelegate !== "undefined"
    property string error: ""
    // Escape leaves the waiting phones waiting; the prompt comes back when another one asks.
    property bool promptDismissed: false
    // What quitting does to the server: it stops only one this application started.
    readonly property bool serverOutside: hasServer && serverClient.running && serverClient.startedOutside
    readonly property string quitWording: serverOutside ? qsTr("Quit Norvane; its server, started outside Norvane, keeps running")
                                          : hasServer && serverClient.running ? qsTr("Quit Norvane and stop its server")
                                          : qsTr("Quit Norvane")

    function showError(message) { root.error = message }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            Layout.fillWidth: true
            Flow {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 8
                Label {
                    objectName: "title"
                    text: "Norvane"
                    font.pixelSize: 28
                    leftPadding: 12
                }
                Switch {
                    id: launchAtLogin
                    text: qsTr("Start at login")
                    Accessible.name: text
                    Component.onCompleted: checked = launch_at_startup.invokeMethod("launchAtStartupIsEnabled") === true
                    onToggled: {
                        launch_at_startup.invokeMethod("launchAtStartupSetEnabled", { setEnabledValue: checked })
                        // The channel does not report failures; what the entry now says does.
                        const now = launch_at_startup.invokeMethod("launchAtStartupIsEnabled") === true
                        if (now !== checked) {
                            root.showError(checked ? qsTr("Could not set Norvane to start at login (see the application's log).")
                                                   : qsTr("Could not stop Norvane from starting at login."))
                            checked = now
                        }
                    }
                }
                CheckBox {
                    text: qsTr("Start in the tray")
                    visible: launchAtLogin.checked
                    Accessible.name: text
                    checked: preferences.value("login/startInTray", false) === true
                             || preferences.value("login/startInTray", false) === "true"
                    onToggled: preferences.setValue("login/startInTray", checked)
                }
                Button {
                    objectName: "quit"
                    text: qsTr("Quit")
                    visible: root.hasDelegate
                    Accessible.name: root.quitWording
                    ToolTip.visible: hovered
                    ToolTip.text: root.quitWording
                    onClicked: applicationDelegate.quit()
                }
            }
        }

        Frame {
            objectName: "errorBanner"
            Layout.fillWidth: true
            visible: root.error !== ""
            Accessible.role: Accessible.AlertMessage
            Accessible.name: root.error
            RowLayout {
                anchors.fill: parent
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: "#c0392b"
                    text: root.error
                }
                Button {
                    text: qsTr("Dismiss")
                    onClicked: root.error = ""
                }
            }
        }

        TabBar {
            id: tabs
            Layout.fillWidth: true
            visible: root.hasServer
            TabButton { text: qsTr("Status"); Accessible.name: text }
            TabButton { text: qsTr("Phones"); Accessible.name: text }
            TabButton { text: qsTr("Settings"); Accessible.name: text }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: root.hasServer
            sourceComponent: StackLayout {
                currentIndex: tabs.currentIndex
                StatusPage { onError: (message) => root.showError(message) }
                PhonesPage { onError: (message) => root.showError(message) }
                SettingsPage {
                    shown: tabs.currentIndex === 2
                    onError: (message) => root.showError(message)
                }
            }
        }
    }

    Connections {
        target: root.hasServer ? serverClient : null
        function onActionFailed(message) { root.showError(qsTr("The server refused: %1").arg(message)) }
        function onPendingArrived() { root.promptDismissed = false }
    }
    Connections {
        target: root.hasServer ? serverLauncher : null
        function onRestarted(started) {
            if (!started)
                root.showError(qsTr("The server could not be restarted: see the Status page for what its log says."))
        }
    }

    Loader {
        id: prompt
        anchors.fill: parent
        active: root.hasServer && serverClient.pending.count > 0 && !root.promptDismissed
        focus: active
        sourceComponent: ApprovalPrompt {
            phones: serverClient.pending
            onDismissed: root.promptDismissed = true
        }
    }

    ConfirmDialog {
        id: noTray
        rejectText: qsTr("Minimise instead")
        onRejected: {
            applicationDelegate.closeQuitsAsked = true
            applicationDelegate.minimize()
        }
    }
    Connections {
        target: root.hasDelegate ? applicationDelegate : null
        function onCloseWithoutTray() {
            noTray.ask(qsTr("Quit Norvane?"),
                       !root.serverOutside
                       ? qsTr("This desktop has no tray to keep Norvane in, so closing its window quits it and stops "
                              + "the server: phones can then no longer control this computer. Minimise the window "
                              + "instead to keep it running. Closing will quit from now on without asking.")
                       : qsTr("This desktop has no tray to keep Norvane in, so closing its window quits it. Its server "
                              + "was started outside Norvane and keeps running: trusted phones can still control this "
                              + "computer. Closing will quit from now on without asking."),
                       qsTr("Quit"), () => {
                           applicationDelegate.closeQuitsAsked = true
                           applicationDelegate.quit()
                       })
        }
    }
}
