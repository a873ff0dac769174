// Stopping the background server when the application quits: SIGTERM to the process number in the
// pid file "server.pid" of the app folder, which the launcher writes when it starts the server; but only
// when that process is this app folder's server, since a pid file outlives its process and the number
// may by now name anything.
#pragma once

#include <QString>

#include <sys/types.h>

#include <optional>

// The pid file's path; empty when there is no app folder.
QString serverPidFile();

// The number in the pid file: its UTF-8 text, trimmed of white space and newlines, read as a signed
// 32-bit decimal number (an optional + or -, then digits only) that is greater than 0. Nothing when the
// file is missing, unreadable, not UTF-8, blank or holds anything else.
std::optional<pid_t> serverPidToSignal(const QString &pidFile);

// Sends SIGTERM to the pid file's process when it is a Norvane server started with configPath, waits
// up to waitMs for it to end, and removes the pid file once it has (or when it names no such server:
// then it is stale). Nothing else is ever signalled. True when no server of the file runs any more.
bool stopServer(const QString &pidFile, const QString &configPath, int waitMs = 3000);
