// Stopping the background server through its pid file.
#include "server_shutdown.h"

#include "app_folder.h"
#include "server_identity.h"
#include "server_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QStringDecoder>

#include <signal.h>

#include <cstdint>

namespace {

// An optional sign, then one or more of 0-9 and nothing else, within the signed 32-bit range.
std::optional<int32_t> parseInt32(QStringView text)
{
    // The sign is split off and the digits are read as a magnitude. For "-2147483648", the
    // magnitude 2147483648 equals INT32_MAX + 1, so it passes the digit loop, and negating it
    // lands exactly on INT32_MIN.
    const bool negative = text.startsWith(u'-');
    const QStringView digits = negative || text.startsWith(u'+') ? text.mid(1) : text;
    if (digits.isEmpty())
        return std::nullopt;
    int64_t value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // The bound is INT32_MAX + 1 so that INT32_MIN's magnitude still fits. The value stops one
        // digit past that, near 2.1e10, far inside int64_t.
        if (value > int64_t(INT32_MAX) + 1)  // stop before a long run of digits overflows
            return std::nullopt;
    }
    value = negative ? -value : value;
    // "+2147483648" gets through the loop but fails here, since only the negative side reaches
    // that magnitude.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int32_t(value);
}

} // namespace

QString serverPidFile()
{
    const QString folder = appFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/server.pid");
}

std::optional<pid_t> serverPidToSignal(const QString &pidFile)
{
    QFile file(pidFile);
    // An empty path, which serverPidFile() gives without an app folder, yields nothing without
    // opening anything.
    if (pidFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(file.readAll());
    // The whole file is decoded first, so bytes that are not UTF-8 yield nothing rather than
    // replacement characters being parsed.
    if (utf8.hasError())
        return std::nullopt;
    const std::optional<int32_t> pid = parseInt32(text.trimmed());
    // 0 and negative numbers are refused because kill() would take them as a process group or
    // every process, not one process.
    if (!pid || *pid <= 0)
        return std::nullopt;
    return pid_t(*pid);
}

bool terminateServer(pid_t pid, int waitMs)
{
    ::kill(pid, SIGTERM);
    const QDeadlineTimer deadline(waitMs);
    // Polls every 20 ms. processAlive() counts a zombie as ended, so a process that exited but is
    // not reaped yet ends the wait.
    while (processAlive(pid) && !deadline.hasExpired())
        QThread::msleep(20);
    // Checked once more after the loop, so a process that ended during the last sleep still
    // reports true.
    return !processAlive(pid);
}

bool stopServer(const QString &pidFile, const QString &configPath, const QString &listener, int proveMs, int waitMs)
{
    const std::optional<pid_t> pid = serverPidToSignal(pidFile);
    // Asks provenServerAt() afresh on each call. Without a pid in the file, nothing is ever
    // proven.
    const auto proven = [&] { return pid && provenServerAt(listener, configPath) == *pid; };
    const QDeadlineTimer proving(proveMs);
    bool ours = proven();
    // Retries only while the file's process still runs. With proveMs 0 the deadline has already
    // passed, so there is a single try.
    while (!ours && pid && processAlive(*pid) && !proving.hasExpired()) {
        QThread::msleep(50);
        ours = proven();
    }
    if (ours && !terminateServer(*pid, waitMs))
        return false;  // still running: the file goes on naming it
    // Reached when the process was stopped or never proven; the file goes in both cases.
    QFile::remove(pidFile);
    return true;
}
