// Starting and restarting the background server.
#include "server_launcher.h"

#include "app_folder.h"
#include "config_file.h"
#include "server_shutdown.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <signal.h>

namespace {

constexpr int kPollMs = 50;
constexpr int kStopWaitMs = 10000;  // the server's ordered teardown takes well under this

bool processAlive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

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

QString ServerLauncher::logFile() const
{
    return configFileValue(configPath(), QStringLiteral("logger"), QStringLiteral("file"));
}

bool ServerLauncher::ensureRunning()
{
    if (appFolder().isEmpty() || !QDir().mkpath(appFolder()))
        return false;
    if (!QFile::exists(configPath()) && !writeDefaultConfig())
        return false;
    const std::optional<pid_t> pid = serverPidToSignal(serverPidFile());
    return (pid && processAlive(*pid)) || start();
}

void ServerLauncher::restart()
{
    if (m_stopPoll.isActive())
        return;  // a restart is already on its way
    const std::optional<pid_t> pid = serverPidToSignal(serverPidFile());
    if (!pid || !processAlive(*pid)) {
        emit restarted(ensureRunning());
        return;
    }
    ::kill(*pid, SIGTERM);
    m_stopping = *pid;
    m_pollsLeft = kStopWaitMs / kPollMs;
    m_stopPoll.start();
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
    QSaveFile pidFile(serverPidFile());
    const QByteArray text = QByteArray::number(pid) + '\n';
    return pidFile.open(QIODevice::WriteOnly) && pidFile.write(text) == text.size() && pidFile.commit();
}

void ServerLauncher::pollStopped()
{
    if (processAlive(m_stopping) && --m_pollsLeft > 0)
        return;
    m_stopPoll.stop();
    // Still alive after the wait: it would hold the ports, and a second server would fail on them.
    emit restarted(!processAlive(m_stopping) && start());
}
