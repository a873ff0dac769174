// What the server is doing: whether it runs (and whether the one answering is ours), where a phone
// reaches it, who is connected, and its log.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: page
    contentWidth: availableWidth
    signal error(string message)

    // Why the server is not answering or a listener failed, as the server itself logged it, and who
    // holds a port it needs.
    readonly property string logFile: serverClient.logPath !== "" ? serverClient.logPath : serverLauncher.logFile()
    property string trouble: ""
    property string ports: ""

    function since(seconds) {
        return new Date(seconds * 1000).toLocaleString(Qt.locale(), Locale.ShortFormat)
    }
    function look() {
        page.trouble = logTail.lastTrouble(page.logFile)
        page.ports = serverClient.running ? "" : serverLauncher.portTrouble()
    }

    Component.onCompleted: look()
    Connections {
        target: serverClient
        function onChanged() { page.look() }
    }

    ColumnLayout {
        width: page.availableWidth
        spacing: 12

        Label {
            objectName: "serverState"
            Layout.margins: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 20
            text: serverLauncher.restarting ? qsTr("Restarting the server…")
                  : serverClient.running ? qsTr("Server: %1").arg(serverClient.state)
                  : serverClient.foreign ? qsTr("Another Norvane server answers on this application's port; yours is not running.")
                  : qsTr("The server is not running.")
            Accessible.name: text
        }
        RowLayout {
            // A server of this app folder that this application did not start is not its to stop on quit.
            objectName: "startedOutside"
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.fillWidth: true
            visible: serverClient.running && serverClient.startedOutside
            Label {
                objectName: "startedOutsideText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("This server was started outside Norvane: Quit leaves it running.")
                Accessible.name: text
            }
            Button {
                objectName: "stopServer"
                text: qsTr("Stop server")
                Accessible.name: text
                onClicked: serverClient.stopServer()
            }
        }
        Label {
            objectName: "portTrouble"
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: page.ports !== ""
            color: "#c0392b"
            text: page.ports + "\n" + qsTr("Stop it, or give this server other ports in Settings.")
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Label {
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: page.trouble !== "" && (!serverClient.running || !serverClient.discovery)
            text: qsTr("The log says: %1").arg(page.trouble)
        }
        Label {
            Layout.leftMargin: 12
            visible: serverClient.inputPaused
            text: qsTr("Input is paused: every phone's input is ignored.")
        }
        Label {
            objectName: "inputInactive"
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: serverClient.running && !serverClient.inputActive
            color: "#c0392b"
            text: serverClient.inputBackend === "portal"
                  ? qsTr("Input is inactive: remote input was refused in the desktop's dialog, or there is no desktop to send it to. "
                         + "Ask again to see the dialog at the next input.")
                  : qsTr("Input is inactive: there is no desktop to send it to. It resumes by itself when one is back.")
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        GroupBox {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: serverClient.running
            title: qsTr("Finding this computer")
            ColumnLayout {
                anchors.fill: parent
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("Phones on the same network find %1 by themselves. To connect one by hand, enter one of "
                               + "these addresses and port %2:").arg(hostAddresses.hostName).arg(serverClient.sessionPort)
                }
                Repeater {
                    model: hostAddresses.entries
                    Label {
                        required property var modelData
                        objectName: "hostAddress"
                        text: qsTr("%1 (%2)").arg(modelData.address).arg(modelData.interface)
                        font.bold: true
                    }
                }
                Label {
                    visible: hostAddresses.entries.length === 0
                    text: qsTr("This computer is on no network now.")
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: qsTr("A firewall must let in UDP port 45101 (finding), TCP port %1 (sessions) and UDP port %2 (commands).")
                              .arg(serverClient.sessionPort)
                              .arg((serverClient.listeners.command || "").replace(/^.*:/, ""))
                }
            }
        }

        GroupBox {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: serverClient.running
            title: qsTr("Connected phones")
            ColumnLayout {
                anchors.fill: parent
                Label {
                    visible: serverClient.connected.count === 0
                    text: qsTr("No phone is connected.")
                }
                Repeater {
                    model: serverClient.connected
                    Label {
                        required property string identity
                        required property string address
                        required property string admission
                        required property var connected_at
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: qsTr("%1 at %2, %3, since %4").arg(identity).arg(address).arg(admission).arg(page.since(connected_at))
                    }
                }
            }
        }

        Flow {
            Layout.margins: 12
            Layout.fillWidth: true
            spacing: 8
            visible: page.logFile !== ""
            Label { text: qsTr("Log: %1").arg(page.logFile); wrapMode: Text.WrapAnywhere; width: Math.min(implicitWidth, page.availableWidth - 24) }
            Button {
                text: qsTr("Open log")
                onClicked: if (!linkOpener.open("file://" + page.logFile))
                               page.error(qsTr("No application opens %1 on this computer.").arg(page.logFile))
            }
        }
        Flow {
            Layout.leftMargin: 12
            Layout.fillWidth: true
            spacing: 8
            Button {
                text: serverClient.inputPaused ? qsTr("Resume input") : qsTr("Pause input")
                enabled: serverClient.running
                onClicked: serverClient.inputPaused ? serverClient.resume() : serverClient.pause()
            }
            Button {
                // The portal's dialog, once refused, is not shown again until asked for.
                objectName: "askAgain"
                visible: serverClient.running && serverClient.inputBackend === "portal"
                text: qsTr("Ask again for remote input")
                onClicked: serverClient.askAgain()
            }
            Button {
                // Not running (a port was taken, say): the same button starts it once the settings are mended.
                text: serverLauncher.restarting ? qsTr("Restarting…")
                      : serverClient.running ? qsTr("Restart server") : qsTr("Start server")
                enabled: !serverLauncher.restarting
                onClicked: serverClient.restartServer()
            }
        }
    }
}
