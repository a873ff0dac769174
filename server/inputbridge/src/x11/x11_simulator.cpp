// The X11 input simulator: pointer, button and key events through XTest, keys found through XKB.
#include "x11_simulator.h"

#include "bridge_log.h"
#include "x11_watch.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

namespace {

// How long an operation waits while another process posts on the display.
constexpr std::chrono::seconds k_claim_wait{5};

// X has no system double-click time; this is the common toolkit default.
constexpr std::chrono::milliseconds k_double_click_interval{400};

// X buttons for the bridge's buttons: 1 left, 2 middle, 3 right, 4-7 wheel up, down, left, right.
unsigned x_button(button b)
{
    return static_cast<unsigned>(b) + 1;
}

simulator_ptr fail(std::string &reason, std::string why)
{
    bridge_log_write(k_log_simulate, spdlog::level::err,
                     "the application does not have the permission to simulate input: {}", why);
    reason = std::move(why);
    return nullptr;
}

int stroke(x11_simulator &sim, KeyCode keycode, direction dir)
{
    if (dir != direction::release)
        simulator_post_key(sim, keycode, true);
    if (dir != direction::press)
        simulator_post_key(sim, keycode, false);
    XFlush(sim.dpy.get());
    simulator_note_held(sim);
    return 0;
}

// A key on the third level is struck with AltGr held around it, since no other key gives its
// character; Shift is left to the caller.
int place_and_stroke(x11_simulator &sim, KeySym sym, char32_t c, direction dir)
{
    if (!simulator_claim(sim) || !simulator_refresh(sim))
        return -1;
    auto place = simulator_place(sim, sym, c);
    if (!place)
        return -1;
    if (place->level3)
        simulator_post_key(sim, sim.map.level3_key, true);
    int result = stroke(sim, place->keycode, dir);
    if (place->level3) {
        simulator_post_key(sim, sim.map.level3_key, false);
        XFlush(sim.dpy.get());
        simulator_note_held(sim);
    }
    return result;
}

} // namespace

simulator_ptr x11_simulator_create(std::string &reason)
{
    auto dpy = x11_open_display();
    if (!dpy) {
        const char *name = std::getenv("DISPLAY");
        std::string display = std::string("the X display \"") + (name ? name : "") + "\"";
        // No matter of permission: the display's watch saw it go, and input waits for its return.
        if (!x11_display_present()) {
            reason = display + " is gone";
            return nullptr;
        }
        return fail(reason, "cannot open " + display);
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0, opcode = 0;
    if (!XTestQueryExtension(dpy.get(), &event_base, &error_base, &major, &minor))
        return fail(reason, "the X server has no XTEST extension");
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(dpy.get(), &opcode, &event_base, &error_base, &major, &minor))
        return fail(reason, "the X server has no XKEYBOARD extension");
    // Keep posting while another client grabs the server.
    XTestGrabControl(dpy.get(), True);
    unsigned changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(dpy.get(), XkbUseCoreKbd, changes, changes);
    auto sim = std::make_unique<x11_simulator>();
    sim->claim = claim_create(dpy.get());
    sim->dpy = std::move(dpy);
    sim->xkb_event_base = event_base;
    if (!simulator_refresh(*sim))
        return fail(reason, "the X server gave no keyboard map");
    return simulator_ptr(std::move(sim));
}

// What the instance holds and borrowed on an X server that went away went with it: the next X server
// starts with nothing held and its own map, which is not ours to change.
x11_simulator::~x11_simulator()
{
    if (lost())
        return;
    Display *d = dpy.get();
    for (KeyCode keycode : held_keys)
        XTestFakeKeyEvent(d, keycode, False, CurrentTime);
    for (unsigned b : held_buttons)
        XTestFakeButtonEvent(d, b, False, CurrentTime);
    held_keys.clear();
    held_buttons.clear();
    simulator_note_held(*this);
    // Take in mapping changes first, so that keys someone else rebound meanwhile are left alone.
    simulator_refresh(*this);
    spare_restore(spares, d, true);
}

bool simulator_refresh(x11_simulator &sim)
{
    Display *dpy = sim.dpy.get();
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == MappingNotify || event.type == sim.xkb_event_base)
            sim.map_stale = true;
    }
    if (sim.map_stale) {
        if (!keymap_load(sim.map, dpy))
            return false;
        spare_pool_sync(sim.spares, sim.map);
        sim.map_stale = false;
    }
    XkbStateRec state;
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success)
        return false;
    unsigned core_state = XkbBuildCoreState(state.locked_mods, state.group);
    if (core_state != sim.map.state)
        keymap_index(sim.map, core_state, [&](KeyCode k) { return spare_pool_owns(sim.spares, k); });
    return true;
}

std::optional<key_place> simulator_place(x11_simulator &sim, KeySym sym, char32_t c)
{
    auto place = c != U'\0' ? keymap_find_char(sim.map, c) : keymap_find_keysym(sim.map, sym);
    if (place)
        return place;
    auto spare = spare_find(sim.spares, sym);
    if (!spare && sym != NoSymbol && spare_bind(sim.spares, sim.dpy.get(), {&sym, 1}, sim.held_keys, {}) > 0)
        spare = spare_find(sim.spares, sym);
    if (!spare)
        return std::nullopt;
    return key_place{*spare, false};
}

void simulator_post_key(x11_simulator &sim, KeyCode keycode, bool down)
{
    if (down)
        held_note_key(sim.dpy.get(), keycode);
    XTestFakeKeyEvent(sim.dpy.get(), keycode, down, CurrentTime);
    spare_note_use(sim.spares, keycode);
    if (down)
        sim.held_keys.insert(keycode);
    else
        sim.held_keys.erase(keycode);
}

// A lost connection cannot take the claim: it would wait for it in vain.
bool simulator_claim(x11_simulator &sim)
{
    return !sim.lost() && claim_take(sim.claim, sim.dpy.get(), k_claim_wait);
}

void simulator_note_held(const x11_simulator &sim)
{
    if (sim.held_keys.empty() && sim.held_buttons.empty())
        held_note_none();
}

std::chrono::milliseconds x11_simulator::double_click_interval()
{
    return k_double_click_interval;
}

int x11_simulator::move(int32_t x, int32_t y, bool relative)
{
    if (!simulator_claim(*this))
        return -1;
    if (relative)
        XTestFakeRelativeMotionEvent(dpy.get(), x, y, CurrentTime);
    else
        XTestFakeMotionEvent(dpy.get(), -1, x, y, CurrentTime);
    XFlush(dpy.get());
    return 0;
}

// X11 button events carry no click count: clients count clicks from the event times themselves.
int x11_simulator::press_button(button b, bool down, int)
{
    if (!simulator_claim(*this))
        return -1;
    unsigned number = x_button(b);
    if (down)
        held_note_button(dpy.get(), number);
    XTestFakeButtonEvent(dpy.get(), number, down, CurrentTime);
    if (down)
        held_buttons.insert(number);
    else
        held_buttons.erase(number);
    XFlush(dpy.get());
    simulator_note_held(*this);
    return 0;
}

int x11_simulator::wheel(button b)
{
    if (!simulator_claim(*this))
        return -1;
    unsigned number = x_button(b);
    XTestFakeButtonEvent(dpy.get(), number, True, CurrentTime);
    XTestFakeButtonEvent(dpy.get(), number, False, CurrentTime);
    XFlush(dpy.get());
    return 0;
}

int x11_simulator::named_key(uint32_t key, direction dir)
{
    return place_and_stroke(*this, key, U'\0', dir);
}

int x11_simulator::character_key(char32_t c, direction dir)
{
    return place_and_stroke(*this, xkb_utf32_to_keysym(c), c, dir);
}

int x11_simulator::platform_key(uint32_t code, direction dir)
{
    XkbDescPtr desc = map.desc.get();
    if (code < desc->min_key_code || code > desc->max_key_code || !simulator_claim(*this))
        return -1;
    return stroke(*this, static_cast<KeyCode>(code), dir);
}

std::optional<layout_key> x11_simulator::find_character(char32_t c)
{
    if (!simulator_refresh(*this))
        return std::nullopt;
    auto place = keymap_find_char(map, c);
    if (!place)
        return std::nullopt;
    return layout_key{place->keycode, place->shift, place->level3};
}

namespace {

// Window classes of terminal emulators; most others have "term" in their class.
constexpr std::string_view k_terminal_classes[] = {"konsole", "alacritty", "kitty", "urxvt", "rxvt", "tilix",
                                                   "guake", "tilda", "yakuake", "wezterm", "foot", "st",
                                                   "st-256color", "sakura", "mlterm", "eterm"};

bool names_terminal(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("term") != std::string::npos ||
           std::find(std::begin(k_terminal_classes), std::end(k_terminal_classes), name) != std::end(k_terminal_classes);
}

// The class of the window or of its nearest ancestor that has one (toolkits focus inner windows).
bool window_is_terminal(Display *dpy, Window window)
{
    while (window != None) {
        XClassHint hint{};
        if (XGetClassHint(dpy, window, &hint) != 0) {
            x_ptr<char> name(hint.res_name), cls(hint.res_class);
            return names_terminal(name ? name.get() : "") || names_terminal(cls ? cls.get() : "");
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy, window, &root, &parent, &children, &count) == 0)
            return false;
        x_ptr<Window> owned(children);
        window = parent == root ? None : parent;
    }
    return false;
}

} // namespace

namespace {

// The focused window's top-level (the child of the root it is in); None when there is none.
Window focused_top_level(Display *dpy)
{
    Window window = None;
    int revert = 0;
    XGetInputFocus(dpy, &window, &revert);
    while (window != None && window != PointerRoot) {
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy, window, &root, &parent, &children, &count) == 0)
            return None;
        x_ptr<Window> owned(children);
        if (parent == root)
            return window;
        window = parent;
    }
    return None;
}

bool offers_ping(Display *dpy, Window window, Atom ping)
{
    Atom *protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(dpy, window, &protocols, &count) == 0)
        return false;
    x_ptr<Atom> owned(protocols);
    return std::find(protocols, protocols + count, ping) != protocols + count;
}

} // namespace

// An application answers a ping by sending it back to the root window, after the events that
// reached it before the ping: the input posted so far.
bool x11_simulator::focus_wait_handled(std::chrono::milliseconds timeout)
{
    Display *d = dpy.get();
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), ping = XInternAtom(d, "_NET_WM_PING", False);
    Window top = focused_top_level(d);
    if (top == None || !offers_ping(d, top, ping))
        return false;
    Window root = DefaultRootWindow(d);
    static long serial = 0;
    long stamp = ++serial;
    XSelectInput(d, root, SubstructureNotifyMask);
    XEvent event{};
    event.xclient = XClientMessageEvent{ClientMessage, 0, False, d, top, protocols, 32, {}};
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(top);
    XSendEvent(d, top, False, NoEventMask, &event);
    auto answered = [&](const XEvent &e) {
        return e.type == ClientMessage && e.xclient.window == root && e.xclient.data.l[0] == static_cast<long>(ping) &&
               e.xclient.data.l[1] == stamp;
    };
    bool ok = x11_wait_event(d, event, answered, std::chrono::steady_clock::now() + timeout);
    XSelectInput(d, root, NoEventMask);
    XFlush(d);
    return ok;
}

bool x11_simulator::focus_is_terminal()
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy.get(), &focus, &revert);
    return focus != PointerRoot && window_is_terminal(dpy.get(), focus);
}

int x11_simulator::return_borrowed()
{
    simulator_refresh(*this);
    size_t still_bound = spare_restore(spares, dpy.get(), false);
    // Input has paused: another process may post now.
    if (held_keys.empty() && held_buttons.empty())
        claim_give_up(claim, dpy.get());
    XFlush(dpy.get());
    return static_cast<int>(still_bound);
}

int x11_simulator::shared_with()
{
    return std::exchange(claim.waited_for, 0);
}

int x11_borrowed_keys_record(const std::string &path)
{
    return spare_record_open(path) ? 0 : -1;
}
