// Launch at login through an XDG autostart entry.
#include "launch_at_login.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/norvane.desktop");
}

// Hidden=true in the [Desktop Entry] group; the same key in an action's group means something else.
bool entryIsHidden(const QByteArray &text)
{
    bool inEntryGroup = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inEntryGroup && equals > 0 && line.left(equals).trimmed() == "Hidden")
            return line.mid(equals + 1).trimmed() == "true";
    }
    return false;
}

// Empty on success, else why not.
QString writeEntry()
{
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create %1").arg(folder);
    QSaveFile file(path);
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=Norvane\nExec="
                            + xdgExecValue(QCoreApplication::applicationFilePath()) + " --autostart"
                            + "\nX-GNOME-Autostart-enabled=true\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return file.errorString();
    return QString();
}

QString removeEntry()
{
    QFile file(entryPath());
    if (!file.exists() || file.remove())
        return QString();
    return file.errorString();
}

} // namespace

// Exec quotes the program: in double quotes, with " ` $ and the backslash escaped by a backslash, and
// % doubled (it starts a field code). The value is then a string of the key file, whose own escapes apply first when
// it is read: every backslash is doubled again, and line breaks and tabs written as escapes. GLib
// refuses an entry whose Exec does not read back this way.
QByteArray xdgExecValue(const QString &program)
{
    QByteArray quoted = "\"";
    for (const char c : program.toUtf8()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c == '%' ? QByteArray("%%") : QByteArray(1, c);
    }
    quoted += '"';
    QByteArray value;
    for (const char c : quoted)
        value += c == '\\' ? QByteArray("\\\\") : c == '\n' ? QByteArray("\\n") : c == '\t' ? QByteArray("\\t")
                 : c == '\r' ? QByteArray("\\r") : QByteArray(1, c);
    return value;
}

bool launchAtLoginIsEnabled()
{
    QFile file(entryPath());
    return file.open(QIODevice::ReadOnly) && !entryIsHidden(file.readAll());
}

void launchAtLoginSetEnabled(bool enabled)
{
    const QString error = enabled ? writeEntry() : removeEntry();
    if (!error.isEmpty())
        qWarning("Failed to %s launch at login: %s", enabled ? "enable" : "disable", qUtf8Printable(error));
}
