// The macOS input simulator: CoreGraphics pointer, wheel and key events posted at the HID event tap,
// from an event source of its own.
#include "macos_simulator.h"

#include "bridge_log.h"
#include "macos_layout.h"

#import <AppKit/AppKit.h>

#include <cmath>

namespace {

simulator_ptr fail(std::string &reason, std::string why)
{
    reason = std::move(why);
    return nullptr;
}

// Shows the system's permission prompt while the process is not trusted yet (the system decides
// whether it still shows it); once the user grants it in System Settings, the next attempt passes.
bool trusted_for_accessibility()
{
    @autoreleasepool {
        NSDictionary *options = @{(__bridge NSString *)kAXTrustedCheckOptionPrompt : @YES};
        return AXIsProcessTrustedWithOptions((__bridge CFDictionaryRef)options);
    }
}

// The pointer in the global coordinates of CoreGraphics events, in whole pixels.
std::optional<CGPoint> pointer_position()
{
    cf_ptr<CGEventRef> probe(CGEventCreate(nullptr));
    if (!probe)
        return std::nullopt;
    CGPoint at = CGEventGetLocation(probe.get());
    return CGPointMake(std::floor(at.x), std::floor(at.y));
}

struct mouse_event_kind {
    CGEventType type;
    CGMouseButton number;
};

// A drag while the system reports the left, else the right, button down; else a plain move.
mouse_event_kind motion_now()
{
    NSUInteger pressed = [NSEvent pressedMouseButtons];
    if ((pressed & 1u) != 0)
        return {kCGEventLeftMouseDragged, kCGMouseButtonLeft};
    if ((pressed & 2u) != 0)
        return {kCGEventRightMouseDragged, kCGMouseButtonRight};
    return {kCGEventMouseMoved, kCGMouseButtonLeft};
}

struct button_events {
    CGEventType down, up;
    CGMouseButton number;
};

button_events events_of(button b)
{
    switch (b) {
    case button::left:
        return {kCGEventLeftMouseDown, kCGEventLeftMouseUp, kCGMouseButtonLeft};
    case button::right:
        return {kCGEventRightMouseDown, kCGEventRightMouseUp, kCGMouseButtonRight};
    default: // the middle button goes as the "other" button events of button number 2
        return {kCGEventOtherMouseDown, kCGEventOtherMouseUp, kCGMouseButtonCenter};
    }
}

} // namespace

simulator_ptr simulator_create(std::string &reason)
{
    if (!trusted_for_accessibility()) {
        bridge_log_write(k_log_simulate, spdlog::level::err,
                         "the application does not have the permission to simulate input (Accessibility)");
        return fail(reason, "the process is not trusted for accessibility");
    }
    auto sim = std::make_unique<macos_simulator>();
    sim->source.reset(CGEventSourceCreate(kCGEventSourceStatePrivate));
    if (!sim->source)
        return fail(reason, "CGEventSourceCreate failed");
    sim->click_interval = std::chrono::milliseconds(std::lround([NSEvent doubleClickInterval] * 1000.0));
    return sim;
}

macos_simulator::~macos_simulator()
{
    for (uint32_t key : std::set<uint32_t>(held_keys))
        simulator_post_key(*this, key, false);
    for (button b : std::set<button>(held_buttons))
        press_button(b, false, 1);
}

int post_event(cf_ptr<CGEventRef> event, CGEventFlags flags)
{
    if (!event)
        return -1;
    CGEventSetFlags(event.get(), flags);
    CGEventPost(kCGHIDEventTap, event.get());
    return 0;
}

int post_key_event(macos_simulator &sim, CGKeyCode code, bool down, CGEventFlags flags, std::u16string_view chars)
{
    cf_ptr<CGEventRef> event(CGEventCreateKeyboardEvent(sim.source.get(), code, down));
    if (event && !chars.empty())
        CGEventKeyboardSetUnicodeString(event.get(), chars.size(), reinterpret_cast<const UniChar *>(chars.data()));
    return post_event(std::move(event), flags);
}

int simulator_stroke(macos_simulator &sim, uint32_t platform_key, direction dir)
{
    int result = dir == direction::release ? 0 : simulator_post_key(sim, platform_key, true);
    if (result == 0 && dir != direction::press)
        result = simulator_post_key(sim, platform_key, false);
    return result;
}

std::chrono::milliseconds macos_simulator::double_click_interval()
{
    return click_interval;
}

int macos_simulator::move(int32_t x, int32_t y, bool relative)
{
    auto from = pointer_position();
    if (!from)
        return -1;
    CGPoint to = relative ? CGPointMake(from->x + x, from->y + y) : CGPointMake(x, y);
    mouse_event_kind kind = motion_now();
    cf_ptr<CGEventRef> event(CGEventCreateMouseEvent(source.get(), kind.type, to, kind.number));
    if (!event)
        return -1;
    // Applications that read relative motion (games, remote desktops) take it from the deltas.
    CGEventSetIntegerValueField(event.get(), kCGMouseEventDeltaX, static_cast<int64_t>(to.x - from->x));
    CGEventSetIntegerValueField(event.get(), kCGMouseEventDeltaY, static_cast<int64_t>(to.y - from->y));
    return post_event(std::move(event), flags);
}

// The click state is how macOS applications tell a double or triple click from single ones.
int macos_simulator::press_button(button b, bool down, int clicks)
{
    auto at = pointer_position();
    if (!at)
        return -1;
    button_events events = events_of(b);
    cf_ptr<CGEventRef> event(CGEventCreateMouseEvent(source.get(), down ? events.down : events.up, *at, events.number));
    if (event)
        CGEventSetIntegerValueField(event.get(), kCGMouseEventClickState, clicks);
    if (post_event(std::move(event), flags) != 0)
        return -1;
    if (down)
        held_buttons.insert(b);
    else
        held_buttons.erase(b);
    return 0;
}

// One line on the button's axis: up and left are positive, down and right negative.
int macos_simulator::wheel(button b)
{
    bool vertical = b == button::wheel_up || b == button::wheel_down;
    int32_t step = b == button::wheel_up || b == button::wheel_left ? 1 : -1;
    return post_event(cf_ptr<CGEventRef>(CGEventCreateScrollWheelEvent2(source.get(), kCGScrollEventUnitLine,
                                                                        vertical ? 1 : 2, vertical ? step : 0,
                                                                        vertical ? 0 : step, 0)),
                      flags);
}

int macos_simulator::platform_key(uint32_t code, direction dir)
{
    return simulator_stroke(*this, code, dir);
}

int macos_simulator::character_key(char32_t c, direction dir)
{
    if (auto key = layout_find_character(c))
        return simulator_stroke(*this, key->code, dir);
    return simulator_stroke_character(*this, c, dir, flags);
}

std::optional<layout_key> macos_simulator::find_character(char32_t c)
{
    return layout_find_character(c);
}

// Text goes through Unicode key events, so no key is ever borrowed here.
int macos_simulator::return_borrowed()
{
    return 0;
}
