// Syntax-check stand-in for macOS's TCP socket options (<netinet/tcp.h>), whose keepalive idle time is
// TCP_KEEPALIVE where Linux has TCP_KEEPIDLE. Values as macOS defines them.
#pragma once

#define TCP_NODELAY 0x01
#define TCP_KEEPALIVE 0x10   // seconds of silence before the first keepalive probe
#define TCP_KEEPINTVL 0x101  // seconds between probes
#define TCP_KEEPCNT 0x102    // unanswered probes before the connection is dropped
