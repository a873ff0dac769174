// The question for the phones that wait: each acts on this computer only once the user allows it. Every
// waiting phone is listed, in the order it asked, with its own answers, so an answer is always for the
// phone written beside it. Enter answers "Allow once" for the phone with the focus (the safe default);
// Escape leaves them all waiting and closes the prompt until another phone asks.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: prompt
    required property var phones  // the server client's waiting phones (a model)
    signal dismissed()
    color: "#a0000000"

    readonly property string heading: phones.count === 1 ? qsTr("A phone asks to control this computer")
                                                         : qsTr("%1 phones ask to control this computer").arg(phones.count)

    Accessible.role: Accessible.Dialog
    Accessible.name: heading
    Keys.onEscapePressed: prompt.dismissed()

    MouseArea { anchors.fill: parent }  // the pages underneath wait for the answer

    Pane {
        id: pane
        anchors.centerIn: parent
        width: Math.min(parent.width - 16, 720)
        height: Math.min(parent.height - 16, implicitHeight)
        padding: 16

        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Label {
                objectName: "approvalHeading"
                Layout.fillWidth: true
                text: prompt.heading
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("Allow always: trusted from now on, also after a restart. Allow once: for this connection only. "
                           + "Deny: disconnected and refused for 10 minutes. Enter allows once; Escape decides later.")
                Accessible.name: text
            }
            ListView {
                id: list
                objectName: "pendingList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: contentHeight
                clip: true
                spacing: 8
                model: prompt.phones
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: prompt.heading
                delegate: PendingPhone {
                    width: list.width
                    count: prompt.phones.count
                    onLeave: prompt.dismissed()
                }
            }
        }
    }
}
