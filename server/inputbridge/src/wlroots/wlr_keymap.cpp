// Writing the virtual keyboard's keymaps: keys placed by claim, then the xkb text.
#include "wlr_keymap.h"

#include <memory>
#include <set>

namespace {

// X keycodes a keymap may use: 8 is evdev's reserved 0, and X applications (Xwayland) see no code
// above 255.
constexpr uint32_t k_first_keycode = 9, k_last_keycode = 255;
constexpr size_t k_keycodes = k_last_keycode - k_first_keycode + 1;

// Real modifiers have the same bits in every xkb keymap: Shift 0, Lock 1, Control 2, Mod1 3 ... Mod5 7.
constexpr uint32_t k_shift = 1u << 0, k_control = 1u << 2, k_mod1 = 1u << 3, k_mod4 = 1u << 6;
constexpr struct {
    xkb_keysym_t sym;
    wlr_modifier modifier;
} k_modifiers[] = {
    {XKB_KEY_Shift_L, {"Shift", k_shift}},     {XKB_KEY_Shift_R, {"Shift", k_shift}},
    {XKB_KEY_Control_L, {"Control", k_control}}, {XKB_KEY_Control_R, {"Control", k_control}},
    {XKB_KEY_Alt_L, {"Mod1", k_mod1}},         {XKB_KEY_Alt_R, {"Mod1", k_mod1}},
    {XKB_KEY_Meta_L, {"Mod1", k_mod1}},        {XKB_KEY_Meta_R, {"Mod1", k_mod1}},
    {XKB_KEY_Super_L, {"Mod4", k_mod4}},       {XKB_KEY_Super_R, {"Mod4", k_mod4}},
    {XKB_KEY_Caps_Lock, {"Lock", k_wlr_lock_mask}},
};

// The xkb sections every keymap shares: Shift picks the second level, and a key in a modifier map
// sets its modifier while down (Caps Lock locks it), as on a physical keyboard. wlroots applies no
// action of a virtual keyboard's keys: the simulator sends the modifiers these give itself.
constexpr const char *k_types_and_compat = R"(xkb_types "norvane" {
    type "ONE_LEVEL" { modifiers = none; level_name[Level1] = "Any"; };
    type "TWO_LEVEL" { modifiers = Shift; map[Shift] = Level2; level_name[Level1] = "Base"; level_name[Level2] = "Shift"; };
};
xkb_compatibility "norvane" {
    interpret Caps_Lock { action = LockMods(modifiers = Lock); };
    interpret Any + AnyOf(all) { action = SetMods(modifiers = modMapMods, clearLocks); };
};
)";

std::string keysym_name(xkb_keysym_t sym)
{
    char name[64];
    return xkb_keysym_get_name(sym, name, sizeof name) > 0 ? name : "NoSymbol";
}

// Every keysym's place, the lowest level and then the lowest keycode first.
std::unordered_map<xkb_keysym_t, wlr_key_place> places_of(const std::map<uint32_t, wlr_key_levels> &keys)
{
    std::unordered_map<xkb_keysym_t, wlr_key_place> places;
    for (uint32_t level = 0; level < 2; ++level)
        for (const auto &[keycode, levels] : keys)
            if (levels[level] != XKB_KEY_NoSymbol)
                places.try_emplace(levels[level], wlr_key_place{keycode, level});
    return places;
}

std::string keymap_text(const std::map<uint32_t, wlr_key_levels> &keys)
{
    std::string text = "xkb_keymap {\nxkb_keycodes \"norvane\" {\n    minimum = 8;\n    maximum = 255;\n";
    for (const auto &entry : keys)
        text += "    <K" + std::to_string(entry.first) + "> = " + std::to_string(entry.first) + ";\n";
    text += "};\n";
    text += k_types_and_compat;
    text += "xkb_symbols \"norvane\" {\n";
    for (const auto &[keycode, levels] : keys) {
        bool two = levels[1] != XKB_KEY_NoSymbol;
        text += "    key <K" + std::to_string(keycode) + "> { type = \"" + (two ? "TWO_LEVEL" : "ONE_LEVEL") +
                "\", symbols[Group1] = [ " + keysym_name(levels[0]) + (two ? ", " + keysym_name(levels[1]) : "") +
                " ] };\n";
        if (auto modifier = wlr_keysym_modifier(levels[0]))
            text += "    modifier_map " + std::string(modifier->name) + " { <K" + std::to_string(keycode) + "> };\n";
    }
    text += "};\n};\n";
    return text;
}

// Claims keys for keysyms in turn: a keysym already on a claimed key needs nothing more; else the key
// a US keyboard has it on (for a named key only where it is the key's first level, so that it needs
// no Shift), else a free code, those no US key uses first.
class key_claims {
public:
    key_claims(const wlr_reference &reference, const std::map<uint32_t, wlr_key_levels> &pinned)
        : reference_(reference), keys_(pinned)
    {
        for (uint32_t keycode = k_first_keycode; keycode <= k_last_keycode; ++keycode)
            (reference.keys.count(keycode) == 0 ? free_ : free_later_).push_back(keycode);
        for (const auto &entry : keys_)
            syms_.insert(entry.second.begin(), entry.second.end());
    }

    bool claim(xkb_keysym_t sym, bool named)
    {
        if (sym == XKB_KEY_NoSymbol || syms_.count(sym) != 0)
            return true;
        auto at = reference_.places.find(sym);
        if (at != reference_.places.end() && (!named || at->second.level == 0) && keys_.count(at->second.keycode) == 0) {
            keys_[at->second.keycode] = reference_.keys.at(at->second.keycode);
            for (xkb_keysym_t level : keys_[at->second.keycode])
                syms_.insert(level);
            return true;
        }
        for (auto *pool : {&free_, &free_later_}) {
            while (!pool->empty()) {
                uint32_t keycode = pool->front();
                pool->erase(pool->begin());
                if (keys_.count(keycode) == 0) {
                    keys_[keycode] = wlr_key_levels{sym, XKB_KEY_NoSymbol};
                    syms_.insert(sym);
                    return true;
                }
            }
        }
        return false;
    }

    std::map<uint32_t, wlr_key_levels> &keys() { return keys_; }

private:
    const wlr_reference &reference_;
    std::map<uint32_t, wlr_key_levels> keys_;
    std::set<xkb_keysym_t> syms_;
    std::vector<uint32_t> free_, free_later_;
};

} // namespace

wlr_reference wlr_reference_load()
{
    wlr_reference reference;
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), xkb_context_unref);
    const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> map(
        context ? xkb_keymap_new_from_names(context.get(), &us, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr,
        xkb_keymap_unref);
    if (!map)
        return reference;
    for (uint32_t keycode = k_first_keycode; keycode <= k_last_keycode; ++keycode) {
        wlr_key_levels levels{XKB_KEY_NoSymbol, XKB_KEY_NoSymbol};
        for (uint32_t level = 0; level < 2 && level < xkb_keymap_num_levels_for_key(map.get(), keycode, 0); ++level) {
            const xkb_keysym_t *syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(map.get(), keycode, 0, level, &syms) == 1)
                levels[level] = syms[0];
        }
        if (levels[1] == levels[0])
            levels[1] = XKB_KEY_NoSymbol;
        if (levels[0] != XKB_KEY_NoSymbol)
            reference.keys[keycode] = levels;
    }
    reference.places = places_of(reference.keys);
    return reference;
}

size_t wlr_keymap_room(size_t named, size_t pinned)
{
    return named + pinned >= k_keycodes ? 0 : k_keycodes - named - pinned;
}

std::optional<wlr_keymap> wlr_keymap_build(const wlr_reference &reference,
                                           const std::map<uint32_t, wlr_key_levels> &pinned,
                                           const std::vector<xkb_keysym_t> &named,
                                           const std::vector<xkb_keysym_t> &wanted)
{
    key_claims claims(reference, pinned);
    for (xkb_keysym_t sym : named)
        if (!claims.claim(sym, true))
            return std::nullopt;
    for (xkb_keysym_t sym : wanted)
        if (!claims.claim(sym, false))
            return std::nullopt;
    wlr_keymap keymap;
    keymap.keys = std::move(claims.keys());
    keymap.places = places_of(keymap.keys);
    keymap.text = keymap_text(keymap.keys);
    return keymap;
}

std::optional<wlr_key_place> wlr_keymap_find(const wlr_keymap &keymap, xkb_keysym_t sym)
{
    auto it = keymap.places.find(sym);
    if (it == keymap.places.end())
        return std::nullopt;
    return it->second;
}

std::optional<wlr_modifier> wlr_keysym_modifier(xkb_keysym_t sym)
{
    for (const auto &entry : k_modifiers)
        if (entry.sym == sym)
            return entry.modifier;
    return std::nullopt;
}
