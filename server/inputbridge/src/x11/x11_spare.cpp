// Spare keycodes: keys the current map leaves empty, borrowed to type keysyms no key produces.
#include "x11_spare.h"

#include "x11_display.h"
#include "x11_record.h"

#include <fmt/format.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

using clock = std::chrono::steady_clock;
using wall_clock = std::chrono::system_clock;

// The record of borrowed keys, shared by the simulators of every thread of the process: the keys
// bound now, and the keys whose binding was undone within the settle time (by this process, or by
// the previous one as its record tells), which must not be bound again before they settle.
struct borrowed_record {
    std::mutex mutex;
    std::string path;
    std::map<KeyCode, KeySym> keys;
    std::map<KeyCode, wall_clock::time_point> freed;
};
borrowed_record g_record;

// Lines "KEYCODE KEYSYM" (hexadecimal keysym) for bound keys and "KEYCODE 0 MS" for keys freed at
// MS milliseconds of the system clock.
void write_record(const std::string &display)
{
    if (g_record.path.empty())
        return;
    auto now = wall_clock::now();
    std::erase_if(g_record.freed, [&](const auto &entry) { return entry.second + k_spare_settle_time < now; });
    x11_record record{display, {}, {}};
    for (auto [keycode, sym] : g_record.keys)
        record.lines.push_back(fmt::format("{} {:x}", static_cast<unsigned>(keycode), sym));
    for (auto [keycode, when] : g_record.freed) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
        record.lines.push_back(fmt::format("{} 0 {}", static_cast<unsigned>(keycode), ms));
    }
    x11_record_write(g_record.path, record);
}

// Under g_record.mutex.
void note_locked(const std::string &display, KeyCode keycode, KeySym sym, wall_clock::time_point when)
{
    if (sym == NoSymbol) {
        g_record.keys.erase(keycode);
        g_record.freed[keycode] = when;
    } else {
        g_record.keys[keycode] = sym;
        g_record.freed.erase(keycode);
    }
    write_record(display);
}

// Under the record's lock, so that a binding on a connection to an X server that went away is either
// forgotten with the others or not recorded at all.
void note_binding(Display *dpy, KeyCode keycode, KeySym sym)
{
    std::lock_guard lock(g_record.mutex);
    if (x11_lost(dpy))
        return;
    note_locked(DisplayString(dpy), keycode, sym, wall_clock::now());
}

// When the key's binding was last undone, as the record knows it (epoch when it does not).
clock::time_point recorded_change(KeyCode keycode)
{
    std::lock_guard lock(g_record.mutex);
    auto it = g_record.freed.find(keycode);
    if (it == g_record.freed.end())
        return {};
    auto age = wall_clock::now() - it->second;
    return clock::now() - std::chrono::duration_cast<clock::duration>(age);
}

spare_key *find_key(spare_pool &pool, KeyCode keycode)
{
    auto it = std::find_if(pool.keys.begin(), pool.keys.end(), [&](const spare_key &k) { return k.keycode == keycode; });
    return it == pool.keys.end() ? nullptr : &*it;
}

// Both levels carry the keysym, so neither Shift nor Caps Lock changes what the key types.
void bind_key(Display *dpy, KeyCode keycode, KeySym sym)
{
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(dpy, keycode, 2, syms, 1);
    note_binding(dpy, keycode, sym);
}

// A key may be bound again once both its last stroke and its last change of binding have settled.
clock::time_point settled_at(const spare_key &key)
{
    return std::max(key.last_use, key.last_change) + k_spare_settle_time;
}

bool may_take(const spare_key &key, const std::set<KeyCode> &held, const std::set<KeySym> &keep)
{
    return held.count(key.keycode) == 0 && (key.bound == NoSymbol || keep.count(key.bound) == 0);
}

// The key to bind next: of the keys settled now free keys first, then the least recently used;
// when none has settled, the one that settles first. Null when none may be taken.
spare_key *next_key(spare_pool &pool, const std::set<KeyCode> &held, const std::set<KeySym> &keep)
{
    auto now = clock::now();
    auto rank = [&](const spare_key &k) {
        auto at = settled_at(k);
        return std::tuple(at > now, at > now ? at : clock::time_point{}, k.bound != NoSymbol, k.last_use);
    };
    spare_key *best = nullptr;
    for (spare_key &key : pool.keys)
        if (may_take(key, held, keep) && (best == nullptr || rank(key) < rank(*best)))
            best = &key;
    return best;
}

// The first-level keysym each keycode of the current map holds.
std::map<KeyCode, KeySym> current_keysyms(Display *dpy, const std::map<KeyCode, KeySym> &wanted)
{
    std::map<KeyCode, KeySym> current;
    for (auto [keycode, sym] : wanted) {
        int per_code = 0;
        x_ptr<KeySym> syms(XGetKeyboardMapping(dpy, keycode, 1, &per_code));
        current[keycode] = syms && per_code > 0 ? syms.get()[0] : NoSymbol;
    }
    return current;
}

// A line of the record: the keycode, its keysym (0 for a freed key) and when it was freed.
struct record_line {
    unsigned keycode = 0;
    KeySym sym = NoSymbol;
    long long freed_ms = 0;
};

std::optional<record_line> parse_line(const std::string &line)
{
    std::istringstream in(line);
    record_line out;
    if (!(in >> std::dec >> out.keycode >> std::hex >> out.sym) || out.keycode < 8 || out.keycode > 255)
        return std::nullopt;
    in >> std::dec >> out.freed_ms;
    return out;
}

// Undoes the bindings of a record that the map still holds (someone else may have reused a key),
// and notes every key it names as changed: just now for those given back.
bool give_back(const x11_record &record)
{
    auto dpy = x11_open_display();
    if (!dpy || record.display != DisplayString(dpy.get()))
        return dpy != nullptr;  // another display's keys are not ours to change
    std::map<KeyCode, KeySym> bound;
    for (const std::string &text : record.lines) {
        auto line = parse_line(text);
        if (!line)
            continue;
        auto keycode = static_cast<KeyCode>(line->keycode);
        if (line->sym != NoSymbol)
            bound[keycode] = line->sym;
        else
            g_record.freed[keycode] = wall_clock::time_point(std::chrono::milliseconds(line->freed_ms));
    }
    auto current = current_keysyms(dpy.get(), bound);
    auto now = wall_clock::now();
    return x11_checked(dpy.get(), [&] {
        for (auto [keycode, sym] : bound) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            if (current[keycode] != sym)
                continue;
            XChangeKeyboardMapping(dpy.get(), keycode, 2, none, 1);
            g_record.freed[keycode] = now;
        }
    });
}

} // namespace

void spare_pool_sync(spare_pool &pool, const keymap &map)
{
    std::erase_if(pool.keys, [&](spare_key &key) {
        if (key.bound != NoSymbol && keymap_first_keysym(map, key.keycode) != key.bound)
            key.bound = NoSymbol;
        return key.bound == NoSymbol && !keymap_key_is_empty(map, key.keycode);
    });
    // A key that became empty while this process ran was just given back by another one.
    auto now = clock::now();
    for (int code = map.desc->min_key_code; code <= map.desc->max_key_code; ++code) {
        auto keycode = static_cast<KeyCode>(code);
        if (keymap_key_is_empty(map, keycode) && !spare_pool_owns(pool, keycode))
            pool.keys.push_back(spare_key{keycode, NoSymbol, {}, pool.synced ? now : recorded_change(keycode)});
    }
    pool.synced = true;
}

bool spare_pool_owns(const spare_pool &pool, KeyCode keycode)
{
    return std::any_of(pool.keys.begin(), pool.keys.end(), [&](const spare_key &k) { return k.keycode == keycode; });
}

std::optional<KeyCode> spare_find(const spare_pool &pool, KeySym sym)
{
    for (const spare_key &key : pool.keys)
        if (key.bound == sym)
            return key.keycode;
    return std::nullopt;
}

void spare_note_use(spare_pool &pool, KeyCode keycode)
{
    if (spare_key *key = find_key(pool, keycode))
        key->last_use = clock::now();
}

size_t spare_available_now(const spare_pool &pool, const std::set<KeyCode> &held, const std::set<KeySym> &keep)
{
    auto now = clock::now();
    return std::count_if(pool.keys.begin(), pool.keys.end(),
                         [&](const spare_key &k) { return may_take(k, held, keep) && settled_at(k) <= now; });
}

size_t spare_bind(spare_pool &pool, Display *dpy, std::span<const KeySym> wanted, const std::set<KeyCode> &held,
                  const std::set<KeySym> &keep)
{
    size_t count = 0;
    bool ok = x11_checked(dpy, [&] {
        for (KeySym sym : wanted) {
            spare_key *key = next_key(pool, held, keep);
            // Nothing is bound on a lost connection: no waiting for a key to settle for it.
            if (key == nullptr || (count > 0 && settled_at(*key) > clock::now()) || x11_lost(dpy))
                break;
            std::this_thread::sleep_until(settled_at(*key));
            bind_key(dpy, key->keycode, sym);
            key->bound = sym;
            key->last_use = key->last_change = clock::now();
            ++count;
        }
    });
    return ok ? count : 0;
}

size_t spare_restore(spare_pool &pool, Display *dpy, bool wait)
{
    size_t still_bound = 0;
    x11_checked(dpy, [&] {
        for (spare_key &key : pool.keys) {
            if (key.bound == NoSymbol)
                continue;
            if (wait)
                std::this_thread::sleep_until(settled_at(key));
            else if (settled_at(key) > clock::now()) {
                ++still_bound;
                continue;
            }
            bind_key(dpy, key.keycode, NoSymbol);
            key.bound = NoSymbol;
            key.last_change = clock::now();
        }
    });
    return still_bound;
}

bool spare_record_open(const std::string &path)
{
    auto earlier = x11_record_read(path);
    std::lock_guard lock(g_record.mutex);
    bool ok = !earlier || give_back(*earlier);
    g_record.path = path;
    write_record(earlier ? earlier->display : std::string());
    return ok;
}

void spare_record_forget()
{
    std::lock_guard lock(g_record.mutex);
    g_record.keys.clear();
    g_record.freed.clear();
    write_record(std::string());
}
