// Text entry on X11: every character through a key of the current layout (with Shift when its
// shifted level gives it), else through spare keys bound in batches ahead of the typing.
#include "x11_simulator.h"

#include "text_stop.h"

#include <X11/keysym.h>
#include <fmt/format.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// How far ahead a batch of spare bindings looks for characters the layout lacks.
constexpr size_t k_batch_lookahead = 256;

KeySym text_keysym(char32_t c)
{
    return c == U'\t' ? XK_Tab : c == U'\n' ? XK_Return : xkb_utf32_to_keysym(c);
}

// The characters of a text that the layout lacks, as keysyms: those a spare key holds already
// (`bound`, which binding must keep) and the others, each once, in order (`wanted`).
struct lacking {
    std::set<KeySym> bound;
    std::vector<KeySym> wanted;
};

lacking lacking_in(const x11_simulator &sim, std::u32string_view text)
{
    lacking out;
    for (char32_t c : text) {
        KeySym sym = text_keysym(c);
        bool in_layout = keymap_find_char(sim.map, c) || keymap_find_keysym(sim.map, sym);
        if (sym == NoSymbol || in_layout)
            continue;
        if (spare_find(sim.spares, sym))
            out.bound.insert(sym);
        else if (std::find(out.wanted.begin(), out.wanted.end(), sym) == out.wanted.end())
            out.wanted.push_back(sym);
    }
    return out;
}

std::optional<key_place> place_character(x11_simulator &sim, std::u32string_view text, size_t i)
{
    char32_t c = text[i];
    bool by_keysym = c == U'\t' || c == U'\n';
    if (auto place = by_keysym ? keymap_find_keysym(sim.map, text_keysym(c)) : keymap_find_char(sim.map, c))
        return place;
    if (!spare_find(sim.spares, text_keysym(c))) {
        // Bind ahead in a batch, keeping the keys that characters still to come are bound to.
        auto ahead = lacking_in(sim, text.substr(i, k_batch_lookahead));
        spare_bind(sim.spares, sim.dpy.get(), ahead.wanted, sim.held_keys, ahead.bound);
    }
    return simulator_place(sim, text_keysym(c), by_keysym ? U'\0' : c);
}

void strike(x11_simulator &sim, KeyCode keycode)
{
    simulator_post_key(sim, keycode, true);
    simulator_post_key(sim, keycode, false);
}

int type_all(x11_simulator &sim, std::u32string_view text, std::string &error)
{
    auto shift = keymap_find_keysym(sim.map, XK_Shift_L);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text_stop_requested()) {
            error = "stopped";
            return -1;
        }
        // A text whose X server went away ends here, not after a vain run through the rest of it.
        if (sim.lost()) {
            error = "the connection to the X display was lost";
            return -1;
        }
        auto place = place_character(sim, text, i);
        if (!place || (place->shift && !shift)) {
            error = fmt::format("no key types U+{:04X}", static_cast<uint32_t>(text[i]));
            return -1;
        }
        // The third level's key is looked up with the map, so it is there when a place needs it.
        KeyCode level3 = sim.map.level3_key;
        if (place->shift)
            simulator_post_key(sim, shift->keycode, true);
        if (place->level3)
            simulator_post_key(sim, level3, true);
        strike(sim, place->keycode);
        if (place->level3)
            simulator_post_key(sim, level3, false);
        if (place->shift)
            simulator_post_key(sim, shift->keycode, false);
        // The X server takes each character before the next is posted. Unsynced, thousands of keys
        // wait in the connection's buffers, and a text stopped here would go on arriving after it.
        XSync(sim.dpy.get(), False);
    }
    return 0;
}

} // namespace

bool x11_simulator::text_fits(std::u32string_view text)
{
    auto &sim = *this;
    if (!simulator_refresh(sim))
        return false;
    auto need = lacking_in(sim, text);
    return need.wanted.size() <= spare_available_now(sim.spares, sim.held_keys, need.bound);
}

int x11_simulator::text(std::u32string_view text, std::string &error)
{
    auto &sim = *this;
    if (!simulator_claim(sim)) {
        error = "another program kept the display's input claim (another server typing?)";
        return -1;
    }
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
    simulator_note_held(sim);
    return result;
}
