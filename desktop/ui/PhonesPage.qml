// The phones this computer trusts, and the ones connected for this session only or waiting; a forgotten
// phone asks again when it next connects.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: page
    contentWidth: availableWidth
    signal error(string message)

    ColumnLayout {
        width: page.availableWidth
        Label {
            Layout.margins: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: !serverClient.running
            text: serverClient.foreign ? qsTr("Another Norvane server answers on this application's port: its phones are not shown here.")
                                       : qsTr("The server is not running, so its trusted phones cannot be listed.")
        }
        Label {
            Layout.margins: 12
            visible: serverClient.running
            font.bold: true
            text: qsTr("Trusted phones")
        }
        Label {
            Layout.leftMargin: 12
            visible: serverClient.running && serverClient.trusted.count === 0
            text: qsTr("No phone is trusted yet.")
        }
        Repeater {
            model: serverClient.running ? serverClient.trusted : null
            Flow {
                required property string identity
                required property string address
                required property var allowed_at
                Layout.leftMargin: 12
                Layout.fillWidth: true
                spacing: 8
                Label {
                    width: Math.min(implicitWidth, page.availableWidth - 24)
                    wrapMode: Text.Wrap
                    text: qsTr("%1 (last at %2), allowed %3").arg(identity).arg(address)
                              .arg(new Date(allowed_at * 1000).toLocaleString(Qt.locale(), Locale.ShortFormat))
                }
                Button {
                    text: qsTr("Forget")
                    Accessible.name: qsTr("Forget %1").arg(identity)
                    onClicked: confirm.ask(qsTr("Forget this phone?"),
                                           qsTr("%1 will no longer be trusted: when it next connects, it has to be allowed again.").arg(identity),
                                           qsTr("Forget"), () => serverClient.forget(identity))
                }
            }
        }
        Label {
            Layout.margins: 12
            visible: serverClient.running
            font.bold: true
            text: qsTr("Connected for this session only, or waiting")
        }
        Repeater {
            model: serverClient.running ? serverClient.connected : null
            Flow {
                required property string identity
                required property string address
                required property string admission
                Layout.leftMargin: 12
                Layout.fillWidth: true
                spacing: 8
                visible: admission === "once" || admission === "pending"
                Label {
                    width: Math.min(implicitWidth, page.availableWidth - 24)
                    wrapMode: Text.Wrap
                    text: admission === "once" ? qsTr("%1 at %2, allowed once").arg(identity).arg(address)
                                               : qsTr("%1 at %2, waiting for your answer").arg(identity).arg(address)
                }
                // The server has no plain "close this session": Deny closes it and refuses the phone for 10
                // minutes, and the button says so.
                Button {
                    text: qsTr("Disconnect")
                    Accessible.name: qsTr("Disconnect %1").arg(identity)
                    onClicked: confirm.ask(qsTr("Disconnect this phone?"),
                                           qsTr("%1 is disconnected and refused for 10 minutes; after that it may ask again.").arg(identity),
                                           qsTr("Disconnect"), () => serverClient.deny(identity))
                }
            }
        }
    }

    ConfirmDialog { id: confirm }
}
