// The held-input record of every Linux backend: the lines noted since nothing was last held (a text
// presses and releases many keys: writing on each new one, not on each stroke, keeps it to a few
// writes), and the release of an earlier process's record by the backend that wrote it.
#include "held_record.h"

#include "bridge_log.h"
#include "linux_backends.h"
#include "x11_record.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <sstream>

namespace {

struct held_state {
    std::mutex mutex;
    std::string path;
    std::string backend;
    std::string display;
    std::set<std::string> lines;
};
held_state g_held;

// With the mutex held.
void write_held()
{
    if (!g_held.path.empty())
        x11_record_write(g_held.path, {g_held.display, g_held.backend, {g_held.lines.begin(), g_held.lines.end()}});
}

// X11 writes no backend line (so that records of earlier versions read the same). KWin keeps what a
// fake-input device held after its connection went; GNOME releases what a session held, except the
// level modifiers it pressed for keysyms (the portal on GNOME posts through such a session too); the
// wlroots devices' state goes with them.
int release_by_writer(const x11_record &earlier)
{
    if (earlier.backend.empty())
        return x11_held_release(earlier);
    if (earlier.backend == backend_name(backend_kind::kde))
        return kwin_held_release(earlier);
    return wayland_held_release(earlier);
}

} // namespace

void held_record_note(const std::string &display, const std::string &line)
{
    std::lock_guard lock(g_held.mutex);
    if (!g_held.lines.insert(line).second && g_held.display == display)
        return;
    g_held.display = display;
    write_held();
}

void held_record_none()
{
    std::lock_guard lock(g_held.mutex);
    if (g_held.lines.empty())
        return;
    g_held.lines.clear();
    write_held();
}

int held_record_start(const std::string &path, backend_kind backend)
{
    const char *name = backend == backend_kind::x11 ? "" : backend_name(backend);
    auto earlier = x11_record_read(path);
    int released = earlier ? release_by_writer(*earlier) : 0;
    if (released < 0 && earlier->backend == name)
        return -1;
    if (released < 0)
        bridge_log_write(k_log_bridge, spdlog::level::warn,
                         "inputbridge: dropped the held-input record of the {} backend for display {}: it cannot be "
                         "reached from this session, and what was held went with it",
                         earlier->backend.empty() ? "x11" : earlier->backend, earlier->display);
    std::lock_guard lock(g_held.mutex);
    g_held.path = path;
    g_held.backend = name;
    write_held();
    return std::max(released, 0);
}

std::vector<std::array<uint32_t, 2>> held_record_entries(const x11_record &record, std::string_view kind)
{
    std::vector<std::array<uint32_t, 2>> entries;
    for (const std::string &line : record.lines) {
        std::istringstream in(line);
        std::string word;
        std::array<uint32_t, 2> numbers{};
        if (in >> word >> numbers[0] && word == kind) {
            in >> numbers[1];
            entries.push_back(numbers);
        }
    }
    return entries;
}
