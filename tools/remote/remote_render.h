// The HTTP interface's MessagePack bodies as a person or a script reads them: JSON, the status as
// text, the phones as a table, the configuration as section.key=value lines; and the bodies it is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvremote {

// One decoded MessagePack value.
struct mp_value {
    enum class kind : uint8_t { nil, boolean, uint, sint, real, str, array, map } type = kind::nil;
    bool boolean = false;
    uint64_t u = 0;
    int64_t i = 0;
    double real = 0;
    std::string str;
    std::vector<mp_value> items;                        // array
    std::vector<std::pair<mp_value, mp_value>> pairs;   // map

    // The value of a map's string key, or nil.
    const mp_value &operator[](std::string_view key) const;
    // A scalar as text ("" for nil, arrays and maps).
    std::string text() const;
};

// Decodes one value that fills the bytes exactly; false when they are not that.
bool decode_msgpack(std::string_view bytes, mp_value *out);

std::string to_json(const mp_value &value);

// GET /status as lines of text; `now` is the current time in seconds since the epoch.
std::string status_text(const mp_value &status, uint64_t now);

// GET /phones as a table of the phones waiting to be admitted and the trusted ones; `now` as above.
std::string phones_text(const mp_value &phones, uint64_t now);

// GET /config as "section.key=value" lines; only the entry named `name` ("section.key") when given,
// as its bare value. False when that entry is missing.
bool config_text(const mp_value &entries, const std::string &name, std::string *out);

// GET /config?schema=1 as a table of the keys the server reads: each key's value, default, and the
// values it takes (its choices, or its bounds).
std::string config_keys_text(const mp_value &described, uint64_t now);

struct config_entry {
    std::string section;
    std::string key;
    std::string value;
};

// The POST /config body that sets these entries.
std::string config_body(const std::vector<config_entry> &entries);

using text_fields = std::vector<std::pair<std::string, std::string>>;

// A body that is one map of these text fields, in this order.
std::string fields_body(const text_fields &fields);

} // namespace nvremote
