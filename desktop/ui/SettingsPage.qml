// The server's settings, read afresh whenever the page is shown and after every start of the server:
// from the running server when it is this app folder's, else from its configuration file (which the
// page then edits itself, and says so). Save sends only what the user changed, so a value changed
// elsewhere meanwhile stays as it is. The server reads its configuration once: a change applies at its
// next start.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: page
    contentWidth: availableWidth

    property bool shown: false
    signal error(string message)

    // One row per setting: what the page offers, with the server's default for a key the file lacks.
    readonly property var settings: [
        { section: "logger", key: "level", label: qsTr("Log level"), choices: ["TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF"], fallback: "INFO" },
        { section: "session", key: "listener", label: qsTr("Session listener"), fallback: "" },
        { section: "command", key: "listener", label: qsTr("Command listener"), fallback: "" },
        { section: "http", key: "listener", label: qsTr("HTTP listener"), fallback: "" },
        { section: "admission", key: "mode", label: qsTr("New phones"), choices: ["ask", "open"], fallback: "ask" },
        { section: "admission", key: "allow", label: qsTr("Allowed without asking"), fallback: "", hint: "192.168.1.0/24, 10.0.0.7" },
        { section: "input", key: "clipboard_fallback", label: qsTr("Paste a text when typing it fails"), choices: ["1", "0"], fallback: "1" },
        { section: "input", key: "clipboard_paste_key", label: qsTr("Paste key"), choices: ["Shift+Insert", "ctrl_v"], fallback: "Shift+Insert" }
    ]

    property var loaded: ({})     // section.key -> value as read
    property var edits: ({})      // section.key -> value the user chose
    property bool loadedOnce: false
    property bool fromServer: false
    property string message: ""

    function name(s) { return s.section + "." + s.key }
    function current(s) {
        const n = name(s)
        if (edits[n] !== undefined) return edits[n]
        return loaded[n] !== undefined ? loaded[n] : s.fallback
    }
    function edit(s, value) {
        const e = Object.assign({}, edits)
        const before = loaded[name(s)] !== undefined ? loaded[name(s)] : s.fallback
        if (value === before) delete e[name(s)]
        else e[name(s)] = value
        edits = e
    }
    function reload() { serverClient.readConfig() }
    function loopback(listener) {
        const host = listener.replace(/:[0-9]*$/, "").replace(/^\[|\]$/g, "")
        return host === "localhost" || host === "::1" || /^127\./.test(host)
    }
    // The sentences for what a change lets in; empty when it is not risky.
    function risks() {
        const r = []
        const http = edits["http.listener"]
        if (http !== undefined && !loopback(http))
            r.push(qsTr("The HTTP listener %1 can be reached from other computers: anyone who reaches it can read and change "
                        + "these settings and allow any phone, their own included.").arg(http))
        if (edits["admission.mode"] === "open")
            r.push(qsTr("New phones: open lets every phone on your network control this computer without asking you."))
        return r
    }
    function save() {
        const entries = []
        for (const s of settings)
            if (edits[name(s)] !== undefined)
                entries.push({ section: s.section, key: s.key, value: edits[name(s)] })
        if (entries.length === 0) {
            message = qsTr("Nothing to save: no setting was changed.")
            return
        }
        const r = risks()
        if (r.length === 0) {
            serverClient.writeConfig(entries)
            return
        }
        confirm.ask(qsTr("Let more in?"), r.join("\n\n"), qsTr("Save anyway"), () => serverClient.writeConfig(entries))
    }

    onShownChanged: if (shown) reload()
    Component.onCompleted: reload()

    Connections {
        target: serverClient
        function onStarted() { page.reload() }
        function onConfigRead(entries, fromServer) {
            const read = {}
            for (const e of entries)
                if (read[e.section + "." + e.key] === undefined)  // the first entry counts, as for the server
                    read[e.section + "." + e.key] = e.value
            page.loaded = read
            page.edits = ({})
            page.fromServer = fromServer
            page.loadedOnce = true
        }
        function onConfigWritten(ok, message) {
            if (!ok) {
                page.message = qsTr("Not saved: %1").arg(message)
                page.error(page.message)
                return
            }
            page.message = serverClient.running ? qsTr("Saved. The changes apply at the server's next start.")
                                                : qsTr("Saved in the file. The changes apply when the server starts.")
            page.reload()
        }
    }

    ColumnLayout {
        width: page.availableWidth
        Label {
            objectName: "settingsSource"
            Layout.margins: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: page.fromServer ? qsTr("These are the running server's settings.")
                  : serverClient.foreign ? qsTr("Another Norvane server answers on this port, so these are your own settings file's, %1, edited directly.").arg(serverLauncher.configPath())
                  : qsTr("The server is not running: these are the settings in its file, %1, edited directly.").arg(serverLauncher.configPath())
            Accessible.name: text
        }
        GridLayout {
            Layout.margins: 12
            Layout.fillWidth: true
            columns: page.width > 560 ? 2 : 1
            enabled: page.loadedOnce
            Repeater {
                model: page.settings.length * 2
                delegate: Loader {
                    required property int index
                    readonly property var setting: page.settings[Math.floor(index / 2)]
                    Layout.fillWidth: index % 2 === 1
                    sourceComponent: index % 2 === 0 ? labelField : setting.choices ? choiceField : textField
                }
            }
        }
        Label {
            Layout.leftMargin: 12
            text: qsTr("Changes apply at the server's next start.")
        }
        Flow {
            Layout.margins: 12
            Layout.fillWidth: true
            spacing: 8
            Button {
                objectName: "saveButton"
                text: qsTr("Save")
                enabled: Object.keys(page.edits).length > 0
                onClicked: page.save()
            }
            Button {
                text: qsTr("Reload")
                onClicked: page.reload()
            }
            Button {
                // Not running (a port was taken, say): the same button starts it once the settings are mended.
                text: serverLauncher.restarting ? qsTr("Restarting…")
                      : serverClient.running ? qsTr("Restart server") : qsTr("Start server")
                enabled: !serverLauncher.restarting
                onClicked: serverClient.restartServer()
            }
        }
        Label {
            objectName: "settingsMessage"
            Layout.leftMargin: 12
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: page.message
            Accessible.name: text
        }
    }

    Component {
        id: labelField
        Label {
            text: setting.label
            wrapMode: Text.Wrap
        }
    }
    Component {
        id: textField
        TextField {
            text: page.current(setting)
            placeholderText: setting.hint || ""
            Accessible.name: setting.label
            onTextEdited: page.edit(setting, text)
        }
    }
    Component {
        id: choiceField
        ComboBox {
            // A value the page does not offer (written by hand) is shown as it is, not as a choice.
            model: setting.choices.indexOf(page.current(setting)) >= 0 ? setting.choices
                                                                       : setting.choices.concat([page.current(setting)])
            currentIndex: model.indexOf(page.current(setting))
            Accessible.name: setting.label
            onActivated: (i) => page.edit(setting, model[i])
        }
    }

    ConfirmDialog { id: confirm }
}
