// Small stateless helpers over the host; the platform-specific parts come from host/.
#include "core/zu_utils.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

// The platform's display scale as last read; 1.0 until then.
std::atomic<float> g_host_scale{1.0f};

// Both kinds count, so a path written with backslashes splits like one written with slashes.
bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

int make_dir(const char *path)
{
    // An entry that already exists counts as made, so the walk in zu_ensure_dir passes over
    // folders that are already there.
    return mkdir(path, 0755) == 0 || errno == EEXIST ? 0 : -1;
}

// NV_DISPLAY_SCALE as a positive finite float, or 0 when unset or unusable.
float scale_from_environment()
{
    const char *text = getenv("NV_DISPLAY_SCALE");
    if (text == nullptr || text[0] == '\0')
        return 0.0f;
    char *end = nullptr;
    double value = strtod(text, &end);
    if (end == text || !std::isfinite(value) || value <= 0.0)
        return 0.0f;
    // A value too small for a float, such as 1e-50, becomes 0.0f when narrowed. It then counts as
    // unusable.
    return static_cast<float>(value) > 0.0f ? static_cast<float>(value) : 0.0f;
}

}  // namespace

int zu_get_home_dir(char *buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return -1;
    // The reentrant form: power actions read the home folder on their worker while the loop may too.
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // Uses the system's size hint when it gives one, else 16 KiB.
    std::vector<char> strings(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry{};
    struct passwd *pw = nullptr;
    // The buffer doubles on ERANGE: 16384, then 32768, and so on up to 1048576. After that the
    // loop stops, and a lookup that still fails leaves pw null.
    while (getpwuid_r(getuid(), &entry, strings.data(), strings.size(), &pw) == ERANGE && strings.size() < (1u << 20))
        strings.resize(strings.size() * 2);
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] == '\0')
        return -1;
    snprintf(buf, size, "%s", pw->pw_dir);  // cut to the buffer, always terminated
    return 0;
}

std::string zu_app_dir()
{
    // A set but empty NV_APP_DIR counts as unset.
    if (const char *dir = getenv("NV_APP_DIR"); dir != nullptr && dir[0] != '\0')
        return dir;
    char home[1024];
    if (zu_get_home_dir(home, sizeof home) != 0)
        return "";
    return std::string(home) + "/" + host_app_subdir();
}

int get_real_path_limit()
{
    return 1024;
}

int file_exists(const char *path)
{
    char copy[1024];
    // Works on a copy, so the caller's text is left unchanged. A path beyond 1023 bytes is cut.
    snprintf(copy, sizeof copy, "%s", path);
    for (char *c = copy; *c != '\0'; ++c)
        if (*c == '\\')
            *c = '/';
    struct stat st;
    return stat(copy, &st) == 0 ? 1 : 0;
}

int zu_is_wayland_session()
{
    return 0;
}

void zu_normalize_path(char *path)
{
    if (path == nullptr || path[0] == '\0')
        return;
    size_t len = strlen(path);
    for (size_t i = 0; i < len; ++i)
        if (path[i] == '\\')
            path[i] = '/';
    // Every trailing slash goes: "C:\dir\\" becomes "C:/dir", and "/" becomes empty.
    while (len > 0 && path[len - 1] == '/')
        path[--len] = '\0';
}

int zu_ensure_dir(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    char copy[512];
    snprintf(copy, sizeof copy, "%s", path);
    size_t len = strlen(copy);
    // Drops one trailing separator, but only from text of at least two characters, so "/" stays.
    if (len >= 2 && is_separator(copy[len - 1]))
        copy[--len] = '\0';
    // Each separator ends a prefix that is made in turn: "a/b/c" makes "a", then "a/b", and the
    // last line makes "a/b/c". Starting at 1 skips a leading "/". A separator right after ':' is
    // skipped, so a prefix such as "C:" is never made alone.
    for (size_t i = 1; i < len; ++i) {
        if (!is_separator(copy[i]) || copy[i - 1] == ':')
            continue;
        copy[i] = '\0';
        int rc = make_dir(copy);
        // The separator is written back as '/', whichever kind it was, and the later prefixes keep
        // it that way.
        copy[i] = '/';
        if (rc != 0)
            return -1;
    }
    return make_dir(copy);
}

void zu_get_peer_addr(int fd, char *buf, size_t size)
{
    struct sockaddr_storage addr;
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0) {
        // The text is cut to fit and always terminated; size must be at least 1.
        strncpy(buf, "unknown", size - 1);
        buf[size - 1] = '\0';
        return;
    }
    // Only an IPv4 peer's address is written here.
    if (addr.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(&addr)->sin_addr, buf,
                  static_cast<socklen_t>(size));
}

int zu_get_executable_path(char *buf, uint32_t size)
{
    return host_executable_path(buf, size);
}

char *zu_get_dir_path(char *path)
{
    if (path == nullptr)
        return nullptr;
    char *slash = strrchr(path, '/');
    char *backslash = strrchr(path, '\\');
    // The later of the two separators wins: "a\b/c" is cut to "a\b".
    char *cut = slash > backslash ? slash : backslash;
    if (cut == nullptr)
        return nullptr;
    *cut = '\0';
    return path;
}

char *zu_get_macs_csv()
{
    std::vector<std::array<uint8_t, 6>> macs;
    if (!host_link_addresses(macs))
        return nullptr;
    std::string csv;
    for (const auto &m : macs) {
        // All-zero addresses are left out of the list.
        if (m == std::array<uint8_t, 6>{})
            continue;
        char text[32];
        snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
        if (!csv.empty())
            csv += ',';
        csv += text;
    }
    // Null rather than an empty string when no address is left. The caller frees the copy.
    return csv.empty() ? nullptr : strdup(csv.c_str());
}

float zu_primary_scale()
{
    float scale = scale_from_environment();
    // The environment is read on every call, so the variable takes effect without a refresh.
    return scale > 0.0f ? scale : g_host_scale.load();
}

void zu_primary_scale_refresh()
{
    float scale = host_display_scale();
    // A zero, negative or non-finite answer is stored as 1.0.
    g_host_scale = scale <= 0.0f || !std::isfinite(scale) ? 1.0f : scale;
}

int zu_write_file_atomic(const std::string &path, const std::string &content, unsigned mode)
{
    std::string temp = path + ".XXXXXX";
    // mkstemp fills in the X's. The temporary file sits beside the target, so the rename stays on
    // one file system.
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return -1;
    bool written = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    for (size_t done = 0; written && done < content.size();) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        // EINTR retries the write. A zero return or any other error stops the loop with written
        // false.
        written = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    written = written && fsync(fd) == 0;
    // Keeps the errno of an earlier failure, which close could otherwise overwrite.
    int saved = errno;
    written = close(fd) == 0 && written;
    if (written && rename(temp.c_str(), path.c_str()) == 0)
        return 0;
    // When everything was written and only the rename failed, its errno is reported; otherwise the
    // earlier one. In both cases the temporary file is removed.
    saved = written ? errno : saved;
    unlink(temp.c_str());
    errno = saved;
    return -1;
}

std::string zu_utf8_of(uint32_t c)
{
    // Two bytes below 0x800: U+00E9 gives C3 A9. Three below 0x10000: U+20AC gives E2 82 AC.
    if (c < 0x80)
        return std::string(1, static_cast<char>(c));
    if (c < 0x800)
        return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    if (c < 0x10000)
        return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    // Four bytes from 0x10000: U+1F600 gives F0 9F 98 80.
    return {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
            static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}
