// Placeholder scene of the interface: the application's name until the pages land.
import QtQuick
import QtQuick.Controls

Pane {
    Label {
        objectName: "title"
        anchors.centerIn: parent
        text: "Norvane"
        font.pixelSize: 32
    }
}
