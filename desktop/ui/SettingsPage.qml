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

    // One row per setting the page offers. What a value may be and its default come from the server's
    // description of its keys (GET /config?schema=1, or its executable for the file); a key it does
    // not describe is edited as text.
    readonly property var settings: [
        { section: "logger", key: "level", label: qsTr("Log level") },
        { section: "session", key: "listener", label: qsTr("Session listener") },
        { section: "command", key: "listener", label: qsTr("Command listener") },
        { section: "http", key: "listener", label: qsTr("HTTP listener") },
        { section: "input", key: "backend", label: qsTr("Input backend") },
        { section: "admission", key: "mode", label: qsTr("New phones") },
        { section: "admission", key: "allow", label: qsTr("Allowed without asking"), hint: "192.168.1.0/24, 10.0.0.7" },
        { section: "input", key: "clipboard_fallback", label: qsTr("Paste a text when typing it fails") },
        { section: "input", key: "clipboard_paste_key", label: qsTr("Paste key") }
    ]

    property var loaded: ({})     // section.key -> value as read (a key the file lacks: its default)
    property var described: ({})  // section.key -> the server's description of the key
    property var edits: ({})      // section.key -> value the user chose
    property bool loadedOnce: false
    property bool fromServer: false
    property string message: ""

    function name(s) { return s.section + "." + s.key }
    function choices(s) {
        const d = described[name(s)]
        return d && d.choices ? d.choices : null
    }
    function before(s) {
        const n = name(s)
        if (loaded[n] !== undefined) return loaded[n]
        const d = described[n]
        return d && d["default"] !== undefined ? d["default"] : ""
    }
    function current(s) {
        const n = name(s)
        return edits[n] !== undefined ? edits[n] : before(s)
    }
    function edit(s, value) {
        const e = Object.assign({}, edits)
        if (value === before(s)) delete e[name(s)]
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
            const described = {}
            for (const e of entries) {
                const n = e.section + "." + e.key
                if (read[n] === undefined)  // the first entry counts, as for the server
                    read[n] = e.value
                if (e.kind !== undefined && described[n] === undefined)
                    described[n] = e
            }
            page.loaded = read
            page.described = described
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
                    sourceComponent: index % 2 === 0 ? labelField : page.choices(setting) ? choiceField : textField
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
            ToolTip.visible: hovered && ToolTip.text !== ""
            ToolTip.text: page.described[page.name(setting)] ? page.described[page.name(setting)].description : ""
            Accessible.name: setting.label
            onTextEdited: page.edit(setting, text)
        }
    }
    Component {
        id: choiceField
        ComboBox {
            // A value the page does not offer (written by hand) is shown as it is, not as a choice.
            model: page.choices(setting).indexOf(page.current(setting)) >= 0 ? page.choices(setting)
                                                                              : page.choices(setting).concat([page.current(setting)])
            currentIndex: model.indexOf(page.current(setting))
            Accessible.name: setting.label
            onActivated: (i) => page.edit(setting, model[i])
        }
    }

    ConfirmDialog { id: confirm }
}
