// The question for a phone that waits: it acts on this computer only once the user allows it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: prompt
    required property var phone
    color: "#a0000000"

    MouseArea { anchors.fill: parent }  // the pages underneath wait for the answer

    Pane {
        anchors.centerIn: parent
        ColumnLayout {
            spacing: 16
            Label {
                objectName: "approvalText"
                text: qsTr("Phone %1 at %2 wants to control this computer").arg(prompt.phone.identity)
                          .arg(prompt.phone.address)
                font.pixelSize: 18
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    text: qsTr("Allow")
                    highlighted: true
                    onClicked: serverClient.allow(prompt.phone.identity)
                }
                Button {
                    text: qsTr("Allow once")
                    onClicked: serverClient.allowOnce(prompt.phone.identity)
                }
                Button {
                    text: qsTr("Deny")
                    onClicked: serverClient.deny(prompt.phone.identity)
                }
            }
        }
    }
}
