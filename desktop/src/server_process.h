// Which process a pid names, and who holds a port: what the application needs to know before it
// signals a process or calls a server its own. A pid file outlives its process (a crash, a reboot), and
// the number then may name anything; a server on our ports may belong to another app folder.
#pragma once

#include <QString>

#include <sys/types.h>

#include <optional>

struct ServerProcess {
    pid_t pid = 0;
    QString executable;  // what it runs, " (deleted)" left off for a binary rebuilt since it started
    QString configPath;  // its configuration argument, absolute; empty when it has none
};

// What pid runs, when it is a Norvane server ("server" or "norvane-server") of this user. Nothing for
// any other process, a process of another user, or no process at all.
std::optional<ServerProcess> serverProcess(pid_t pid);

// Whether pid is a Norvane server of this user started with the configuration at configPath.
bool isServerOf(pid_t pid, const QString &configPath);

// A Norvane server of this user started with the configuration at configPath (the pid file's process
// is looked at first, then every process, so a server started by the user's service manager counts).
std::optional<ServerProcess> serverWithConfig(const QString &configPath, pid_t hint = 0);

// The process listening on this TCP port (UDP with udp), as a sentence's subject: "another Norvane
// server (process 123, configuration /x/server.conf)", "another program (nc, process 77)", or "another
// program" when its owner cannot be seen (another user's). Empty when nothing listens there.
QString portHolder(int port, bool udp = false);
