// Processes and the ports they hold, as /proc shows them: whether a process lives, whether it holds a
// listener (what proves that a server's word about itself is its own), and who holds a port, named
// for the user. None of it tells by a process's name whether it is this app folder's server.
#pragma once

#include <QString>

#include <sys/types.h>

// Whether pid is a process of this user that has not ended (one ended but not reaped yet has).
bool processAlive(pid_t pid);

// Whether pid, a process of this user, has a socket listening on this TCP port open.
bool holdsListener(pid_t pid, int port);

// The process listening on this TCP port (UDP with udp), as a sentence's subject: "another Norvane
// server (process 123, configuration /x/server.conf)", "another program (nc, process 77)", or "another
// program" when its owner cannot be seen (another user's). Empty when nothing listens there.
QString portHolder(int port, bool udp = false);
