// Spare keycodes: keys the current map leaves empty, borrowed to type keysyms no key produces.
#include "x11_spare.h"

#include "x11_display.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using clock = std::chrono::steady_clock;

// The record of borrowed keys, shared by the simulators of every thread of the process.
struct borrowed_record {
    std::mutex mutex;
    std::string path;
    std::map<KeyCode, KeySym> keys;
};
borrowed_record g_record;

// Rewrites the record whole through a temporary file, so that a crash never leaves half of it.
void write_record(const std::string &display)
{
    if (g_record.path.empty())
        return;
    if (g_record.keys.empty()) {
        std::remove(g_record.path.c_str());
        return;
    }
    std::string temp = g_record.path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "display " << display << "\n";
        for (auto [keycode, sym] : g_record.keys)
            out << static_cast<unsigned>(keycode) << " " << std::hex << sym << std::dec << "\n";
        if (!out)
            return;
    }
    std::rename(temp.c_str(), g_record.path.c_str());
}

void note_binding(Display *dpy, KeyCode keycode, KeySym sym)
{
    std::lock_guard lock(g_record.mutex);
    if (sym == NoSymbol)
        g_record.keys.erase(keycode);
    else
        g_record.keys[keycode] = sym;
    write_record(DisplayString(dpy));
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

bool may_take(const spare_key &key, const std::set<KeyCode> &held, const std::set<KeySym> &keep)
{
    return held.count(key.keycode) == 0 && (key.bound == NoSymbol || keep.count(key.bound) == 0);
}

// The key to bind next: free keys first, then the least recently used; null when none may be
// taken. `settled_at` tells when it may be bound.
spare_key *next_key(spare_pool &pool, const std::set<KeyCode> &held, const std::set<KeySym> &keep,
                    clock::time_point &settled_at)
{
    spare_key *best = nullptr;
    for (spare_key &key : pool.keys) {
        if (!may_take(key, held, keep))
            continue;
        auto rank = [](const spare_key &k) { return std::pair(k.bound != NoSymbol, k.last_use); };
        if (best == nullptr || rank(key) < rank(*best))
            best = &key;
    }
    if (best != nullptr)
        settled_at = best->last_use + k_spare_settle_time;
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

// Reads a record: the display it was written for, and its keys.
std::optional<std::pair<std::string, std::map<KeyCode, KeySym>>> read_record(const std::string &path)
{
    std::ifstream in(path);
    std::string word, display;
    if (!(in >> word >> display) || word != "display")
        return std::nullopt;
    std::map<KeyCode, KeySym> keys;
    unsigned keycode = 0;
    KeySym sym = NoSymbol;
    while (in >> std::dec >> keycode >> std::hex >> sym)
        if (keycode >= 8 && keycode <= 255)
            keys[static_cast<KeyCode>(keycode)] = sym;
    return std::pair(display, keys);
}

// Undoes the bindings of a record that the map still holds (someone else may have reused a key).
bool give_back(const std::string &display, const std::map<KeyCode, KeySym> &keys)
{
    auto dpy = x11_open_display();
    if (!dpy || display != DisplayString(dpy.get()))
        return dpy != nullptr;  // another display's keys are not ours to change
    auto current = current_keysyms(dpy.get(), keys);
    return x11_checked(dpy.get(), [&] {
        for (auto [keycode, sym] : keys) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            if (current[keycode] == sym)
                XChangeKeyboardMapping(dpy.get(), keycode, 2, none, 1);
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
    for (int code = map.desc->min_key_code; code <= map.desc->max_key_code; ++code) {
        auto keycode = static_cast<KeyCode>(code);
        if (keymap_key_is_empty(map, keycode) && !spare_pool_owns(pool, keycode))
            pool.keys.push_back(spare_key{keycode});
    }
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
    return std::count_if(pool.keys.begin(), pool.keys.end(), [&](const spare_key &k) {
        return may_take(k, held, keep) && (k.bound == NoSymbol || k.last_use + k_spare_settle_time <= now);
    });
}

size_t spare_bind(spare_pool &pool, Display *dpy, std::span<const KeySym> wanted, const std::set<KeyCode> &held,
                  const std::set<KeySym> &keep)
{
    size_t count = 0;
    bool ok = x11_checked(dpy, [&] {
        for (KeySym sym : wanted) {
            clock::time_point settled_at;
            spare_key *key = next_key(pool, held, keep, settled_at);
            if (key == nullptr || (count > 0 && settled_at > clock::now()))
                break;
            std::this_thread::sleep_until(settled_at);
            bind_key(dpy, key->keycode, sym);
            key->bound = sym;
            key->last_use = clock::now();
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
                std::this_thread::sleep_until(key.last_use + k_spare_settle_time);
            else if (key.last_use + k_spare_settle_time > clock::now()) {
                ++still_bound;
                continue;
            }
            bind_key(dpy, key.keycode, NoSymbol);
            key.bound = NoSymbol;
        }
    });
    return still_bound;
}

bool spare_record_open(const std::string &path)
{
    auto earlier = read_record(path);
    bool ok = !earlier || give_back(earlier->first, earlier->second);
    std::lock_guard lock(g_record.mutex);
    g_record.path = path;
    if (ok)
        std::remove(path.c_str());
    return ok;
}
