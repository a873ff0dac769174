// What the server can start with: strict listener addresses, and the values of the keys it reads as
// the schema describes them. Start-up and the HTTP interface's configuration changes use the same
// checks, so a change the interface accepts never keeps the user's server from starting.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "config/zu_config_schema.h"

// Reads "a.b.c.d:port" (and, with `ipv6`, "[address]:port") into `out`: the address a literal,
// the port all digits, 1 to 65535. False for anything else (a missing or partly numeric port
// included), `out` then unspecified.
[[nodiscard]] bool zu_parse_listener(const char *text, bool ipv6, sockaddr_storage *out);

// Why the server cannot use `value` for this key, as start-up says it after "section.key: " (for
// instance "'LOUD' is not one of TRACE, DEBUG, ..."), or "" when it can.
std::string zu_config_problem(const zu_config_key &row, const char *value);

// The refusal of POST /config for section.key = value ("Invalid value for section.key: value"), or ""
// when the server could start with it (keys the server does not read are never refused).
std::string zu_config_refusal(const char *section, const char *key, const char *value);

// Logs, for each stored value of a key the server reads that it cannot use, one WARN naming what it
// uses instead where the key lets the server start anyway, else one FATAL line; and one FATAL line
// for each required key that is missing or empty. True when there is no FATAL line.
[[nodiscard]] bool zu_config_check_all(const zu_config *cfg);
