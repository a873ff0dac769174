// The host platform seam: what the server needs from the operating system beyond POSIX.
// One implementation per platform (linux.cpp, macos.mm); nothing else calls the platform directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/zu_logger.h"

// Absolute path of the running executable. 0, or -1 when it does not fit the buffer.
int host_executable_path(char *buf, uint32_t size);

// The 6-byte link-level addresses of the non-loopback interfaces, in the order the system lists them.
// False when the interface list cannot be read.
bool host_link_addresses(std::vector<std::array<uint8_t, 6>> &out);

// Scale factor of the main display as the platform reports it, or 0 when it reports none.
float host_display_scale();
// Whether the process runs where input has a display to go to (a desktop session).
bool host_has_display();

// Sends one message to the system log at the type matching the level.
void host_system_log(zu_log_level level, const char *message);

// The application folder relative to the user's home ("Library/Norvane" on macOS).
const char *host_app_subdir();

enum host_power_action { HOST_POWER_OFF, HOST_RESTART, HOST_SLEEP };
// The system's own command for the action, run through the shell.
const char *host_power_command(host_power_action action);

// Bridge key code of the modifier of the select-all and copy shortcuts (Control here, Command on macOS).
uint32_t host_shortcut_modifier_key();

// A pipe whose two ends do not block and are closed across exec. 0, or -1 with errno set.
int host_pipe(int fds[2]);

// Turns on TCP keepalive for a connected socket: the first probe after `idle_seconds` of silence,
// then one every `interval_seconds`, and the connection is dropped after `probes` unanswered ones.
void host_tcp_keepalive(int fd, int idle_seconds, int interval_seconds, int probes);

// The hardware address ("aa:bb:cc:dd:ee:ff") the system's neighbour table holds for an IPv4 peer on
// a local link, or the empty text when it holds none complete.
std::string host_neighbour_address(const std::string &ipv4);
