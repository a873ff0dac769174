// Starting and restarting the background server.
#include "server_launcher.h"

#include "app_folder.h"
#include "config_file.h"
#include "msgpack_variant.h"
#include "server_identity.h"
#include "server_process.h"
#include "server_shutdown.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <signal.h>

namespace {

constexpr int kPollMs = 50;
constexpr int kStopWaitMs = 10000;  // the server's ordered teardown takes well under this
constexpr int kDescribeWaitMs = 5000;  // reading one file takes the server milliseconds
constexpr int kProveMs = 5000;  // a server answers within a second of its start; one not by then fails

// The listeners whose ports the server needs, and what each is for.
struct Listener {
    const char *section;
    bool udp;
    const char *purpose;
};
constexpr Listener kListeners[] = {
    {"session", false, "sessions"},
    {"command", true, "commands"},
    {"http", false, "this application's connection to it"},
};

// norvane-server beside the application (both are installed in the same bin folder, and the build
// puts a copy there), else the first one on PATH: an installed application never runs a build's.
QString serverExecutable()
{
    if (const QString chosen = qEnvironmentVariable("NV_SERVER_BIN"); !chosen.isEmpty())
        return chosen;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/norvane-server");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("norvane-server"));
    return onPath.isEmpty() ? beside : onPath;
}

} // namespace

ServerLauncher::ServerLauncher(QObject *parent)
    : QObject(parent)
    , m_executable(serverExecutable())
{
    m_stopPoll.setInterval(kPollMs);
    connect(&m_stopPoll, &QTimer::timeout, this, &ServerLauncher::pollStopped);
}

QString ServerLauncher::configPath() const
{
    return appFolder() + QStringLiteral("/server.conf");
}

QString ServerLauncher::httpListener() const
{
    const QString listener = configFileValue(configPath(), QStringLiteral("http"), QStringLiteral("listener"));
    return listener.isEmpty() ? QStringLiteral("127.0.0.1:45104") : listener;
}

QVariantList ServerLauncher::describedConfig() const
{
    QProcess server;
    server.setProgram(m_executable);
    server.setArguments({QStringLiteral("--config-schema"), configPath()});
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QIODevice::ReadOnly);
    bool decoded = false;
    QVariant listing;
    if (server.waitForFinished(kDescribeWaitMs) && server.exitStatus() == QProcess::NormalExit && server.exitCode() == 0)
        listing = msgpackDecode(server.readAllStandardOutput(), &decoded);
    else
        server.kill();
    return decoded && listing.typeId() == QMetaType::QVariantList ? listing.toList() : configFileEntries(configPath());
}

QString ServerLauncher::logFile() const
{
    return configFileValue(configPath(), QStringLiteral("logger"), QStringLiteral("file"));
}

pid_t ServerLauncher::ownServer() const
{
    return provenServerAt(httpListener(), configPath());
}

pid_t ServerLauncher::provenServer(const QVariantMap &status) const
{
    return ::provenServer(status, httpListener(), configPath());
}

bool ServerLauncher::startedHere(pid_t pid) const
{
    return pid > 0 && serverPidToSignal(serverPidFile()) == pid;
}

bool ServerLauncher::ensureRunning()
{
    if (appFolder().isEmpty() || !QDir().mkpath(appFolder()))
        return false;
    if (!QFile::exists(configPath()) && !writeDefaultConfig())
        return false;
    // A pid file naming anything but the server running is stale: a crash or a reboot left it, and its
    // number may be anyone's now.
    const pid_t running = ownServer();
    if (!startedHere(running))
        QFile::remove(serverPidFile());
    return running != 0 || start();
}

void ServerLauncher::restart()
{
    if (m_stopPoll.isActive())
        return;  // a restart is already on its way
    const pid_t pid = ownServer();
    if (pid == 0) {
        emit restarted(ensureRunning());
        return;
    }
    ::kill(pid, SIGTERM);
    m_stopping = pid;
    m_pollsLeft = kStopWaitMs / kPollMs;
    m_stopPoll.start();
    emit restartingChanged();
}

bool ServerLauncher::restarting() const
{
    return m_stopPoll.isActive();
}

QString ServerLauncher::portTrouble() const
{
    QStringList lines;
    for (const Listener &l : kListeners) {
        const QString listener = configFileValue(configPath(), QLatin1String(l.section), QStringLiteral("listener"));
        const int port = listener.mid(listener.lastIndexOf(u':') + 1).toInt();
        QString holder = port > 0 ? portHolder(port, l.udp) : QString();
        if (holder.isEmpty())
            continue;
        holder[0] = holder[0].toUpper();
        lines.append(tr("%1 is using port %2 (%3).").arg(holder).arg(port).arg(QLatin1String(l.purpose)));
    }
    return lines.join(u'\n');
}

void ServerLauncher::stopOwn()
{
    // One this launcher started may still be on its way to answering: quitting waits for it to.
    const bool startedNow = startedHere(m_started);
    if (!stopServer(serverPidFile(), configPath(), httpListener(), startedNow ? kProveMs : 0))
        qWarning("The server did not stop on SIGTERM; it keeps running");
}

bool ServerLauncher::stop()
{
    const pid_t pid = ownServer();
    if (pid != 0)
        ::kill(pid, SIGTERM);
    return pid != 0;
}

// The shipped configuration, logging into the app folder so that the interface can show the log.
bool ServerLauncher::writeDefaultConfig() const
{
    QFile shipped(QStringLiteral(":/defaults/server.conf"));
    if (!shipped.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = shipped.readAll();
    const QByteArray logLine = "\nfile=" + QFile::encodeName(appFolder() + QStringLiteral("/server.log"));
    text.insert(text.indexOf("[logger]") + qsizetype(sizeof "[logger]") - 1, logLine);
    QSaveFile out(configPath());
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

bool ServerLauncher::start()
{
    QProcess process;
    process.setProgram(m_executable);
    process.setArguments({configPath()});
    process.setWorkingDirectory(appFolder());
    // The server logs to its file; its console copy would otherwise land wherever the application's
    // output goes (a desktop session's error log) and outlive the application there.
    process.setStandardOutputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return false;
    m_started = pid_t(pid);
    QSaveFile pidFile(serverPidFile());
    const QByteArray text = QByteArray::number(pid) + '\n';
    return pidFile.open(QIODevice::WriteOnly) && pidFile.write(text) == text.size() && pidFile.commit();
}

void ServerLauncher::pollStopped()
{
    const bool alive = processAlive(m_stopping);
    if (alive && --m_pollsLeft > 0)
        return;
    m_stopPoll.stop();
    emit restartingChanged();
    // Still alive after the wait: it would hold the ports, and a second server would fail on them.
    if (!alive)
        QFile::remove(serverPidFile());
    emit restarted(!alive && start());
}
