// The server's settings, read from and written to its configuration through the HTTP interface. The
// server reads its configuration once, so a change applies at its next start.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: page
    contentWidth: availableWidth

    property var values: ({})
    property string message: ""

    function value(section, key, fallback) {
        const v = values[section + "." + key]
        return v === undefined ? fallback : v
    }
    function entry(section, key, value) {
        return { section: section, key: key, value: value }
    }
    function save() {
        serverClient.writeConfig([
            entry("logger", "level", level.currentText),
            entry("session", "listener", sessionListener.text),
            entry("command", "listener", commandListener.text),
            entry("http", "listener", httpListener.text),
            entry("admission", "mode", mode.currentText),
            entry("admission", "allow", allow.text),
            entry("input", "clipboard_fallback", clipboardFallback.checked ? "1" : "0"),
            entry("input", "clipboard_paste_key", pasteKey.currentIndex === 1 ? "ctrl_v" : "Shift+Insert")
        ])
    }

    Component.onCompleted: serverClient.readConfig()

    Connections {
        target: serverClient
        function onConfigRead(entries) {
            const read = {}
            for (const e of entries)
                read[e.section + "." + e.key] = e.value
            page.values = read
            page.message = entries.length === 0 ? qsTr("The server did not answer: start it to change its settings.") : ""
        }
        function onConfigWritten(ok, message) {
            page.message = ok ? qsTr("Saved. The changes apply at the server's next start.")
                              : qsTr("Not saved: %1").arg(message)
        }
    }

    ColumnLayout {
        width: page.availableWidth
        GridLayout {
            Layout.margins: 12
            columns: 2

            Label { text: qsTr("Log level") }
            ComboBox {
                id: level
                model: ["TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF"]
                currentIndex: Math.max(0, model.indexOf(page.value("logger", "level", "INFO")))
            }
            Label { text: qsTr("Session listener") }
            TextField { id: sessionListener; text: page.value("session", "listener", "0.0.0.0:45102") }
            Label { text: qsTr("Command listener") }
            TextField { id: commandListener; text: page.value("command", "listener", "0.0.0.0:45103") }
            Label { text: qsTr("HTTP listener") }
            TextField { id: httpListener; text: page.value("http", "listener", "127.0.0.1:45104") }
            Label { text: qsTr("New phones") }
            ComboBox {
                id: mode
                model: ["ask", "open"]
                currentIndex: page.value("admission", "mode", "ask") === "open" ? 1 : 0
            }
            Label { text: qsTr("Allowed without asking") }
            TextField {
                id: allow
                placeholderText: "192.168.1.0/24, 10.0.0.7"
                text: page.value("admission", "allow", "")
            }
            Label { text: qsTr("Paste a text when typing it fails") }
            Switch {
                id: clipboardFallback
                checked: ["1", "true", "on", "yes"].indexOf(page.value("input", "clipboard_fallback", "on")) >= 0
            }
            Label { text: qsTr("Paste key") }
            ComboBox {
                id: pasteKey
                model: ["Shift+Insert", "Ctrl+V"]
                currentIndex: page.value("input", "clipboard_paste_key", "") === "ctrl_v" ? 1 : 0
            }
        }
        Label {
            Layout.leftMargin: 12
            text: qsTr("Changes apply at the server's next start.")
        }
        RowLayout {
            Layout.margins: 12
            Button {
                text: qsTr("Save")
                enabled: serverClient.running
                onClicked: page.save()
            }
            Button {
                text: qsTr("Reload")
                onClicked: serverClient.readConfig()
            }
            Button {
                text: qsTr("Restart server")
                onClicked: serverClient.restartServer()
            }
        }
        Label {
            Layout.leftMargin: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: page.message
        }
    }
}
