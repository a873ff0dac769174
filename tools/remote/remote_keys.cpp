// Key names a person writes to what a KEYBOARD request carries.
#include "remote_keys.h"

#include "remote_net.h"

#include <algorithm>
#include <cctype>

namespace nvremote {

namespace {

struct named_key {
    const char *name;
    int32_t code;
};

// The protocol key codes of the keys that exist on some computer; the function keys are computed.
constexpr named_key k_keys[] = {
    {"fn", 0xE000},          {"shift", 0xE200},        {"ctrl", 0xE201},       {"control", 0xE201},
    {"alt", 0xE202},         {"option", 0xE202},       {"meta", 0xE203},       {"cmd", 0xE203},
    {"command", 0xE203},     {"super", 0xE203},        {"left-shift", 0xE210}, {"right-shift", 0xE211},
    {"left-ctrl", 0xE212},   {"right-ctrl", 0xE213},   {"backspace", 0xE220},  {"tab", 0xE221},
    {"return", 0xE222},      {"enter", 0xE222},        {"escape", 0xE223},     {"esc", 0xE223},
    {"insert", 0xE224},      {"delete", 0xE225},       {"home", 0xE230},       {"end", 0xE231},
    {"page-up", 0xE232},     {"page-down", 0xE233},    {"left", 0xE234},       {"up", 0xE235},
    {"right", 0xE236},       {"down", 0xE237},         {"caps-lock", 0xE240},  {"next-track", 0xE270},
    {"previous-track", 0xE271}, {"play-pause", 0xE273}, {"mute", 0xE274},      {"volume-down", 0xE275},
    {"volume-up", 0xE276},   {"space", ' '},           {"plus", '+'},
};

// Every bit is nonzero, because lookup's 0 means "no such name".
constexpr named_key k_modifiers[] = {
    {"shift", NR_MOD_SHIFT}, {"ctrl", NR_MOD_CONTROL}, {"control", NR_MOD_CONTROL}, {"alt", NR_MOD_ALT},
    {"option", NR_MOD_ALT},  {"meta", NR_MOD_META},    {"cmd", NR_MOD_META},        {"command", NR_MOD_META},
    {"super", NR_MOD_META},
};

// f1 is 0xE300 and fN is 0xE300 + N - 1, so f12 gives 0xE30B and f24 gives 0xE317.
constexpr int32_t k_f1 = 0xE300;
constexpr int k_function_keys = 24;

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

template <size_t N>
int32_t lookup(const named_key (&table)[N], std::string_view name)
{
    // Table names are lowercase, so lowering the input makes the match case-insensitive. The first
    // entry that matches wins.
    const std::string wanted = lower(name);
    for (const named_key &k : table) {
        if (wanted == k.name) {
            return k.code;
        }
    }
    return 0;
}

// The code point of a text that is exactly one UTF-8 character, else -1.
int32_t single_character(std::string_view text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    // The lead byte gives the sequence length: 0xC3 means 2 bytes. A continuation byte or a lead
    // of 0xF8 or above gives 0. The text must be exactly that long, so "ab" yields -1.
    const size_t len = n == 0 ? 0 : s[0] < 0x80 ? 1 : (s[0] & 0xE0) == 0xC0 ? 2 : (s[0] & 0xF0) == 0xE0 ? 3 : (s[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len != n) {
        return -1;
    }
    // The lead byte's payload bits are kept with 0x7F >> len (0x1F, 0x0F, 0x07), then 6 bits per
    // continuation byte. "é" = C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    int32_t cp = len == 1 ? s[0] : s[0] & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            return -1;
        }
        cp = cp << 6 | (s[i] & 0x3F);
    }
    return cp;
}

int fail(std::string *error, const std::string &text)
{
    *error = text;
    return NR_FAILED;
}

// The protocol key code of a key name, 0 when there is none.
int32_t key_code(std::string_view name)
{
    const std::string n = lower(name);
    // "f" plus one or two digits is a function key. "f0", "f05" and "f25" give 0. A name that is
    // only "f" is one character and never reaches here from parse_final_key.
    if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f' && std::all_of(n.begin() + 1, n.end(), ::isdigit)) {
        const int number = std::stoi(n.substr(1));
        return number >= 1 && number <= k_function_keys && n[1] != '0' ? k_f1 + number - 1 : 0;
    }
    return lookup(k_keys, n);
}

// The final key of a chord ("ctrl+shift+t"): a named key or one character the server takes as a character.
int parse_final_key(std::string_view name, int32_t *key, std::string *error)
{
    // A single character is tried before the names. No table name is one character long, so "a" is
    // always the letter, and "+" (from "ctrl++") is code point 43.
    if (const int32_t cp = single_character(name); cp >= 0) {
        // Control characters, DEL and everything from U+D800 up are refused, matching the range
        // the server accepts as characters.
        if (cp < 32 || cp == 127 || cp >= 0xD800) {
            return fail(error, "'" + std::string(name) + "' cannot be sent as a key; use `type` for it");
        }
        *key = cp;
        return NR_OK;
    }
    *key = key_code(name);
    return *key != 0 ? NR_OK : fail(error, "unknown key '" + std::string(name) + "' (see `norvane-remote help key`)");
}

} // namespace

int parse_key(std::string_view chord, key_stroke *out, std::string *error)
{
    // The last "+" separates the key, except that a trailing "+" is the key itself ("ctrl++").
    size_t split = chord.ends_with("++") ? chord.size() - 2 : chord.rfind('+');
    // A chord of at most one character, or one without "+", is the key alone with no modifiers. So
    // "+" by itself is the plus key.
    if (chord.size() <= 1 || split == std::string_view::npos) {
        split = std::string_view::npos;
    }
    key_stroke stroke;
    std::string_view mods = split == std::string_view::npos ? std::string_view{} : chord.substr(0, split);
    const std::string_view key = split == std::string_view::npos ? chord : chord.substr(split + 1);
    // Each name up to the next "+" is looked up and OR-ed in. Repeating a modifier is harmless. In
    // "ctrl+shift+t" the mods are "ctrl+shift" and the key is "t".
    while (!mods.empty()) {
        const size_t plus = mods.find('+');
        const std::string_view name = mods.substr(0, plus);
        const auto bit = static_cast<uint32_t>(lookup(k_modifiers, name));
        if (bit == 0) {
            return fail(error, "unknown modifier '" + std::string(name) + "' in '" + std::string(chord) + "'");
        }
        stroke.modifiers |= bit;
        mods = plus == std::string_view::npos ? std::string_view{} : mods.substr(plus + 1);
    }
    if (parse_final_key(key, &stroke.key, error) != NR_OK) {
        return NR_FAILED;
    }
    *out = stroke;
    return NR_OK;
}

std::string key_names()
{
    std::string text = "Modifiers (joined with +):";
    for (const named_key &m : k_modifiers) {
        text += std::string(" ") + m.name;
    }
    text += "\nNamed keys:";
    for (const named_key &k : k_keys) {
        text += std::string(" ") + k.name;
    }
    // The function keys are not in k_keys, so they are listed as a range.
    return text + " f1..f24\nAny other single character stands for itself (a, A, é, ?).";
}

} // namespace nvremote
