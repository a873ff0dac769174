// One waiting phone in the prompt: who it is, where it is, when it asked, why it waits again, and its
// three answers. An entry takes no clicks until it has stood still for 0.6 s: the click after a click
// that answered the phone above (which moves this one up into its place) lands on nothing, instead of
// trusting a phone nobody has read about.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Frame {
    id: entry
    required property int index
    required property string identity
    required property string address
    required property var since
    required property var client_type
    required property string reason
    required property int sessions
    property int count: 1
    property bool armed: false
    signal leave()

    readonly property bool byHardware: /^([0-9a-f]{2}:){5}[0-9a-f]{2}$/i.test(identity)
    // The client type a phone names when it authorizes; what 1 and 2 stand for is not defined, so it is
    // shown as it is. A server that does not report it leaves it undefined.
    readonly property string kind: client_type === undefined ? qsTr("A phone")
                                   : client_type > 0 ? qsTr("A device (client type %1)").arg(client_type)
                                   : qsTr("A device that has not said what it is yet")
    readonly property string summary: qsTr("%1, %2 at %3").arg(kind).arg(identity).arg(address)

    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Phone %1 of %2: %3").arg(index + 1).arg(count).arg(summary)

    function arm() {
        armed = false
        guard.restart()
    }
    function answer(action) {
        if (!armed)
            return
        armed = false  // one answer per phone: a second click waits for the list to settle
        if (action === "allow")
            serverClient.allow(identity)
        else if (action === "once")
            serverClient.allowOnce(identity)
        else
            serverClient.deny(identity)
    }

    Component.onCompleted: {
        arm()
        if (index === 0)
            allowOnce.forceActiveFocus()
    }
    onYChanged: arm()
    onIndexChanged: if (index === 0) allowOnce.forceActiveFocus()
    Timer { id: guard; interval: 600; onTriggered: entry.armed = true }

    Keys.onReturnPressed: answer("once")
    Keys.onEnterPressed: answer("once")
    Keys.onEscapePressed: leave()

    ColumnLayout {
        anchors.fill: parent
        spacing: 4
        Label {
            objectName: "approvalText"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 16
            font.bold: true
            text: (entry.count > 1 ? qsTr("%1 of %2: ").arg(entry.index + 1).arg(entry.count) : "")
                  + qsTr("%1 wants to control this computer").arg(entry.kind)
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: (entry.byHardware ? qsTr("Hardware address %1, at %2").arg(entry.identity).arg(entry.address)
                                    : qsTr("At %1 (not on this computer's local network, so known by its address only)")
                                          .arg(entry.address))
                  + (entry.sessions > 1 ? qsTr(", %1 connections").arg(entry.sessions) : "")
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Asked at %1").arg(new Date(entry.since * 1000).toLocaleTimeString(Qt.locale(), Locale.ShortFormat))
            Accessible.name: text
        }
        Label {
            objectName: "approvalReason"
            Layout.fillWidth: true
            visible: entry.reason !== ""
            wrapMode: Text.Wrap
            color: "#c0392b"
            text: entry.reason
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            layoutDirection: Qt.RightToLeft
            Button {
                objectName: "denyButton"
                text: qsTr("Deny")
                opacity: entry.armed ? 1 : 0.5
                Accessible.name: qsTr("Deny %1").arg(entry.identity)
                onClicked: entry.answer("deny")
            }
            Button {
                objectName: "allowOnceButton"
                text: qsTr("Allow once")
                opacity: entry.armed ? 1 : 0.5
                id: allowOnce
                Accessible.name: qsTr("Allow %1 once").arg(entry.identity)
                onClicked: entry.answer("once")
            }
            Button {
                objectName: "allowButton"
                text: qsTr("Allow always")
                highlighted: true
                opacity: entry.armed ? 1 : 0.5
                Accessible.name: qsTr("Allow %1 always").arg(entry.identity)
                onClicked: entry.answer("allow")
            }
        }
    }
}
