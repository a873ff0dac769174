// Reading the compositor's keymap through wl_seat/wl_keyboard, as every Wayland application does.
#include "wayland_keymap.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

namespace {

constexpr int k_roundtrips = 8;

void on_keymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size)
{
    auto *keys = static_cast<wayland_keymap *>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The text ends with a NUL the size counts.
            keys->pending_text.assign(static_cast<const char *>(mapped), strnlen(static_cast<const char *>(mapped), size));
            munmap(mapped, size);
        }
    }
    close(fd);
}
void on_enter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
void on_leave(void *, wl_keyboard *, uint32_t, wl_surface *) {}
void on_key(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void on_modifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void on_repeat(void *, wl_keyboard *, int32_t, int32_t) {}
const wl_keyboard_listener k_keyboard_listener = {on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat};

void on_capabilities(void *data, wl_seat *seat, uint32_t caps)
{
    auto *keys = static_cast<wayland_keymap *>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && keys->keyboard == nullptr) {
        keys->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keys->keyboard, &k_keyboard_listener, keys);
    }
}
void on_seat_name(void *, wl_seat *, const char *) {}
const wl_seat_listener k_seat_listener = {on_capabilities, on_seat_name};

void on_global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *keys = static_cast<wayland_keymap *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && keys->seat == nullptr) {
        keys->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(keys->seat, &k_seat_listener, keys);
    }
}
void on_global_remove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener k_registry_listener = {on_global, on_global_remove};

// Every keysym of a group with its lowest level, the lowest key first.
std::unordered_map<xkb_keysym_t, keysym_place> group_index(xkb_keymap *map, xkb_layout_index_t group)
{
    std::unordered_map<xkb_keysym_t, keysym_place> index;
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(map); kc <= xkb_keymap_max_keycode(map); ++kc) {
        xkb_level_index_t levels = xkb_keymap_num_levels_for_key(map, kc, group);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t *syms = nullptr;
            int count = xkb_keymap_key_get_syms_by_level(map, kc, group, level, &syms);
            for (int i = 0; i < count; ++i) {
                auto [it, added] = index.try_emplace(syms[i], keysym_place{kc, level});
                if (!added && level < it->second.level)
                    it->second = keysym_place{kc, level};
            }
        }
    }
    return index;
}

bool same_place(const keysym_place &a, const keysym_place &b)
{
    return a.keycode == b.keycode && a.level == b.level;
}

// The modifier keys that make the key give `sym` in the group: the fewest of Shift, AltGr
// (ISO_Level3_Shift) and ISO_Level5_Shift that do, tried on a state of the keymap; false when none does.
bool find_level_keys(xkb_keymap *map, xkb_layout_index_t group,
                     const std::unordered_map<xkb_keysym_t, keysym_place> &index, xkb_keysym_t sym,
                     keysym_place &place)
{
    constexpr xkb_keysym_t k_modifiers[] = {XKB_KEY_Shift_L, XKB_KEY_ISO_Level3_Shift, XKB_KEY_ISO_Level5_Shift};
    constexpr unsigned k_sets[] = {2, 3, 4, 5, 6, 7}; // bit i: k_modifiers[i], fewest keys first
    for (unsigned set : k_sets) {
        std::array<uint32_t, 3> held{};
        bool reachable = true;
        for (size_t i = 0; i < held.size() && reachable; ++i) {
            if ((set & (1u << i)) == 0)
                continue;
            auto key = index.find(k_modifiers[i]);
            reachable = key != index.end() && key->second.level == 0;
            held[i] = reachable ? key->second.keycode : 0;
        }
        if (!reachable)
            continue;
        std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(map), xkb_state_unref);
        xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, group);
        for (uint32_t keycode : held)
            if (keycode != 0)
                xkb_state_update_key(state.get(), keycode, XKB_KEY_DOWN);
        if (xkb_state_key_get_one_sym(state.get(), place.keycode) == sym) {
            place.level_keys = held;
            return true;
        }
    }
    return false;
}

// Levels above Shift stay where their modifier keys are found, in a group known to be the active one
// (`levels`): not in an index common to several groups.
void index_for_key_codes(wayland_keymap &keys, xkb_layout_index_t group, bool levels)
{
    for (auto it = keys.index.begin(); it != keys.index.end();) {
        bool keep = it->second.level <= 1 ||
                    (levels && find_level_keys(keys.map.get(), group, keys.index, it->first, it->second));
        it = keep ? std::next(it) : keys.index.erase(it);
    }
}

void index_keymap(wayland_keymap &keys)
{
    xkb_keymap *map = keys.map.get();
    xkb_layout_index_t groups = xkb_keymap_num_layouts(map);
    keys.several_groups = groups > 1;
    bool named = keys.key_codes_only && keys.active_group && *keys.active_group < groups;
    xkb_layout_index_t first = named ? *keys.active_group : 0;
    keys.index = group_index(map, first);
    for (xkb_layout_index_t group = 1; group < groups && !named; ++group) {
        auto other = group_index(map, group);
        std::erase_if(keys.index, [&](const auto &entry) {
            auto there = other.find(entry.first);
            return there == other.end() || (keys.key_codes_only && !same_place(there->second, entry.second));
        });
    }
    if (keys.key_codes_only)
        index_for_key_codes(keys, first, named || groups == 1);
}

// Takes in the keymap text that arrived; false when it does not compile.
bool take_pending(wayland_keymap &keys)
{
    if (keys.pending_text.empty())
        return keys.map != nullptr;
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                        xkb_context_unref);
    xkb_keymap *map = context ? xkb_keymap_new_from_string(context.get(), keys.pending_text.c_str(),
                                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                              : nullptr;
    keys.pending_text.clear();
    if (map == nullptr)
        return keys.map != nullptr;
    keys.map.reset(map);
    index_keymap(keys);
    return true;
}

bool roundtrip_until_keymap(wayland_keymap &keys)
{
    for (int i = 0; i < k_roundtrips && keys.pending_text.empty(); ++i)
        if (wl_display_roundtrip(keys.display.get()) < 0)
            return false;
    return take_pending(keys);
}

} // namespace

wayland_keymap::~wayland_keymap()
{
    if (keyboard != nullptr)
        wl_keyboard_destroy(keyboard);
    if (seat != nullptr)
        wl_seat_destroy(seat);
    if (registry != nullptr)
        wl_registry_destroy(registry);
}

void display_disconnect::operator()(wl_display *display) const noexcept
{
    wl_display_disconnect(display);
}

bool wayland_keymap_open(wayland_keymap &keys, const std::function<void()> &wake_keyboard, std::string &reason)
{
    keys.display.reset(wl_display_connect(nullptr));
    if (!keys.display) {
        reason = "cannot connect to the Wayland compositor (WAYLAND_DISPLAY)";
        return false;
    }
    keys.registry = wl_display_get_registry(keys.display.get());
    wl_registry_add_listener(keys.registry, &k_registry_listener, &keys);
    wl_display_roundtrip(keys.display.get());
    wl_display_roundtrip(keys.display.get());
    if (keys.keyboard == nullptr)
        wake_keyboard();
    if (!roundtrip_until_keymap(keys)) {
        reason = "the compositor gave no keyboard layout";
        return false;
    }
    return true;
}

// A round trip: the compositor answers it after every event it sent before, so a layout change made
// before this input is in, however shortly before (a poll alone missed changes under 50 ms old).
void wayland_keymap_refresh(wayland_keymap &keys)
{
    wl_display_roundtrip(keys.display.get());
    take_pending(keys);
}

void wayland_keymap_use_group(wayland_keymap &keys, std::optional<uint32_t> group)
{
    if (group == keys.active_group)
        return;
    keys.active_group = group;
    if (keys.map)
        index_keymap(keys);
}

std::optional<keysym_place> wayland_keymap_find(const wayland_keymap &keys, xkb_keysym_t sym)
{
    auto it = keys.index.find(sym);
    if (it == keys.index.end())
        return std::nullopt;
    return it->second;
}

bool wayland_keymap_is_modifier(const wayland_keymap &keys, uint32_t keycode)
{
    const xkb_keysym_t *syms = nullptr;
    int count = xkb_keymap_key_get_syms_by_level(keys.map.get(), keycode, 0, 0, &syms);
    for (int i = 0; i < count; ++i) {
        switch (syms[i]) {
        case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: case XKB_KEY_Control_L: case XKB_KEY_Control_R:
        case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R:
        case XKB_KEY_Super_L: case XKB_KEY_Super_R: case XKB_KEY_ISO_Level3_Shift:
            return true;
        default:
            break;
        }
    }
    return false;
}
