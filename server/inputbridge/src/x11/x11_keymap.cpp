// The keyboard layout as the X server holds it: which key, without or with Shift, produces a keysym
// or a character in the current group and lock state.
#include "x11_keymap.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace {

template <typename Key>
std::optional<key_place> find(const std::unordered_map<Key, key_place> &index, Key key)
{
    auto it = index.find(key);
    if (it == index.end())
        return std::nullopt;
    return it->second;
}

} // namespace

void xkb_desc_freer::operator()(XkbDescPtr desc) const noexcept
{
    if (desc != nullptr)
        XkbFreeKeyboard(desc, XkbAllComponentsMask, True);
}

bool keymap_load(keymap &map, Display *dpy)
{
    xkb_desc_ptr desc(XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
    if (!desc)
        return false;
    map.desc = std::move(desc);
    map.state = ~0u;
    map.level3_key = 0;
    map.level3_mask = 0;
    for (int code = map.desc->min_key_code; code <= map.desc->max_key_code && map.level3_key == 0; ++code) {
        auto keycode = static_cast<KeyCode>(code);
        if (keymap_first_keysym(map, keycode) == XK_ISO_Level3_Shift && map.desc->map->modmap[keycode] != 0) {
            map.level3_key = keycode;
            map.level3_mask = map.desc->map->modmap[keycode];
        }
    }
    return true;
}

void keymap_index(keymap &map, unsigned state, const std::function<bool(KeyCode)> &skip)
{
    map.keysyms.clear();
    map.chars.clear();
    XkbDescPtr desc = map.desc.get();
    unsigned levels = map.level3_mask != 0 ? 4 : 2;
    for (bool keypad : {false, true}) {
        for (unsigned level = 0; level < levels; ++level) {
            key_place place{0, (level & 1) != 0, (level & 2) != 0};
            unsigned mods = state | (place.shift ? ShiftMask : 0) | (place.level3 ? map.level3_mask : 0);
            for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
                place.keycode = static_cast<KeyCode>(code);
                unsigned consumed = 0;
                KeySym sym = NoSymbol;
                if (skip(place.keycode) || !XkbTranslateKeyCode(desc, place.keycode, mods, &consumed, &sym) ||
                    sym == NoSymbol || (IsKeypadKey(sym) != 0) != keypad)
                    continue;
                map.keysyms.try_emplace(sym, place);
                if (char32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym)); c != 0)
                    map.chars.try_emplace(c, place);
            }
        }
    }
    map.state = state;
}

std::optional<key_place> keymap_find_char(const keymap &map, char32_t c)
{
    return find(map.chars, c);
}

std::optional<key_place> keymap_find_keysym(const keymap &map, KeySym sym)
{
    return find(map.keysyms, sym);
}

KeySym keymap_first_keysym(const keymap &map, KeyCode keycode)
{
    XkbDescPtr desc = map.desc.get();
    if (keycode < desc->min_key_code || keycode > desc->max_key_code || XkbKeyNumSyms(desc, keycode) == 0)
        return NoSymbol;
    return XkbKeySymsPtr(desc, keycode)[0];
}

bool keymap_key_is_empty(const keymap &map, KeyCode keycode)
{
    XkbDescPtr desc = map.desc.get();
    if (keycode < desc->min_key_code || keycode > desc->max_key_code)
        return false;
    const KeySym *syms = XkbKeySymsPtr(desc, keycode);
    for (int i = 0; i < XkbKeyNumSyms(desc, keycode); ++i)
        if (syms[i] != NoSymbol)
            return false;
    return true;
}

bool keymap_is_held_modifier(const keymap &map, KeyCode keycode)
{
    KeySym sym = keymap_first_keysym(map, keycode);
    bool lock = sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Num_Lock;
    return map.desc->map->modmap[keycode] != 0 && !lock;
}
