// What the server can start with: strict listener addresses, and the values of the keys it reads.
// Start-up and the HTTP interface's configuration changes use the same checks, so a change the
// interface accepts never keeps the user's server from starting.
#pragma once

#include <sys/socket.h>

#include <string>

// Reads "a.b.c.d:port" (and, with `ipv6`, "[address]:port") into `out`: the address a literal,
// the port all digits, 1 to 65535. False for anything else (a missing or partly numeric port
// included), `out` then unspecified.
[[nodiscard]] bool zu_parse_listener(const char *text, bool ipv6, sockaddr_storage *out);

// Why the server could not start with this value of section.key, or "" when it can (keys the
// server does not read are never refused).
std::string zu_config_refusal(const char *section, const char *key, const char *value);
