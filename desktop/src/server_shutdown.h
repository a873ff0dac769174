// Stopping the background server when the application quits: SIGTERM to the process number in the
// pid file "server.pid" of the app folder, which the launcher writes when it starts the server.
#pragma once

#include <QString>

#include <sys/types.h>

#include <optional>

// The pid file's path; empty when there is no app folder.
QString serverPidFile();

// The process to signal: the file's UTF-8 text, trimmed of white space and newlines, read as a signed
// 32-bit decimal number (an optional + or -, then digits only) that is greater than 0. Nothing when the
// file is missing, unreadable, not UTF-8, blank or holds anything else.
std::optional<pid_t> serverPidToSignal(const QString &pidFile);

// Sends SIGTERM to serverPidToSignal(pidFile), if any. Nothing is logged or waited for, the file is
// left in place, and a failed kill (no such process, no permission) goes unnoticed.
void stopServer(const QString &pidFile);
