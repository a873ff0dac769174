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

QString procPath(pid_t pid, const char *entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ownedByUs(pid_t pid)
{
    return pid > 0 && QFileInfo(procPath(pid, "")).ownerId() == ::getuid();
}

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

// Whether pid, a process of ours, has one of these sockets open.
bool hasSocket(pid_t pid, const QStringList &inodes)
{
    if (inodes.isEmpty() || !ownedByUs(pid))
        return false;
    const QDir fds(procPath(pid, "fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        for (const QString &inode : inodes)
            if (target.endsWith(QStringLiteral("socket:[%1]").arg(inode)))
                return true;
    }
    return false;
}

// The process of ours with one of these sockets open; 0 when none of ours has.
pid_t socketOwner(const QStringList &inodes)
{
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (number && hasSocket(pid, inodes))
            return pid;
    }
    return 0;
}

// The same file named two ways (a symbolic link, "a/../b") compares equal; a missing one by its text.
QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// The configuration a program named like the server would read, for naming it to the user only: its
// name and arguments say what it may be, never that it is this app folder's server. Empty for a
// program of another name.
QString serverLikeConfig(pid_t pid)
{
    QString exe = QFile::symLinkTarget(procPath(pid, "exe"));
    exe.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    const QString name = QFileInfo(exe).fileName();
    if (name != QStringLiteral("server") && name != QStringLiteral("norvane-server"))
        return QString();
    const QList<QByteArray> args = readAll(procPath(pid, "cmdline")).split('\0');
    if (args.size() > 1 && !args[1].isEmpty()) {
        // A relative argument was read from the server's working folder.
        const QString cwd = QFile::symLinkTarget(procPath(pid, "cwd"));
        return canonical(QDir(cwd).absoluteFilePath(QFile::decodeName(args[1])));
    }
    // Without one it reads server.conf beside itself, else the app folder's.
    const QString beside = QFileInfo(exe).absolutePath() + QStringLiteral("/server.conf");
    return canonical(QFileInfo::exists(beside) ? beside : appFolder() + QStringLiteral("/server.conf"));
}

} // namespace

bool processAlive(pid_t pid)
{
    if (!ownedByUs(pid))
        return false;
    // "pid (name) S ...": the state follows the name's closing parenthesis; Z is a zombie.
    const QByteArray stat = readAll(procPath(pid, "stat"));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

bool holdsListener(pid_t pid, int port)
{
    return port > 0 && hasSocket(pid, listeningInodes(port, false));
}

QString portHolder(int port, bool udp)
{
    const QStringList inodes = listeningInodes(port, udp);
    if (inodes.isEmpty())
        return QString();
    const pid_t pid = socketOwner(inodes);
    if (pid == 0)
        return QStringLiteral("another program");
    if (const QString config = serverLikeConfig(pid); !config.isEmpty())
        return QStringLiteral("another Norvane server (process %1, configuration %2)").arg(pid).arg(config);
    const QString name = QString::fromUtf8(readAll(procPath(pid, "comm"))).trimmed();
    return QStringLiteral("another program (%1, process %2)").arg(name).arg(pid);
}
