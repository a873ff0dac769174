// Keyboard requests of clients as key events: the ZU key code table, characters on the keys of the
// layout in use (the fixed US-layout table, in macOS virtual key codes and X keycodes, only for
// shortcuts on characters the layout lacks), and the modifier sequences.
//
// Every event of a sequence is followed by a 10 ms pause, so that the system has seen each modifier
// change before the next key. Sequences never interleave: they all run on the input thread, one
// operation at a time.
#include "input/keyboard/keyboard.h"

#include <chrono>
#include <iterator>
#include <thread>

#include "input/facade.h"

namespace {

constexpr auto k_pause = std::chrono::milliseconds(10);

constexpr int32_t k_press = 0;
constexpr int32_t k_release = 1;

// ZU key codes that are looked up, with the bridge key code each stands for. The blocks
// 0xE300-0xE317 (F1-F24) and 0xE400-0xE409 are computed instead.
constexpr struct {
    uint32_t code;
    uint32_t key;
} k_protocol_keys[] = {
    {0xE000, 123},  // Fn
    {0xE200, 272}, {0xE201, 61}, {0xE202, 40}, {0xE203, 187}, {0xE204, 41},  // Shift Control Alt Meta
    {0xE210, 178}, {0xE211, 265}, {0xE212, 174}, {0xE213, 259}, {0xE214, 177}, {0xE215, 263},  // left/right
    {0xE220, 43},  {0xE221, 277}, {0xE222, 261}, {0xE223, 85},  {0xE224, 163}, {0xE225, 79},  // Backspace..Delete
    {0xE230, 154}, {0xE231, 83},  {0xE232, 251}, {0xE233, 250},  // Home End Page Up Page Down
    {0xE234, 175}, {0xE235, 279}, {0xE236, 262}, {0xE237, 81},   // arrows: left up right down
    {0xE240, 56},  {0xE241, 202}, {0xE242, 268}, {0xE243, 255}, {0xE244, 252},  // Caps Lock, ...
    {0xE260, 48},  {0xE261, 50},  {0xE262, 52},  {0xE263, 54},  {0xE264, 53},  {0xE265, 49}, {0xE266, 51},
    {0xE270, 182}, {0xE271, 184}, {0xE272, 186}, {0xE273, 183},  // media: next previous - play/pause
    {0xE274, 282}, {0xE275, 281}, {0xE276, 283},                 // volume: mute down up
    {0xE280, 169}, {0xE281, 170}, {0xE282, 167}, {0xE283, 168},
    {0xE40A, 190}, {0xE40B, 39},  {0xE40C, 271}, {0xE40D, 276}, {0xE40E, 78},  {0xE40F, 80},
};
static_assert(std::size(k_protocol_keys) == 55, "89 known codes: 55 looked up, 24 + 10 computed");

constexpr uint32_t k_function_keys_first = 0xE300, k_function_keys_last = 0xE317, k_function_keys_offset = 0xE2A8;
constexpr uint32_t k_extra_keys_first = 0xE400, k_extra_keys_last = 0xE409, k_extra_keys_offset = 0xE335;

// One key of the US (ANSI) layout: the characters it types without and with Shift (0: none), its
// macOS virtual key code and its X keycode (evdev numbering, as X servers on Linux use).
struct us_key {
    char plain;
    char shifted;
    int32_t macos;
    int32_t x11;
};

constexpr us_key k_us_keys[] = {
    {'a', 'A', 0, 38},   {'s', 'S', 1, 39},   {'d', 'D', 2, 40},   {'f', 'F', 3, 41},   {'h', 'H', 4, 43},
    {'g', 'G', 5, 42},   {'z', 'Z', 6, 52},   {'x', 'X', 7, 53},   {'c', 'C', 8, 54},   {'v', 'V', 9, 55},
    {'b', 'B', 11, 56},  {'q', 'Q', 12, 24},  {'w', 'W', 13, 25},  {'e', 'E', 14, 26},  {'r', 'R', 15, 27},
    {'y', 'Y', 16, 29},  {'t', 'T', 17, 28},  {'o', 'O', 31, 32},  {'u', 'U', 32, 30},  {'i', 'I', 34, 31},
    {'p', 'P', 35, 33},  {'l', 'L', 37, 46},  {'j', 'J', 38, 44},  {'k', 'K', 40, 45},  {'n', 'N', 45, 57},
    {'m', 'M', 46, 58},
    {'1', '!', 18, 10},  {'2', '@', 19, 11},  {'3', '#', 20, 12},  {'4', '$', 21, 13},  {'6', '^', 22, 15},
    {'5', '%', 23, 14},  {'=', '+', 24, 21},  {'9', '(', 25, 18},  {'7', '&', 26, 16},  {'-', '_', 27, 20},
    {'8', '*', 28, 17},  {'0', ')', 29, 19},
    {']', '}', 30, 35},  {'[', '{', 33, 34},  {'\'', '"', 39, 48}, {';', ':', 41, 47},  {'\\', '|', 42, 51},
    {',', '<', 43, 59},  {'/', '?', 44, 61},  {'.', '>', 47, 60},  {'`', '~', 50, 49},
    {' ', 0, 49, 65},
};
static_assert(std::size(k_us_keys) == 48, "48 keys type the 95 printable ASCII characters");

// Shared lookup of the two platform columns; `column` picks one.
bool map_char(uint32_t character, int32_t us_key::*column, int32_t *key, bool *needs_shift)
{
    if (key == nullptr || needs_shift == nullptr)
        return false;
    *needs_shift = false;
    if (character < 32 || character > 126)
        return false;
    for (const us_key &k : k_us_keys) {
        bool plain = static_cast<uint32_t>(k.plain) == character;
        if (plain || (k.shifted != 0 && static_cast<uint32_t>(k.shifted) == character)) {
            *key = k.*column;
            *needs_shift = !plain;
            return true;
        }
    }
    return false;
}

void send_and_pause(uint32_t key, int32_t direction)
{
    // A modifier that fails neither stops the sequence nor changes its result.
    (void)input_key_action(key, direction);
    std::this_thread::sleep_for(k_pause);
}

constexpr struct {
    uint32_t bit;
    uint32_t key;
} k_modifiers[] = {
    {ZU_MOD_SHIFT, ZU_BRIDGE_KEY_SHIFT},
    {ZU_MOD_CONTROL, ZU_BRIDGE_KEY_CONTROL},
    {ZU_MOD_ALT, ZU_BRIDGE_KEY_ALT},
    {ZU_MOD_META, ZU_BRIDGE_KEY_META},
};

// Presses the requested modifiers in order, runs `main_key`, pauses, releases them in reverse order.
template <typename F>
int32_t with_modifiers(uint32_t modifiers, F &&main_key)
{
    for (const auto &m : k_modifiers)
        if ((modifiers & m.bit) != 0)
            send_and_pause(m.key, k_press);
    int32_t result = main_key();
    std::this_thread::sleep_for(k_pause);
    for (auto m = std::rbegin(k_modifiers); m != std::rend(k_modifiers); ++m)
        if ((modifiers & m->bit) != 0)
            send_and_pause(m->key, k_release);
    return result;
}

}  // namespace

bool ckey_from_protocol(uint32_t code, uint32_t *key)
{
    if (key == nullptr)
        return false;
    if (code >= k_function_keys_first && code <= k_function_keys_last) {
        *key = code - k_function_keys_offset;
        return true;
    }
    if (code >= k_extra_keys_first && code <= k_extra_keys_last) {
        *key = code - k_extra_keys_offset;
        return true;
    }
    for (const auto &entry : k_protocol_keys) {
        if (entry.code == code) {
            *key = entry.key;
            return true;
        }
    }
    return false;
}

bool map_char_to_platform_macos(uint32_t character, int32_t *virtual_key, bool *needs_shift)
{
    return map_char(character, &us_key::macos, virtual_key, needs_shift);
}

bool map_char_to_platform_linux(uint32_t character, int32_t *keycode, bool *needs_shift)
{
    return map_char(character, &us_key::x11, keycode, needs_shift);
}

int32_t map_char_to_platform(uint32_t character, int32_t *key, bool *needs_shift)
{
#ifdef __APPLE__
    bool found = map_char_to_platform_macos(character, key, needs_shift);
#else
    bool found = map_char_to_platform_linux(character, key, needs_shift);
#endif
    return found ? 0 : -5;
}

int32_t keyboard_char(uint32_t character, uint32_t modifiers, int32_t op)
{
    // Not a Unicode scalar value: rejected before any modifier goes down.
    if ((character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF)
        return -3;
    // A phone sends the character its user sees, so it is struck where the layout in use has it,
    // with the modifiers: Control with a Cyrillic letter is a shortcut like Control with a Latin one.
    int32_t key = 0;
    bool needs_shift = false;
    bool level3 = false;
    if (auto place = input_find_character(character)) {
        key = static_cast<int32_t>(place->code);
        needs_shift = place->shift;
        level3 = place->level3;
    } else {
        // The layout lacks it (Latin letters on a Cyrillic layout): a shortcut goes to the key of
        // the US layout, as on a physical keyboard; anything else is typed as the character itself.
        bool shortcut = (modifiers & (ZU_MOD_CONTROL | ZU_MOD_ALT | ZU_MOD_META)) != 0;
        if (!shortcut || map_char_to_platform(character, &key, &needs_shift) != 0)
            return with_modifiers(modifiers, [&] { return input_key_character(character, op); });
    }
    // Shift from the request already serves a character that needs it.
    bool add_shift = needs_shift && (modifiers & ZU_MOD_SHIFT) == 0;
    return with_modifiers(modifiers, [&] {
        if (add_shift)
            send_and_pause(ZU_BRIDGE_KEY_SHIFT, k_press);
        // A third-level character's key is struck by the bridge, which holds AltGr around it.
        int32_t result = level3 ? input_key_character(character, op) : input_key_platform(static_cast<uint32_t>(key), op);
        if (add_shift) {
            std::this_thread::sleep_for(k_pause);
            (void)input_key_action(ZU_BRIDGE_KEY_SHIFT, k_release);
        }
        return result;
    });
}

int32_t keyboard_function_key(uint32_t key, uint32_t modifiers, int32_t op)
{
    return with_modifiers(modifiers, [&] { return input_key_action(key, op); });
}
