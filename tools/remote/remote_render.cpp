// The HTTP interface's MessagePack bodies as JSON, text, tables and lines, and the bodies it is sent.
#include "remote_render.h"

#include "protocol/zu_msgpack.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace nvremote {

namespace {

using kind = mp_value::kind;

// Reads one value, its elements included. False once the reader failed or nesting runs too deep.
bool read_value(zu_msgpack_reader *r, mp_value *out, int depth)
{
    // The output is reset first, so a value that fails partway holds only what was read before the
    // failure, never leftovers from an earlier call.
    const zu_msgpack_tag tag = zu_msgpack_read_tag(r);
    *out = {};
    switch (tag.type) {
    case zu_msgpack_type::boolean:
        out->type = kind::boolean;
        out->boolean = tag.boolean;
        break;
    case zu_msgpack_type::uint:
        out->type = kind::uint;
        out->u = tag.u;
        break;
    case zu_msgpack_type::sint:
        out->type = kind::sint;
        out->i = tag.i;
        break;
    case zu_msgpack_type::float32:
    case zu_msgpack_type::float64:
        out->type = kind::real;
        out->real = tag.f;
        break;
    case zu_msgpack_type::str:
    case zu_msgpack_type::bin:
    // The payload is read even when it is dropped, which keeps the reader at the next value; bin
    // becomes a string and ext becomes nil.
    case zu_msgpack_type::ext: {
        const char *bytes = zu_msgpack_read_bytes_inplace(r, tag.count);
        out->type = tag.type == zu_msgpack_type::ext ? kind::nil : kind::str;
        out->str = bytes != nullptr && tag.type != zu_msgpack_type::ext ? std::string(bytes, tag.count) : "";
        break;
    }
    case zu_msgpack_type::array:
        out->type = kind::array;
        // At depth 32 the elements are not read at all. Nested results are ignored, but the unread
        // bytes leave the reader short of its end, so decode_msgpack rejects the whole body.
        for (uint32_t n = 0; n < tag.count && depth < 32 && !r->error; ++n) {
            read_value(r, &out->items.emplace_back(), depth + 1);
        }
        break;
    case zu_msgpack_type::map:
        out->type = kind::map;
        for (uint32_t n = 0; n < tag.count && depth < 32 && !r->error; ++n) {
            auto &pair = out->pairs.emplace_back();
            read_value(r, &pair.first, depth + 1);
            read_value(r, &pair.second, depth + 1); // nil once the key failed: the error sticks
        }
        break;
    default:
        break;
    }
    // This is false for any value at depth 32 or deeper, even a scalar, though only the outermost
    // caller looks at it.
    return !r->error && depth < 32;
}

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Each element is rendered by `item` and the results are joined with commas between `open` and
// `close`; an empty vector gives "[]" or "{}".
template <typename T, typename F>
std::string json_list(const std::vector<T> &items, char open, char close, F item)
{
    std::string out(1, open);
    for (size_t n = 0; n < items.size(); ++n) {
        out += (n > 0 ? "," : "") + item(items[n]);
    }
    return out + close;
}

// The timestamp is in the local time zone; the 19-character result fits the 32-byte buffer.
std::string local_time(uint64_t seconds)
{
    const auto t = static_cast<time_t>(seconds);
    tm parts{};
    localtime_r(&t, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// "2025-06-01 12:00:00 (42 s ago)"
std::string moment(uint64_t seconds, uint64_t now)
{
    // A timestamp later than `now` reports 0 seconds instead of wrapping the unsigned difference.
    return local_time(seconds) + " (" + std::to_string(now > seconds ? now - seconds : 0) + " s ago)";
}

// Rows of cells as columns as wide as their widest cell, two spaces apart; every row has as many cells.
std::string table_text(const std::vector<std::vector<std::string>> &rows)
{
    // Needs at least one row. Cells past the first row's count would index past `widths`. With
    // widths {5, 3}, a first cell "ab" gets 5 - 2 + 2 = 5 spaces; the last cell is never padded,
    // so lines have no trailing spaces.
    std::vector<size_t> widths(rows.front().size());
    for (const auto &row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string out;
    for (const auto &row : rows) {
        for (size_t c = 0; c + 1 < row.size(); ++c) {
            out += row[c] + std::string(widths[c] - row[c].size() + 2, ' ');
        }
        out += row.back() + "\n";
    }
    return out;
}

// Writes a map header with the field count, then each key and value as strings in vector order.
void write_text_map(zu_msgpack_writer *w, const text_fields &fields)
{
    zu_msgpack_start_map(w, static_cast<uint32_t>(fields.size()));
    for (const auto &[key, value] : fields) {
        zu_msgpack_write_str(w, key.data(), static_cast<uint32_t>(key.size()));
        zu_msgpack_write_str(w, value.data(), static_cast<uint32_t>(value.size()));
    }
}

// Servers before "input_active" say nothing of it.
std::string input_state(const mp_value &status)
{
    // Any type other than boolean, including a missing key (nil), adds nothing to the line.
    const mp_value &active = status["input_active"];
    if (active.type != kind::boolean)
        return "";
    return active.boolean ? ", active" : ", inactive (no compositor to post to, or remote input refused)";
}

} // namespace

// Scans the pairs in order and returns the first string key that matches. A non-map value has no
// pairs and gives the shared nil, so lookups can be chained safely through missing levels.
const mp_value &mp_value::operator[](std::string_view key) const
{
    static const mp_value nil;
    for (const auto &[k, v] : pairs) {
        if (k.type == kind::str && k.str == key) {
            return v;
        }
    }
    return nil;
}

std::string mp_value::text() const
{
    switch (type) {
    case kind::boolean:
        return boolean ? "true" : "false";
    case kind::uint:
        return std::to_string(u);
    case kind::sint:
        return std::to_string(i);
    case kind::real: {
        char out[32];
        // %.9g prints up to nine significant digits, so 0.5 prints as "0.5", not "0.500000000".
        snprintf(out, sizeof out, "%.9g", real);
        return out;
    }
    case kind::str:
        return str;
    default:
        return "";
    }
}

bool decode_msgpack(std::string_view bytes, mp_value *out)
{
    zu_msgpack_reader r(bytes.data(), bytes.size());
    // Trailing bytes after the first value make the decode fail.
    return read_value(&r, out, 0) && r.pos == r.end;
}

std::string to_json(const mp_value &value)
{
    switch (value.type) {
    case kind::nil:
        return "null";
    case kind::str:
        return json_string(value.str);
    case kind::array:
        // to_json recurses through the elements; the depth was already limited when decoding.
        return json_list(value.items, '[', ']', to_json);
    case kind::map:
        // JSON needs string keys, so other keys are quoted from their text: the integer key 5
        // becomes "5", and an array or map key becomes "".
        return json_list(value.pairs, '{', '}', [](const std::pair<mp_value, mp_value> &p) {
            return (p.first.type == kind::str ? json_string(p.first.str) : json_string(p.first.text())) + ":" +
                   to_json(p.second);
        });
    default:
        return value.text();
    }
}

std::string status_text(const mp_value &status, uint64_t now)
{
    // Missing fields are nil, so their lines are blank, and missing clients count as 0 with no
    // client lines.
    const mp_value &listeners = status["listeners"];
    const mp_value &clients = status["connected_clients"];
    const std::string log = status["log_path"].text();
    std::string out = "state:    " + status["server_status"].text() + "\n" +
                      "session:  " + listeners["session"].text() + "\n" +
                      "command:  " + listeners["command"].text() + "\n" +
                      "http:     " + listeners["http"].text() + "\n" +
                      "log file: " + (log.empty() ? "(none)" : log) + "\n" +
                      "phones:   admission " + status["admission_mode"].text() + ", input " +
                      (status["input_paused"].boolean ? "paused" : "active") + "\n" +
                      "input:    " + status["input_backend"].text() + " backend" + input_state(status) + "\n" +
                      "clients:  " + std::to_string(clients.items.size()) + "\n";
    for (const mp_value &c : clients.items) {
        out += "  uid " + c["uid"].text() + " from " + c["address"].text() + ", connected " +
               moment(c["connected_at"].u, now) + ", identity " + c["identity"].text() + ", admission " +
               c["admission"].text() + "\n";
    }
    return out;
}

std::string phones_text(const mp_value &phones, uint64_t now)
{
    std::vector<std::vector<std::string>> rows = {{"STATE", "IDENTITY", "ADDRESS", "UID", "SINCE"}};
    // Trusted phones have no uid, so their UID column shows "-".
    for (const mp_value &p : phones["pending"].items) {
        rows.push_back({"pending", p["identity"].text(), p["address"].text(), p["uid"].text(), moment(p["since"].u, now)});
    }
    for (const mp_value &p : phones["trusted"].items) {
        rows.push_back({"trusted", p["identity"].text(), p["address"].text(), "-", moment(p["allowed_at"].u, now)});
    }
    // The header row keeps the rows non-empty, as table_text needs.
    return table_text(rows);
}

// An empty name lists every entry and returns true. A name returns only the first matching entry's
// value. No match leaves `out` empty and returns false.
bool config_text(const mp_value &entries, const std::string &name, std::string *out)
{
    out->clear();
    for (const mp_value &e : entries.items) {
        const std::string entry = e["section"].text() + "." + e["key"].text();
        if (name.empty()) {
            *out += entry + "=" + e["value"].text() + "\n";
        } else if (entry == name) {
            *out = e["value"].text() + "\n";
            return true;
        }
    }
    return name.empty();
}

std::string config_body(const std::vector<config_entry> &entries)
{
    // Each entry is written as a three-field map inside one array whose header counts the entries.
    zu_msgpack_writer w;
    zu_msgpack_start_array(&w, static_cast<uint32_t>(entries.size()));
    for (const config_entry &e : entries) {
        write_text_map(&w, {{"section", e.section}, {"key", e.key}, {"value", e.value}});
    }
    return std::string(w.data, w.size);
}

std::string fields_body(const text_fields &fields)
{
    zu_msgpack_writer w;
    write_text_map(&w, fields);
    return std::string(w.data, w.size);
}

} // namespace nvremote
