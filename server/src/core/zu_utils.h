// Small stateless helpers over the host: memory, paths, the executable, peers, MACs, display scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Frees *ptr and sets it to null; does nothing for a null address or pointer.
template <typename T>
void safe_free(T **ptr)
{
    if (ptr != nullptr && *ptr != nullptr) {
        free(*ptr);
        *ptr = nullptr;
    }
}

// Home directory of the real user from the password database (HOME is not consulted).
// Returns 0, or -1 for a null buffer, a zero size or an account without a home directory.
int zu_get_home_dir(char *buf, size_t size);

// The user's app folder: NV_APP_DIR when set (tests and portable set-ups), else the platform's
// folder in the home directory from the password database. Empty when unknown.
std::string zu_app_dir();

// The UTF-8 bytes of one Unicode scalar value.
std::string zu_utf8_of(uint32_t code_point);

// The path buffer size the server uses.
int get_real_path_limit();

// 1 if the path (backslashes read as slashes) names anything, else 0.
int file_exists(const char *path);

// Always 0: this platform has no such session.
int zu_is_wayland_session();

// Backslashes become slashes and trailing slashes are removed, in place.
void zu_normalize_path(char *path);

// Creates every missing directory on the path (mode 0755). 0 if it exists afterwards, else -1.
int zu_ensure_dir(const char *path);

// Writes the peer's IPv4 address text, or "unknown" when the socket has no peer.
void zu_get_peer_addr(int fd, char *buf, size_t size);

// Absolute path of the running executable. 0, or -1 when the buffer is too small.
int zu_get_executable_path(char *buf, uint32_t size);

// Cuts the path at its last separator in place and returns it, or null when it has none.
char *zu_get_dir_path(char *path);

// Comma-separated MAC list of the host's non-loopback interfaces, owned by the caller (free),
// or null when there is none.
char *zu_get_macs_csv();

// Scale factor of the main display: NV_DISPLAY_SCALE when it holds a positive number, else the
// platform's answer as last read by zu_primary_scale_refresh, else 1.0. Cheap: any thread.
float zu_primary_scale();
// Reads the platform's answer again (an X connection or a D-Bus call): not on the network loop,
// except once at start.
void zu_primary_scale_refresh();

// Replaces the file at `path` whole with `content`, created with `mode`, through a temporary file
// in the same folder and a rename: a crash never leaves it half written. 0, or -1 with errno set.
[[nodiscard]] int zu_write_file_atomic(const std::string &path, const std::string &content, unsigned mode);
