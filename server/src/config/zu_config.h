// The configuration store: section/key/value entries read from server.conf, in file order.
#pragma once

#include <cstddef>

struct zu_config_entry {
    char section[64];
    char key[64];
    char value[256];
};

// The store holds at most this many entries: a configuration is a few dozen, and an unbounded
// store would let one client make every later change and save slower without end.
constexpr size_t ZU_CONFIG_MAX_ENTRIES = 1000;

struct zu_config {
    zu_config_entry *entries;  // owned, in insertion order
    size_t count;
    size_t capacity;
};

// The process's configuration, filled at start-up and changed only by the HTTP interface.
extern zu_config config;

void zu_config_init(zu_config *cfg);
void zu_config_free(zu_config *cfg);
// Appends the file's entries. 0, -1 when the file cannot be opened, -2 when the store cannot grow.
// Entries beyond the store's limit are left out, and texts too long for an entry are cut, each
// with a WARN.
[[nodiscard]] int zu_config_parse(const char *path, zu_config *cfg);
// Removes leading and trailing white space in place.
void trim_whitespace(char *text);
// Value of the first entry with exactly this section and key, or none. Valid until the next entry
// is added or the store is freed.
const char *zu_config_get(const zu_config *cfg, const char *section, const char *key);
// Sets the first matching entry or appends one. 0, -1 for a missing argument, -2 out of memory or
// the store full.
[[nodiscard]] int zu_config_set(zu_config *cfg, const char *section, const char *key, const char *value);
// Replaces the file with the whole store, atomically: a temporary file in the same folder is
// written, synced and renamed over the target, keeping its permission bits. 0, or -1 with the
// old file left as it was.
[[nodiscard]] int zu_config_save(const zu_config *cfg, const char *path);
