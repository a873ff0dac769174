// Spare keycodes: keys the current map leaves empty, borrowed to type keysyms no key produces.
#include "x11_spare.h"

#include "x11_display.h"

#include <algorithm>
#include <thread>

namespace {

using clock = std::chrono::steady_clock;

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
}

// The key to bind next: free keys first, then the least recently used; null when every key is
// held. `settled_at` tells when it may be bound.
spare_key *next_key(spare_pool &pool, const std::set<KeyCode> &held, clock::time_point &settled_at)
{
    spare_key *best = nullptr;
    for (spare_key &key : pool.keys) {
        if (held.count(key.keycode) != 0)
            continue;
        auto rank = [](const spare_key &k) { return std::pair(k.bound != NoSymbol, k.last_use); };
        if (best == nullptr || rank(key) < rank(*best))
            best = &key;
    }
    if (best != nullptr)
        settled_at = best->last_use + k_spare_settle_time;
    return best;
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

size_t spare_bind(spare_pool &pool, Display *dpy, std::span<const KeySym> wanted, const std::set<KeyCode> &held)
{
    size_t count = 0;
    bool ok = x11_checked(dpy, [&] {
        for (KeySym sym : wanted) {
            clock::time_point settled_at;
            spare_key *key = next_key(pool, held, settled_at);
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

void spare_restore(spare_pool &pool, Display *dpy)
{
    x11_checked(dpy, [&] {
        for (spare_key &key : pool.keys) {
            if (key.bound == NoSymbol)
                continue;
            std::this_thread::sleep_until(key.last_use + k_spare_settle_time);
            bind_key(dpy, key.keycode, NoSymbol);
            key.bound = NoSymbol;
        }
    });
}
