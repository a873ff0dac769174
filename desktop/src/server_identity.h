// Which server is this app folder's: the one that says so and is believed. GET /status on the app
// folder's HTTP listener answers with the server's pid and the configuration it read; the server is
// ours only when that pid is a live process of this user holding that very listener, and that
// configuration is this app folder's server.conf. A process's name or arguments prove nothing (a
// developer's ./server, another app folder's argument-less norvane-server), and the application never
// signals a process this does not prove.
#pragma once

#include <QString>
#include <QVariantMap>

#include <sys/types.h>

// The pid a /status reply from the listener ("127.0.0.1:45104", "[::1]:45104") proves to be the
// server of the configuration at configPath; 0 when it proves nothing.
pid_t provenServer(const QVariantMap &status, const QString &listener, const QString &configPath);

// Asks the listener for GET /status, waiting up to waitMs, and proves it as provenServer() does; 0 when
// nothing answers, or what answers is not the server of configPath. Blocks: for starting, restarting
// and quitting, not for the interface's polls (which have the reply already).
pid_t provenServerAt(const QString &listener, const QString &configPath, int waitMs = 2000);
