// Stopping the background server when the application quits: SIGTERM to the process number in the
// pid file "server.pid" of the app folder, which the launcher writes when it starts the server; but only
// when that process proves to be this app folder's server (server_identity.h), since a pid file outlives
// its process and the number may by now name anything.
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

// Sends SIGTERM to pid and waits up to waitMs for it to end; true when it has. Only for a pid that
// provenServerAt() has just named: nothing else is signalled.
bool terminateServer(pid_t pid, int waitMs = 3000);

// Stops the server the pid file names when the server answering on listener proves to be that very
// process and this configPath's server (provenServerAt); a server just started may not answer yet, so
// while the file's process runs it is given up to proveMs to. Then waits up to waitMs for it to end, and
// removes the pid file once it has, or when the file names no such server (then it is stale, or the
// server running was started outside the application and stays). True when no server of the file
// runs any more.
bool stopServer(const QString &pidFile, const QString &configPath, const QString &listener, int proveMs = 0,
                int waitMs = 3000);
