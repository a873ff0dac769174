// Processes and sockets as /proc shows them.
#include "server_process.h"

#include "app_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <unistd.h>

namespace {

const QStringList kServerNames{QStringLiteral("server"), QStringLiteral("norvane-server")};

QString procPath(pid_t pid, const char *entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same file named two ways (a symbolic link, "a/../b") compares equal; a missing one by its text.
QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

bool ownedByUs(pid_t pid)
{
    return QFileInfo(procPath(pid, "")).ownerId() == ::getuid();
}

} // namespace

std::optional<ServerProcess> serverProcess(pid_t pid)
{
    if (pid <= 0 || !ownedByUs(pid))
        return std::nullopt;
    QString exe = QFile::symLinkTarget(procPath(pid, "exe"));
    exe.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    if (exe.isEmpty() || !kServerNames.contains(QFileInfo(exe).fileName()))
        return std::nullopt;
    const QList<QByteArray> args = readAll(procPath(pid, "cmdline")).split('\0');
    ServerProcess found{pid, exe, QString()};
    if (args.size() > 1 && !args[1].isEmpty()) {
        // A relative argument was read from the server's working folder.
        const QString cwd = QFile::symLinkTarget(procPath(pid, "cwd"));
        found.configPath = canonical(QDir(cwd).absoluteFilePath(QFile::decodeName(args[1])));
    } else {
        // Without one (the user service) it reads server.conf beside itself, else the app folder's.
        const QString beside = QFileInfo(exe).absolutePath() + QStringLiteral("/server.conf");
        found.configPath = canonical(QFileInfo::exists(beside) ? beside : appFolder() + QStringLiteral("/server.conf"));
    }
    return found;
}

bool isServerOf(pid_t pid, const QString &configPath)
{
    const std::optional<ServerProcess> p = serverProcess(pid);
    return p && p->configPath == canonical(configPath);
}

std::optional<ServerProcess> serverWithConfig(const QString &configPath, pid_t hint)
{
    const QString wanted = canonical(configPath);
    const auto matches = [&wanted](pid_t pid) {
        const std::optional<ServerProcess> p = serverProcess(pid);
        return p && p->configPath == wanted ? p : std::nullopt;
    };
    if (const auto found = matches(hint))
        return found;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (number && pid != hint && pid != ::getpid())
            if (const auto found = matches(pid))
                return found;
    }
    return std::nullopt;
}

namespace {

// The socket inodes listening on the port: TCP in state 0A (LISTEN), UDP bound (state 07).
QStringList listeningInodes(int port, bool udp)
{
    QStringList inodes;
    const char *kinds[] = {udp ? "/proc/net/udp" : "/proc/net/tcp", udp ? "/proc/net/udp6" : "/proc/net/tcp6"};
    for (const char *kind : kinds) {
        const QList<QByteArray> lines = readAll(QLatin1String(kind)).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].simplified().split(' ');
            if (f.size() < 10)
                continue;
            bool ok = false;
            const int local = f[1].mid(f[1].lastIndexOf(':') + 1).toInt(&ok, 16);
            if (ok && local == port && f[3] == (udp ? "07" : "0A"))
                inodes.append(QString::fromLatin1(f[9]));
        }
    }
    return inodes;
}

// The process of ours with one of these sockets open; 0 when none of ours has.
pid_t socketOwner(const QStringList &inodes)
{
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (!number || !ownedByUs(pid))
            continue;
        const QDir fds(procPath(pid, "fd"));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            for (const QString &inode : inodes)
                if (target.endsWith(QStringLiteral("socket:[%1]").arg(inode)))
                    return pid;
        }
    }
    return 0;
}

} // namespace

QString portHolder(int port, bool udp)
{
    const QStringList inodes = listeningInodes(port, udp);
    if (inodes.isEmpty())
        return QString();
    const pid_t pid = socketOwner(inodes);
    if (pid == 0)
        return QStringLiteral("another program");
    if (const std::optional<ServerProcess> server = serverProcess(pid))
        return QStringLiteral("another Norvane server (process %1, configuration %2)")
            .arg(pid)
            .arg(server->configPath.isEmpty() ? QStringLiteral("beside it") : server->configPath);
    const QString name = QString::fromUtf8(readAll(procPath(pid, "comm"))).trimmed();
    return QStringLiteral("another program (%1, process %2)").arg(name).arg(pid);
}
