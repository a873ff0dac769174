// Spare keycodes: keys the current map leaves empty, borrowed to type keysyms no key produces.
//
// An X client translates a key event with the mapping it fetches after a MappingNotify, that is
// with the server's mapping when it looks, not when the event happened. So a borrowed key keeps its
// keysym as a cache entry and is never bound again within a settle time of its last stroke (longer
// than an application is commonly busy); the least recently used settled key is bound first, idle
// keys are given back, and every binding is undone at disposal. Binding or undoing a binding counts
// as a change after which the key settles too: a client may fetch the map between two changes. The keys bound at any time are
// recorded in a file when one is set, so that the next process can give back what a crash left.
#pragma once

#include "x11_keymap.h"

#include <chrono>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

inline constexpr std::chrono::milliseconds k_spare_settle_time{1000};

struct spare_key {
    KeyCode keycode;
    KeySym bound = NoSymbol;
    std::chrono::steady_clock::time_point last_use{};    // its last stroke
    std::chrono::steady_clock::time_point last_change{}; // its last change of binding
};

struct spare_pool {
    std::vector<spare_key> keys;
    bool synced = false; // the map was read once: keys that become empty later were just changed
};

// After the map was read again: keeps the bindings it still holds, forgets those someone else
// replaced, and takes in every key it leaves empty (as changed when the record says so, or, after
// the first reading, as changed just now: another process gave it back).
void spare_pool_sync(spare_pool &pool, const keymap &map);

bool spare_pool_owns(const spare_pool &pool, KeyCode keycode);

// The key bound to `sym`, if any.
std::optional<KeyCode> spare_find(const spare_pool &pool, KeySym sym);

// Records a stroke of a borrowed key (no effect for other keys).
void spare_note_use(spare_pool &pool, KeyCode keycode);

// How many keys could be bound now without waiting: not held, not bound to a keysym of `keep`,
// and free or settled.
size_t spare_available_now(const spare_pool &pool, const std::set<KeyCode> &held, const std::set<KeySym> &keep);

// Binds each keysym of `wanted` (none of them bound yet, no two alike) to a settled key not in
// `held` and not bound to a keysym of `keep`, in order, as long as one is free; for the first it
// waits until a key settles if it must. Returns how many were bound: 0 when not even the first
// could be.
size_t spare_bind(spare_pool &pool, Display *dpy, std::span<const KeySym> wanted, const std::set<KeyCode> &held,
                  const std::set<KeySym> &keep);

// Undoes the bindings of settled keys; with `wait`, first waits until every key has settled.
// Returns how many keys stay bound.
size_t spare_restore(spare_pool &pool, Display *dpy, bool wait);

// Records bound keys, and keys freed within the settle time, in the file at `path` from now on,
// after undoing the bindings an earlier process recorded there that the map still holds. The keys
// given back, and those the earlier process freed within the settle time, count as changed then,
// so that they are not bound again before they settle. False when the map could not be changed back.
bool spare_record_open(const std::string &path);
// The X server went away with every key bound on it: the record forgets them all, and bindings made
// on connections to it are not recorded any more.
void spare_record_forget();
