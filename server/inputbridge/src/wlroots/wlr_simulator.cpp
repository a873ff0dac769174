// The wlroots input simulator: a virtual keyboard with keymaps of its own and a virtual pointer.
// Each text gets a keymap holding exactly its characters (with the named keys), so every character
// is typed on a key of its own, whatever the user's layout, and no text goes through the clipboard.
#include "bridge_log.h"
#include "key_pacer.h"
#include "linux_backends.h"
#include "text_keysym.h"
#include "text_stop.h"
#include "utf8.h"
#include "wlr_backlog.h"
#include "wlr_devices.h"
#include "wlr_keymap.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <set>
#include <thread>

namespace {

constexpr std::chrono::milliseconds k_double_click_interval{400};
constexpr uint32_t k_bridge_codes = 284; // bridge key codes are 0-283

// Keys go by the burst, each burst waiting until no application holds more than k_backlog_max
// unread (a burst adds at most 16 flushes of the compositor, some 1.3 KiB each, to the 208 KiB a
// socket takes). An application that reads nothing for k_reader_timeout stops the text: it is not
// lost with the application. Where the kernel cannot tell the backlog, GNOME's blind pace serves.
constexpr int k_key_burst = 16;
constexpr std::chrono::milliseconds k_key_gap{4};
constexpr uint32_t k_backlog_max = 32 * 1024;
constexpr std::chrono::milliseconds k_backlog_poll{2};
constexpr std::chrono::seconds k_reader_timeout{10};
constexpr int k_blind_burst = 8;
constexpr std::chrono::milliseconds k_blind_gap{16};

// The keysyms of the named keys, in the order of the bridge's key table.
std::vector<xkb_keysym_t> named_keysyms()
{
    std::vector<xkb_keysym_t> named;
    for (uint32_t code = 0; code < k_bridge_codes; ++code)
        if (auto sym = platform_named_key(code); sym && std::find(named.begin(), named.end(), *sym) == named.end())
            named.push_back(*sym);
    return named;
}

class wlr_simulator final : public simulator {
public:
    bool open(std::string &reason)
    {
        if (!devices_.open(reason))
            return false;
        reference_ = wlr_reference_load();
        socket_path_ = wlr_compositor_socket_path();
        if (!wlr_client_backlog(socket_path_))
            pacer_ = key_pacer(k_blind_burst, k_blind_gap);
        named_ = named_keysyms();
        if (!load({})) {
            reason = "the compositor refused the virtual keyboard's keymap";
            return false;
        }
        return true;
    }

    ~wlr_simulator() override
    {
        for (uint32_t keycode : held_keys_)
            devices_.key(keycode, false);
        if (!held_keys_.empty())
            devices_.modifiers(0, locked_);
        devices_.flush();
        for (uint32_t b : held_buttons_)
            devices_.button(b, false);
    }

    std::chrono::milliseconds double_click_interval() override { return k_double_click_interval; }

    int move(int32_t x, int32_t y, bool relative) override
    {
        return (relative ? devices_.motion(x, y) : devices_.position(x, y)) ? 0 : -1;
    }

    int press_button(button b, bool down, int) override
    {
        uint32_t code = b == button::right ? BTN_RIGHT : b == button::middle ? BTN_MIDDLE : BTN_LEFT;
        if (!devices_.button(code, down))
            return -1;
        if (down)
            held_buttons_.insert(code);
        else
            held_buttons_.erase(code);
        return 0;
    }

    int wheel(button b) override
    {
        bool vertical = b == button::wheel_up || b == button::wheel_down;
        int32_t steps = b == button::wheel_up || b == button::wheel_left ? -1 : 1;
        return devices_.wheel(vertical ? 0 : 1, steps) ? 0 : -1;
    }

    int named_key(uint32_t sym, direction dir) override
    {
        auto place = place_of(sym);
        return place ? stroke(place->keycode, dir) : -1;
    }

    // Keycodes outside what a keymap may hold are refused; one the keymap leaves empty types nothing.
    int platform_key(uint32_t code, direction dir) override
    {
        return code > 8 && code <= 255 ? stroke(code, dir) : -1;
    }

    int character_key(char32_t c, direction dir) override
    {
        auto place = place_of(xkb_utf32_to_keysym(c));
        return place ? stroke(place->keycode, dir) : -1;
    }

    std::optional<layout_key> find_character(char32_t c) override
    {
        auto place = place_of(xkb_utf32_to_keysym(c));
        if (!place)
            return std::nullopt;
        return layout_key{place->keycode, place->level == 1};
    }

    // Only a character no keysym stands for; every other one gets a key.
    std::u32string lacking(std::u32string_view text) override
    {
        std::u32string missing;
        for (char32_t c : text)
            if (text_keysym(c) == XKB_KEY_NoSymbol && missing.find(c) == std::u32string::npos)
                missing.push_back(c);
        return missing;
    }

    bool text_fits(std::u32string_view text) override { return lacking(text).empty(); }

    int text(std::u32string_view text, std::string &error) override;

    int return_borrowed() override { return 0; }

    bool lost() override { return devices_.lost(); }

private:
    // Counts an event of the burst; a full burst goes out, then waits for the applications to read.
    bool pace()
    {
        bool read = true;
        pacer_.sent([this, &read] { read = devices_.flush() && wait_for_readers(); });
        return read;
    }

    bool wait_for_readers()
    {
        auto deadline = std::chrono::steady_clock::now() + k_reader_timeout;
        for (auto unread = wlr_client_backlog(socket_path_); unread && *unread > k_backlog_max;
             unread = wlr_client_backlog(socket_path_)) {
            if (std::chrono::steady_clock::now() > deadline) {
                stalled_ = true;
                return false;
            }
            std::this_thread::sleep_for(k_backlog_poll);
        }
        return true;
    }

    // A key event, then the modifiers that follow from it when it is a modifier key.
    bool post_key(uint32_t keycode, bool down)
    {
        if (!devices_.key(keycode, down))
            return false;
        bool read = pace();
        if (down)
            held_keys_.insert(keycode);
        else
            held_keys_.erase(keycode);
        auto modifier = modifier_of(keycode);
        if (modifier && down && modifier->mask == k_wlr_lock_mask)
            locked_ ^= k_wlr_lock_mask;
        return (!modifier || post_modifiers()) && read;
    }

    bool post_modifiers()
    {
        return devices_.modifiers(depressed(), locked_) && pace();
    }

    // The modifiers the keys held down set.
    uint32_t depressed() const
    {
        uint32_t mask = 0;
        for (uint32_t keycode : held_keys_)
            if (auto modifier = modifier_of(keycode); modifier && modifier->mask != k_wlr_lock_mask)
                mask |= modifier->mask;
        return mask;
    }

    std::optional<wlr_modifier> modifier_of(uint32_t keycode) const
    {
        auto key = keymap_.keys.find(keycode);
        return key != keymap_.keys.end() ? wlr_keysym_modifier(key->second[0]) : std::nullopt;
    }

    int stroke(uint32_t keycode, direction dir)
    {
        bool ok = dir == direction::release || post_key(keycode, true);
        ok = ok && (dir == direction::press || post_key(keycode, false));
        return devices_.flush() && ok ? 0 : -1;
    }

    // A key that changes what others type (Shift, Control, Alt, Super), as opposed to a lock.
    bool is_modifier(uint32_t keycode) const
    {
        auto modifier = modifier_of(keycode);
        return modifier && modifier->mask != k_wlr_lock_mask;
    }

    bool holds(const std::vector<xkb_keysym_t> &syms) const
    {
        for (xkb_keysym_t sym : syms)
            if (!wlr_keymap_find(keymap_, sym))
                return false;
        return true;
    }

    // The keys held down, which every keymap keeps where they are.
    std::map<uint32_t, wlr_key_levels> held_keymap_keys() const
    {
        std::map<uint32_t, wlr_key_levels> pinned;
        for (uint32_t keycode : held_keys_)
            if (auto key = keymap_.keys.find(keycode); key != keymap_.keys.end())
                pinned.insert(*key);
        return pinned;
    }

    // Makes and uploads the keymap of the named keys and `wanted`, unless the current one holds them.
    bool load(const std::vector<xkb_keysym_t> &wanted)
    {
        if (!keymap_.text.empty() && holds(wanted))
            return true;
        auto keymap = wlr_keymap_build(reference_, held_keymap_keys(), named_, wanted);
        if (!keymap || !devices_.keymap(keymap->text))
            return false;
        keymap_ = std::move(*keymap);
        wanted_ = wanted;
        // The application starts a new keymap with no modifier, and the compositor passes on only
        // a change of them: modifiers held meanwhile are sent again, through a change.
        if (depressed() == 0 && locked_ == 0)
            return true;
        return devices_.modifiers(0, 0) && post_modifiers();
    }

    // Where a keysym sits, after adding it to the keymap when it is not there yet: beside the
    // keysyms already in, or alone with the named keys when there is no room beside them.
    std::optional<wlr_key_place> place_of(xkb_keysym_t sym)
    {
        if (sym == XKB_KEY_NoSymbol)
            return std::nullopt;
        if (auto place = wlr_keymap_find(keymap_, sym))
            return place;
        std::vector<xkb_keysym_t> more = wanted_;
        more.push_back(sym);
        if (!load(more) && !load({sym}))
            return std::nullopt;
        return wlr_keymap_find(keymap_, sym);
    }

    bool type_keysym(xkb_keysym_t sym);
    size_t run_end(std::u32string_view text, size_t from, std::vector<xkb_keysym_t> &syms) const;

    wlr_devices devices_;
    wlr_reference reference_;
    std::vector<xkb_keysym_t> named_;
    wlr_keymap keymap_;
    std::vector<xkb_keysym_t> wanted_; // the keysyms besides the named ones the keymap was made for
    std::set<uint32_t> held_keys_;
    uint32_t locked_ = 0; // Caps Lock's state
    std::set<uint32_t> held_buttons_;
    key_pacer pacer_{k_key_burst, k_key_gap};
    std::string socket_path_;
    bool stalled_ = false; // an application stopped reading during the last text
};

// A second-level character is typed with Shift, as on a physical keyboard.
bool wlr_simulator::type_keysym(xkb_keysym_t sym)
{
    auto place = wlr_keymap_find(keymap_, sym);
    auto shift = wlr_keymap_find(keymap_, XKB_KEY_Shift_L);
    if (!place || (place->level == 1 && !shift))
        return false;
    bool shifted = place->level == 1;
    bool ok = !shifted || post_key(shift->keycode, true);
    ok = ok && post_key(place->keycode, true) && post_key(place->keycode, false);
    return (!shifted || post_key(shift->keycode, false)) && ok;
}

// The end of the run of characters from `from` that one keymap holds, and their keysyms.
size_t wlr_simulator::run_end(std::u32string_view text, size_t from, std::vector<xkb_keysym_t> &syms) const
{
    size_t room = wlr_keymap_room(named_.size(), held_keys_.size());
    std::set<xkb_keysym_t> seen;
    size_t end = from;
    for (; end < text.size(); ++end) {
        xkb_keysym_t sym = text_keysym(text[end]);
        if (sym == XKB_KEY_NoSymbol || seen.count(sym) != 0)
            continue;
        if (syms.size() == room)
            break;
        seen.insert(sym);
        syms.push_back(sym);
    }
    return end;
}

// Modifiers held through the simulator are lifted for the text, which comes out as it was sent.
int wlr_simulator::text(std::u32string_view text, std::string &error)
{
    stalled_ = false;
    std::vector<uint32_t> lifted;
    for (uint32_t keycode : held_keys_)
        if (is_modifier(keycode))
            lifted.push_back(keycode);
    for (uint32_t keycode : lifted)
        post_key(keycode, false);
    bool ok = true;
    bool stopped = false;
    for (size_t from = 0; from < text.size() && ok && !stopped;) {
        std::vector<xkb_keysym_t> syms;
        size_t end = run_end(text, from, syms);
        ok = end > from && load(syms);
        for (; from < end && ok && !(stopped = text_stop_requested()); ++from)
            if (xkb_keysym_t sym = text_keysym(text[from]); sym != XKB_KEY_NoSymbol)
                ok = type_keysym(sym);
    }
    for (uint32_t keycode : lifted)
        post_key(keycode, true);
    ok = devices_.flush() && ok;
    auto missing = lacking(text);
    if (stopped)
        error = "stopped";
    else if (!ok)
        error = devices_.lost() ? "the connection to the compositor failed"
                : stalled_      ? "an application stopped reading its input"
                                : "the compositor refused the keymap";
    else if (!missing.empty())
        error = "no key can stand for \"" + utf8_encode(missing) + "\"";
    return ok && !stopped && missing.empty() ? 0 : -1;
}

} // namespace

simulator_ptr wlroots_simulator_create(std::string &reason)
{
    auto sim = std::make_unique<wlr_simulator>();
    if (sim->open(reason))
        return sim;
    bridge_log_write(k_log_simulate, spdlog::level::err,
                     "the application does not have the permission to simulate input: {}", reason);
    return nullptr;
}
