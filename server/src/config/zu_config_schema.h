// The keys the server reads, one row each: the value used when the file lacks one, what a value may
// be, and what a settings editor is told about it. Start-up, POST /config, the readers of the keys
// and GET /config all take these facts from here, so a key or a choice is added in one place.
#pragma once

#include <cstdint>
#include <span>

#include "config/zu_config.h"

struct zu_msgpack_writer;

enum class zu_config_kind {
    text,       // any text; the choices, if any, are what an editor offers, not a limit
    choice,     // exactly one of the choices
    number,     // decimal digits only, from min to max
    listener,   // "a.b.c.d:port", the port 1 to 65535
    listener6,  // a listener, or "[IPv6 address]:port"
    networks,   // addresses and CIDR networks, separated by commas; may be empty
};

struct zu_config_key {
    const char *section;
    const char *key;
    const char *fallback;  // the value used when the file lacks the key; none: the key is required
    zu_config_kind kind;
    std::span<const char *const> choices;
    uint64_t min, max;    // of a number
    const char *refusal;  // what start-up says after the quoted value it cannot use; none: by kind
    // Start-up goes on over a value it cannot use, with what it reads of it and a WARN, where the
    // server can run sensibly anyway (how it logs, how it types); else the value stops start-up.
    bool start_anyway;
    const char *description;
};

// Every row, in the order of the shipped server.conf.
std::span<const zu_config_key> zu_config_schema();
// The row of section.key, or none for a key the server does not read.
const zu_config_key *zu_config_find_key(const char *section, const char *key);
// The kind's name in GET /config: "text", "choice", "number", "listener", "listener6", "networks".
const char *zu_config_kind_name(zu_config_kind kind);

// True when `text` is one of the row's choices.
bool zu_config_is_choice(const zu_config_key &row, const char *text);
// The value the server goes by: the stored one, else the schema's default (none for a required key).
// A stored choice that is none of its key's choices counts as absent (start-up refuses it unless the
// key may start anyway). The key must be one of the schema's.
const char *zu_config_value(const zu_config *cfg, const char *section, const char *key);
// zu_config_value of a number key, as a number: the number it starts with, as atoi reads it ("yes"
// is 0), or the default when that is out of the key's range (a negative one included).
uint64_t zu_config_number(const zu_config *cfg, const char *section, const char *key);

// The GET /config reply: one {section, key, value} map per entry, in store order. `described` adds,
// after those three pairs, "stored" (true) and for a key of the schema "kind", "default" (absent for
// a required key), "choices" or "min" and "max", and "description"; then one such map for each key
// of the schema that the store lacks, its value the default and "stored" false.
void zu_config_write_listing(const zu_config *cfg, bool described, zu_msgpack_writer *w);
