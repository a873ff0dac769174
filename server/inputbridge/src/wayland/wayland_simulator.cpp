// The Wayland input simulator: pointer and key events through the compositor's remote-desktop
// session, keys found in the compositor's own keymap. Wayland offers no way to add a key to the
// layout, so a character the layout lacks cannot be typed here: callers paste it or name it.
#include "bridge_log.h"
#include "held_record.h"
#include "key_pacer.h"
#include "linux_backends.h"
#include "remote_desktop.h"
#include "text_keysym.h"
#include "text_stop.h"
#include "utf8.h"
#include "wayland_keymap.h"

#include <set>

namespace {

constexpr std::chrono::milliseconds k_double_click_interval{400};
constexpr size_t k_typed_text_max = 64;
constexpr uint32_t k_evdev_offset = 8; // X keycodes are evdev codes + 8
constexpr uint32_t k_evdev_left_shift = 42;
constexpr int32_t k_btn_left = 0x110, k_btn_right = 0x111, k_btn_middle = 0x112;

// GNOME's pace: each flush of the compositor's takes some 1 KiB of the socket's 208 KiB, so the
// application may fall behind by a few hundred events at most: this pace leaves it half a second, which
// a GTK entry on a loaded machine needed (16 events per 10 ms still lost it there).
constexpr int k_key_burst = 8;
constexpr std::chrono::milliseconds k_key_gap{16};

class wayland_simulator final : public simulator {
public:
    explicit wayland_simulator(std::shared_ptr<remote_desktop> desktop) : desktop_(std::move(desktop)) {}

    ~wayland_simulator() override
    {
        for (uint32_t keycode : held_keys_)
            desktop_->keycode(keycode - k_evdev_offset, false);
        for (uint32_t sym : held_syms_)
            desktop_->keysym(sym, false);
        for (int32_t b : held_buttons_)
            desktop_->button(b, false);
    }

    bool open_keymap(std::string &reason)
    {
        keys_.key_codes_only = !desktop_->posts_keysyms();
        // The first key of a new keyboard device is lost: a lone Shift costs nothing.
        auto wake = [this] {
            desktop_->keycode(k_evdev_left_shift, true);
            desktop_->keycode(k_evdev_left_shift, false);
        };
        return wayland_keymap_open(keys_, wake, reason);
    }

    std::chrono::milliseconds double_click_interval() override { return k_double_click_interval; }

    // Absolute positions, where the desktop can place the pointer at all, are in its global space
    // (a remote-desktop session needs a screen-cast stream for them; the server moves relatively only).
    int move(int32_t x, int32_t y, bool relative) override
    {
        return (relative ? desktop_->motion(x, y) : desktop_->motion_absolute(x, y)) ? 0 : -1;
    }

    int press_button(button b, bool down, int) override
    {
        int32_t code = b == button::right ? k_btn_right : b == button::middle ? k_btn_middle : k_btn_left;
        if (down)
            held_record_note(wayland_display_name(), fmt::format("button {}", code));
        bool ok = desktop_->button(code, down);
        if (ok && down)
            held_buttons_.insert(code);
        else if (ok)
            held_buttons_.erase(code);
        note_held();
        return ok ? 0 : -1;
    }

    int wheel(button b) override
    {
        bool vertical = b == button::wheel_up || b == button::wheel_down;
        int32_t steps = b == button::wheel_up || b == button::wheel_left ? -1 : 1;
        return desktop_->wheel_steps(vertical ? 0 : 1, steps) ? 0 : -1;
    }

    int named_key(uint32_t sym, direction dir) override
    {
        refresh();
        if (auto place = wayland_keymap_find(keys_, sym))
            return stroke(place->keycode, dir);
        return stroke_keysym(sym, dir);
    }

    int platform_key(uint32_t code, direction dir) override
    {
        if (code < k_evdev_offset || code > xkb_keymap_max_keycode(keys_.map.get()))
            return -1;
        return stroke(code, dir);
    }

    int character_key(char32_t c, direction dir) override
    {
        refresh();
        xkb_keysym_t sym = xkb_utf32_to_keysym(c);
        auto place = wayland_keymap_find(keys_, sym);
        if (!place)
            return -1;
        if (by_keysym(*place))
            return stroke_keysym(sym, dir);
        return place->level > 1 ? stroke_level(*place, dir) : stroke(place->keycode, dir);
    }

    // A character sent as a keysym is struck by character_key() like a third-level one, with the
    // modifiers the compositor adds.
    std::optional<layout_key> find_character(char32_t c) override
    {
        refresh();
        auto place = wayland_keymap_find(keys_, xkb_utf32_to_keysym(c));
        if (!place)
            return std::nullopt;
        if (by_keysym(*place) || place->level > 1)
            return layout_key{place->keycode, false, true};
        return layout_key{place->keycode, place->level == 1};
    }

    std::u32string lacking(std::u32string_view text) override
    {
        refresh();
        std::u32string missing;
        for (char32_t c : text)
            if (!wayland_keymap_find(keys_, text_keysym(c)) && missing.find(c) == std::u32string::npos)
                missing.push_back(c);
        return missing;
    }

    // Paced keys bring a few hundred characters a second: a longer text is better pasted in one go.
    bool text_fits(std::u32string_view text) override
    {
        return text.size() <= k_typed_text_max && lacking(text).empty();
    }

    int text(std::u32string_view text, std::string &error) override;

    int return_borrowed() override { return 0; }

    bool lost() override { return desktop_->ended(); }

private:
    // Takes in a layout change, and where the compositor takes key codes only, which group is active.
    void refresh()
    {
        wayland_keymap_refresh(keys_);
        if (keys_.key_codes_only && keys_.several_groups)
            wayland_keymap_use_group(keys_, desktop_->active_group());
    }

    bool post_key(uint32_t keycode, bool down)
    {
        if (down)
            held_record_note(wayland_display_name(), fmt::format("key {}", keycode));
        if (!desktop_->keycode(keycode - k_evdev_offset, down))
            return false;
        pacer_.sent();
        if (down)
            held_keys_.insert(keycode);
        else
            held_keys_.erase(keycode);
        return true;
    }

    int stroke(uint32_t keycode, direction dir)
    {
        bool ok = dir == direction::release || post_key(keycode, true);
        ok = ok && (dir == direction::press || post_key(keycode, false));
        note_held();
        return ok ? 0 : -1;
    }

    // A keysym going down is recorded with the key the compositor strikes for it (see
    // wayland_held_release()), like keys and buttons, until nothing is held any more.
    bool post_keysym(uint32_t sym, bool down)
    {
        if (down) {
            auto place = wayland_keymap_find(keys_, sym);
            held_record_note(wayland_display_name(), fmt::format("keysym {} {}", sym, place ? place->keycode : 0));
        }
        if (!desktop_->keysym(sym, down))
            return false;
        pacer_.sent();
        return true;
    }

    void note_held()
    {
        if (held_keys_.empty() && held_syms_.empty() && held_buttons_.empty())
            held_record_none();
    }

    int stroke_keysym(uint32_t sym, direction dir)
    {
        bool ok = dir == direction::release || post_keysym(sym, true);
        ok = ok && (dir == direction::press || post_keysym(sym, false));
        if (ok && dir == direction::press)
            held_syms_.insert(sym);
        else if (ok)
            held_syms_.erase(sym);
        note_held();
        return ok ? 0 : -1;
    }

    // The modifier keys of a level above Shift, pressed around its key: down, then the key with the
    // direction, then up again.
    int stroke_level(const keysym_place &place, direction dir)
    {
        bool ok = true;
        for (uint32_t key : place.level_keys)
            ok = ok && (key == 0 || dir == direction::release || post_key(key, true));
        ok = ok && stroke(place.keycode, dir) == 0;
        for (auto key = place.level_keys.rbegin(); key != place.level_keys.rend(); ++key)
            ok = (*key == 0 || dir == direction::release || post_key(*key, false)) && ok;
        return ok ? 0 : -1;
    }

    // Third-level characters go as keysyms, for which the compositor presses the level's modifiers
    // itself; so does every character while several groups are in the keymap, since only the
    // compositor knows which one is active. A compositor that takes key codes only has the index
    // keep what the modifier keys reach (stroke_level()).
    bool by_keysym(const keysym_place &place) const
    {
        return desktop_->posts_keysyms() && (place.level > 1 || keys_.several_groups);
    }

    bool type_character(xkb_keysym_t sym);

    std::shared_ptr<remote_desktop> desktop_;
    wayland_keymap keys_;
    std::set<uint32_t> held_keys_;
    std::set<uint32_t> held_syms_;
    std::set<int32_t> held_buttons_;
    key_pacer pacer_{k_key_burst, k_key_gap};
};

// Plain and shifted characters go as key codes, with Shift pressed here, others as keysyms.
bool wayland_simulator::type_character(xkb_keysym_t sym)
{
    auto place = wayland_keymap_find(keys_, sym);
    if (by_keysym(*place))
        return post_keysym(sym, true) && post_keysym(sym, false);
    if (place->level > 1)
        return stroke_level(*place, direction::click) == 0;
    // The Shift key's code, 0 when none is pressed.
    uint32_t shift = 0;
    if (place->level == 1)
        if (auto key = wayland_keymap_find(keys_, XKB_KEY_Shift_L))
            shift = key->keycode;
    bool ok = shift == 0 || post_key(shift, true);
    ok = ok && post_key(place->keycode, true) && post_key(place->keycode, false);
    return (shift == 0 || post_key(shift, false)) && ok;
}

int wayland_simulator::text(std::u32string_view text, std::string &error)
{
    auto missing = lacking(text);
    std::vector<uint32_t> lifted;
    for (uint32_t keycode : held_keys_)
        if (wayland_keymap_is_modifier(keys_, keycode))
            lifted.push_back(keycode);
    for (uint32_t keycode : lifted)
        post_key(keycode, false);
    bool ok = true;
    bool stopped = false;
    for (size_t i = 0; i < text.size() && ok && !(stopped = text_stop_requested()); ++i)
        if (missing.find(text[i]) == std::u32string::npos)
            ok = type_character(text_keysym(text[i]));
    for (uint32_t keycode : lifted)
        post_key(keycode, true);
    note_held();
    if (stopped)
        error = "stopped";
    else if (!ok)
        error = "the compositor refused a key event";
    else if (!missing.empty())
        error = "the keyboard layout has no key for \"" + utf8_encode(missing) + "\"";
    return ok && !stopped && missing.empty() ? 0 : -1;
}

} // namespace

simulator_ptr wayland_simulator_create(backend_kind kind, std::string &reason)
{
    auto desktop = thread_remote_desktop(kind, reason);
    std::unique_ptr<wayland_simulator> sim;
    if (desktop) {
        sim = std::make_unique<wayland_simulator>(std::move(desktop));
        if (!sim->open_keymap(reason))
            sim.reset();
    }
    if (sim)
        return sim;
    if (const char *missing = remote_desktop_missing(kind))
        bridge_log_write(k_log_simulate, spdlog::level::err, "cannot simulate input: {}: {}", missing, reason);
    else
        bridge_log_write(k_log_simulate, spdlog::level::err,
                         "the application does not have the permission to simulate input: {}", reason);
    return nullptr;
}
