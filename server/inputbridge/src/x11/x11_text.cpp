// Text entry on X11: every character through a key of the current layout (with Shift when its
// shifted level gives it), else through spare keys bound in batches ahead of the typing.
#include "x11_simulator.h"

#include <X11/keysym.h>
#include <fmt/format.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <vector>

namespace {

// How far ahead a batch of spare bindings looks for characters the layout lacks.
constexpr size_t k_batch_lookahead = 256;

KeySym text_keysym(char32_t c)
{
    return c == U'\t' ? XK_Tab : c == U'\n' ? XK_Return : xkb_utf32_to_keysym(c);
}

// Characters from `from` on that the layout lacks and no spare key holds, each once, in order.
std::vector<KeySym> unbound_ahead(const simulator &sim, std::u32string_view text, size_t from)
{
    std::vector<KeySym> wanted;
    size_t end = std::min(text.size(), from + k_batch_lookahead);
    for (size_t i = from; i < end && wanted.size() < sim.spares.keys.size(); ++i) {
        KeySym sym = text_keysym(text[i]);
        bool in_layout = keymap_find_char(sim.map, text[i]) || keymap_find_keysym(sim.map, sym);
        if (sym != NoSymbol && !in_layout && !spare_find(sim.spares, sym) &&
            std::find(wanted.begin(), wanted.end(), sym) == wanted.end())
            wanted.push_back(sym);
    }
    return wanted;
}

std::optional<key_place> place_character(simulator &sim, std::u32string_view text, size_t i)
{
    char32_t c = text[i];
    bool by_keysym = c == U'\t' || c == U'\n';
    if (auto place = by_keysym ? keymap_find_keysym(sim.map, text_keysym(c)) : keymap_find_char(sim.map, c))
        return place;
    if (!spare_find(sim.spares, text_keysym(c)))
        spare_bind(sim.spares, sim.dpy.get(), unbound_ahead(sim, text, i), sim.held_keys);
    return simulator_place(sim, text_keysym(c), by_keysym ? U'\0' : c);
}

void strike(simulator &sim, KeyCode keycode)
{
    simulator_post_key(sim, keycode, true);
    simulator_post_key(sim, keycode, false);
}

int type_all(simulator &sim, std::u32string_view text, std::string &error)
{
    auto shift = keymap_find_keysym(sim.map, XK_Shift_L);
    for (size_t i = 0; i < text.size(); ++i) {
        auto place = place_character(sim, text, i);
        if (!place || (place->shift && !shift)) {
            error = fmt::format("no key types U+{:04X}", static_cast<uint32_t>(text[i]));
            return -1;
        }
        if (place->shift)
            simulator_post_key(sim, shift->keycode, true);
        strike(sim, place->keycode);
        if (place->shift)
            simulator_post_key(sim, shift->keycode, false);
    }
    return 0;
}

} // namespace

int simulator_text(simulator &sim, std::u32string_view text, std::string &error)
{
    if (!simulator_refresh(sim)) {
        error = "the X server gave no keyboard map";
        return -1;
    }
    std::vector<KeyCode> lifted;
    for (KeyCode keycode : sim.held_keys)
        if (keymap_is_held_modifier(sim.map, keycode))
            lifted.push_back(keycode);
    for (KeyCode keycode : lifted)
        simulator_post_key(sim, keycode, false);
    int result = type_all(sim, text, error);
    for (KeyCode keycode : lifted)
        simulator_post_key(sim, keycode, true);
    XFlush(sim.dpy.get());
    return result;
}
