// The configuration keys the server reads, and the GET /config listing that describes them.
#include "config/zu_config_schema.h"

#include <cstdlib>
#include <cstring>

#include "core/zu_logger.h"
#include "protocol/zu_msgpack.h"

namespace {

// The input backends this platform's bridge offers; a new backend is one more name here.
#ifdef __APPLE__
constexpr const char *k_backends[] = {"auto", "macos"};
#else
constexpr const char *k_backends[] = {"auto", "x11", "portal", "gnome", "kde", "wlroots"};
#endif

// For trust_local these are its only values. For clipboard_fallback, a text key, they are only
// what an editor offers.
constexpr const char *k_switch[] = {"1", "0"};
constexpr const char *k_admission_modes[] = {"ask", "open"};
constexpr const char *k_paste_keys[] = {"shift_insert", "ctrl_v"};

using kind = zu_config_kind;
// This is the upper bound of the on/off number keys, which treat any value but 0 as on.
constexpr uint64_t k_int_max = INT32_MAX;

// Each row reads: section, key, fallback, kind, choices, min, max, refusal, start_anyway,
// description. A null fallback makes a key required, which holds only for the three listeners.
constexpr zu_config_key k_schema[] = {
    {"logger", "level", "INFO", kind::choice, zu_log_level_names, 0, 0, nullptr, true,
     "The least important kind of message that is logged"},
    {"logger", "file", "", kind::text, {}, 0, 0, nullptr, true,
     "The log file (its folders are made); empty or absent: no log file"},
    {"logger", "use_console", "1", kind::number, {}, 0, k_int_max, nullptr, true,
     "Not 0: every log line also goes to standard output"},
    {"logger", "use_system_log", "1", kind::number, {}, 0, k_int_max, nullptr, true,
     "Not 0: every message also goes to the system log"},
    {"logger", "max_file_size", "10485760", kind::number, {}, 1, uint64_t{1} << 40, nullptr, true,
     "Size in bytes at which the log file is rotated"},
    {"logger", "max_backup_files", "5", kind::number, {}, 0, 1000, nullptr, true, "Rotated log files kept"},
    {"session", "listener", nullptr, kind::listener, {}, 0, 0, nullptr, false,
     "IPv4 address and port of the phones' TCP sessions"},
    {"command", "listener", nullptr, kind::listener, {}, 0, 0, nullptr, false,
     "IPv4 address and port of the phones' UDP commands"},
    {"http", "listener", nullptr, kind::listener6, {}, 0, 0, nullptr, false,
     "Address and port of this HTTP interface, IPv4 or [IPv6]"},
    {"input", "clipboard_fallback", "1", kind::text, k_switch, 0, 0, nullptr, true,
     "1, true, on or yes: a text that cannot be typed is pasted through the clipboard; anything else: not"},
    {"input", "clipboard_paste_key", "shift_insert", kind::text, k_paste_keys, 0, 0, nullptr, true,
     "ctrl_v: paste with Ctrl+V (a terminal still gets Shift+Insert); anything else: Shift+Insert"},
    {"input", "backend", "auto", kind::choice, k_backends, 0, 0, "is not an input backend of this platform", true,
     "How input is made; auto chooses by the desktop session"},
    {"admission", "mode", "ask", kind::choice, k_admission_modes, 0, 0, nullptr, false,
     "ask: a phone that is not local, allowed or trusted waits for an answer; open: every phone acts"},
    {"admission", "trust_local", "1", kind::choice, k_switch, 0, 0, nullptr, false,
     "1: sessions over loopback act without asking; 0: they are asked like any phone"},
    {"admission", "allow", "", kind::networks, {}, 0, 0, nullptr, false,
     "Addresses and CIDR networks, separated by commas, whose phones act without asking"},
};

constexpr const char *k_kind_names[] = {"text", "choice", "number", "listener", "listener6", "networks"};
// This keeps one name per kind. A kind added after networks fails the assert until its name is
// added.
static_assert(std::size(k_kind_names) == static_cast<size_t>(kind::networks) + 1);

void write_pair(zu_msgpack_writer *w, const char *key, const char *value)
{
    zu_msgpack_write_cstr(w, key);
    zu_msgpack_write_cstr(w, value);
}

// One listing element: the entry's three pairs, then what the schema says of its key.
void write_element(zu_msgpack_writer *w, const char *section, const char *key, const char *value, bool described,
                   bool stored)
{
    // When `described` is true but the key is not in the schema, `row` is null. The map then holds
    // only section, key, value and stored.
    const zu_config_key *row = described ? zu_config_find_key(section, key) : nullptr;
    // The pairs are counted before anything is written because the msgpack map header carries the
    // count. For logger.level this gives 3+1, plus 2 for kind and description, 1 for default and 1
    // for choices: 8. For session.listener it gives 6.
    uint32_t pairs = 3 + (described ? 1 : 0);
    if (row != nullptr)
        pairs += 2 + (row->fallback != nullptr) + (!row->choices.empty()) + (row->kind == kind::number ? 2 : 0);
    zu_msgpack_start_map(w, pairs);
    write_pair(w, "section", section);
    write_pair(w, "key", key);
    write_pair(w, "value", value);
    if (!described)
        return;
    zu_msgpack_write_cstr(w, "stored");
    zu_msgpack_write_bool(w, stored);
    if (row == nullptr)
        return;
    write_pair(w, "kind", zu_config_kind_name(row->kind));
    if (row->fallback != nullptr)
        write_pair(w, "default", row->fallback);
    if (!row->choices.empty()) {
        zu_msgpack_write_cstr(w, "choices");
        zu_msgpack_start_array(w, static_cast<uint32_t>(row->choices.size()));
        for (const char *choice : row->choices)
            zu_msgpack_write_cstr(w, choice);
    }
    if (row->kind == kind::number) {
        zu_msgpack_write_cstr(w, "min");
        zu_msgpack_write_uint(w, row->min);
        zu_msgpack_write_cstr(w, "max");
        zu_msgpack_write_uint(w, row->max);
    }
    write_pair(w, "description", row->description);
}

}  // namespace

std::span<const zu_config_key> zu_config_schema()
{
    return k_schema;
}

const zu_config_key *zu_config_find_key(const char *section, const char *key)
{
    for (const zu_config_key &row : k_schema)
        if (strcmp(row.section, section) == 0 && strcmp(row.key, key) == 0)
            return &row;
    return nullptr;
}

const char *zu_config_kind_name(zu_config_kind k)
{
    return k_kind_names[static_cast<size_t>(k)];
}

bool zu_config_is_choice(const zu_config_key &row, const char *text)
{
    for (const char *choice : row.choices)
        if (strcmp(text, choice) == 0)
            return true;
    return false;
}

const char *zu_config_value(const zu_config *cfg, const char *section, const char *key)
{
    const char *value = zu_config_get(cfg, section, key);
    const zu_config_key *row = zu_config_find_key(section, key);
    if (row == nullptr)
        return value;
    // A choice value outside its choices reads as absent. For example, admission.mode "maybe"
    // gives "ask". For a required key the result may be null.
    if (value == nullptr || (row->kind == kind::choice && !zu_config_is_choice(*row, value)))
        return row->fallback;
    return value;
}

uint64_t zu_config_number(const zu_config *cfg, const char *section, const char *key)
{
    const char *value = zu_config_value(cfg, section, key);
    // `row` is used without a null check, so the key must be in the schema.
    const zu_config_key *row = zu_config_find_key(section, key);
    const char *text = value != nullptr ? value : "";
    const bool negative = *text == '-';
    uint64_t number = 0;
    // Adding `negative` skips a leading minus. The loop stops once the number passes max, so a
    // long digit string cannot overflow: with max at most 2^40, number*10+9 still fits. For
    // example, max_backup_files "1500" reads 1500, which is above 1000, so the result is the
    // default 5. "12abc" gives 12.
    for (const char *c = text + negative; *c >= '0' && *c <= '9' && number <= row->max; ++c)
        number = number * 10 + static_cast<uint64_t>(*c - '0');
    // "-0" reads as 0 and is kept when min is 0, while "-3" gives the default. An empty value
    // reads 0, so max_file_size (min 1) gets its default.
    if ((negative && number > 0) || number < row->min || number > row->max)
        return strtoull(row->fallback, nullptr, 10);
    return number;
}

void zu_config_write_listing(const zu_config *cfg, bool described, zu_msgpack_writer *w)
{
    // The missing keys are counted before any element is written because the array header needs
    // the final length first.
    uint32_t missing = 0;
    for (const zu_config_key &row : k_schema)
        missing += described && zu_config_get(cfg, row.section, row.key) == nullptr;
    zu_msgpack_start_array(w, static_cast<uint32_t>(cfg->count) + missing);
    for (size_t i = 0; i < cfg->count; ++i) {
        const zu_config_entry &e = cfg->entries[i];
        write_element(w, e.section, e.key, e.value, described, true);
    }
    for (const zu_config_key &row : k_schema)
        if (described && zu_config_get(cfg, row.section, row.key) == nullptr)
            write_element(w, row.section, row.key, row.fallback != nullptr ? row.fallback : "", true, false);
}
