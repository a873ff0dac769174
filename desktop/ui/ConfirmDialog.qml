// A question with a plain sentence of what saying yes does, and two answers; the safe one has the focus.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: dialog
    property string text: ""
    property string acceptText: qsTr("OK")
    property string rejectText: qsTr("Cancel")
    property var onYes: null  // called when accepted

    // Opens with this question; yes() runs when the user accepts.
    function ask(title, text, acceptText, yes) {
        dialog.title = title
        dialog.text = text
        dialog.acceptText = acceptText
        dialog.onYes = yes
        open()
    }

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 32 : 480, 520)
    onOpened: rejectButton.forceActiveFocus()
    onAccepted: if (onYes) onYes()

    Label {
        width: parent.width
        text: dialog.text
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    footer: DialogButtonBox {
        Button {
            text: dialog.acceptText
            objectName: "confirmAccept"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
        }
        Button {
            id: rejectButton
            text: dialog.rejectText
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
            Keys.onReturnPressed: dialog.reject()
        }
    }
}
