// What the server is doing: whether it runs, where a phone reaches it, who is connected, and its log.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: page
    contentWidth: availableWidth

    // Why the server is not answering or a listener failed, as the server itself logged it.
    readonly property string logFile: serverClient.logPath !== "" ? serverClient.logPath : serverLauncher.logFile()
    property string trouble: ""

    function since(seconds) {
        return new Date(seconds * 1000).toLocaleString(Qt.locale(), Locale.ShortFormat)
    }

    Connections {
        target: serverClient
        function onChanged() { page.trouble = logTail.lastTrouble(page.logFile) }
    }

    ColumnLayout {
        width: page.availableWidth
        spacing: 12

        Label {
            Layout.margins: 12
            font.pixelSize: 20
            text: serverClient.running ? qsTr("Server: %1").arg(serverClient.state)
                                       : qsTr("The server is not running.")
        }
        Label {
            Layout.leftMargin: 12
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

        GroupBox {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: serverClient.running
            title: qsTr("To connect a phone by hand, enter one of these addresses and port %1")
                       .arg(serverClient.sessionPort)
            Label {
                text: hostAddresses.addresses().join("\n")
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
                    visible: serverClient.clients.length === 0
                    text: qsTr("No phone is connected.")
                }
                Repeater {
                    model: serverClient.clients
                    Label {
                        required property var modelData
                        text: qsTr("%1 at %2, %3, since %4").arg(modelData.identity).arg(modelData.address)
                                  .arg(modelData.admission).arg(page.since(modelData.connected_at))
                    }
                }
            }
        }

        RowLayout {
            Layout.margins: 12
            visible: page.logFile !== ""
            Label { text: qsTr("Log: %1").arg(page.logFile) }
            Button {
                text: qsTr("Open log")
                onClicked: linkOpener.open("file://" + page.logFile)
            }
        }
        RowLayout {
            Layout.leftMargin: 12
            Button {
                text: serverClient.inputPaused ? qsTr("Resume input") : qsTr("Pause input")
                enabled: serverClient.running
                onClicked: serverClient.inputPaused ? serverClient.resume() : serverClient.pause()
            }
            Button {
                text: qsTr("Restart server")
                onClicked: serverClient.restartServer()
            }
        }
    }
}
