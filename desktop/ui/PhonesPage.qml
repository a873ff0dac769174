// The phones this computer trusts; a forgotten one asks again when it next connects.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: page
    contentWidth: availableWidth

    ColumnLayout {
        width: page.availableWidth
        Label {
            Layout.margins: 12
            visible: serverClient.trustedPhones.length === 0
            text: qsTr("No phone is trusted yet.")
        }
        Repeater {
            model: serverClient.trustedPhones
            RowLayout {
                required property var modelData
                Layout.leftMargin: 12
                Label {
                    Layout.fillWidth: true
                    text: qsTr("%1 (last at %2), allowed %3").arg(modelData.identity).arg(modelData.address)
                              .arg(new Date(modelData.allowed_at * 1000).toLocaleString(Qt.locale(), Locale.ShortFormat))
                }
                Button {
                    text: qsTr("Forget")
                    onClicked: serverClient.forget(modelData.identity)
                }
            }
        }
    }
}
