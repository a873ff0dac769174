// The macOS column of the bridge key table and the key events behind it: virtual keys, whose
// modifiers the simulator carries in every later event, and the auxiliary (media and hardware
// control) keys, which macOS delivers as system-defined events.
#include "macos_simulator.h"

#import <AppKit/AppKit.h>

#include <utility>

namespace {

// A platform key is a virtual key code (below 65536), or an auxiliary key type with this bit set.
constexpr uint32_t k_auxiliary = 0x80000000u;

// The subtype of system-defined events that carry auxiliary control buttons.
constexpr short k_aux_control_buttons = 8;

// Codes absent here name no key on macOS (Insert among them).
constexpr std::pair<uint32_t, uint32_t> k_named_keys[] = {
    {40, 58},   {43, 51},   {56, 57},   {61, 59},   {79, 117},  {81, 125},  {83, 119},  {85, 53},
    {88, 122},  {89, 120},  {90, 99},   {91, 118},  {92, 96},   {93, 97},   {94, 98},   {95, 100},
    {96, 101},  {97, 109},  {98, 103},  {99, 111},  {100, 105}, {101, 107}, {102, 113}, {103, 106},
    {104, 64},  {105, 79},  {106, 80},  {107, 90},  {123, 63},  {153, 114}, {154, 115}, {171, 131},
    {174, 59},  {175, 123}, {178, 56},  {187, 55},  {188, 160}, {247, 58},  {250, 121}, {251, 116},
    {258, 54},  {259, 62},  {261, 36},  {262, 124}, {264, 61},  {265, 60},  {272, 56},  {275, 49},
    {277, 48},  {279, 126},
    // Auxiliary keys: brightness, contrast, eject, keyboard illumination, launch panel, media,
    // power, video mirror, volume.
    {46, k_auxiliary | 3},   {47, k_auxiliary | 2},   {59, k_auxiliary | 11},  {60, k_auxiliary | 12},
    {82, k_auxiliary | 14},  {158, k_auxiliary | 22}, {159, k_auxiliary | 21}, {160, k_auxiliary | 23},
    {172, k_auxiliary | 13}, {181, k_auxiliary | 19}, {182, k_auxiliary | 17}, {183, k_auxiliary | 16},
    {184, k_auxiliary | 18}, {185, k_auxiliary | 20}, {254, k_auxiliary | 6},  {280, k_auxiliary | 15},
    {281, k_auxiliary | 1},  {282, k_auxiliary | 7},  {283, k_auxiliary | 0},
};

// The modifier flag a virtual key sets while it is held (Caps Lock: toggles), or 0.
CGEventFlags modifier_flag(CGKeyCode code)
{
    switch (code) {
    case 56: case 60: return kCGEventFlagMaskShift;
    case 59: case 62: return kCGEventFlagMaskControl;
    case 58: case 61: return kCGEventFlagMaskAlternate;
    case 55: case 54: return kCGEventFlagMaskCommand;
    case 57: return kCGEventFlagMaskAlphaShift;
    case 63: return kCGEventFlagMaskSecondaryFn;
    default: return 0;
    }
}

// The flags once the key went down or up. Releasing either key of a pair clears the pair's flag.
CGEventFlags flags_after(CGEventFlags flags, CGKeyCode code, bool down)
{
    CGEventFlags flag = modifier_flag(code);
    if (flag == kCGEventFlagMaskAlphaShift)
        return down ? flags ^ flag : flags;
    return down ? flags | flag : flags & ~flag;
}

// A modifier key's own event carries the flags as they are after it, as a keyboard's does.
int post_virtual_key(macos_simulator &sim, CGKeyCode code, bool down)
{
    CGEventFlags after = flags_after(sim.flags, code, down);
    if (post_key_event(sim, code, down, after) != 0)
        return -1;
    sim.flags = after;
    return 0;
}

// data1 holds the key type in its high half and the key state (0xA down, 0xB up) above the low
// byte; the modifier flags carry the same state beside the modifiers held, as the system's own
// media-key events do. NSEvent's modifier bits are those of CoreGraphics events.
int post_auxiliary_key(macos_simulator &sim, uint32_t type, bool down)
{
    @autoreleasepool {
        NSInteger state = down ? 0xA00 : 0xB00;
        NSEvent *event = [NSEvent otherEventWithType:NSEventTypeSystemDefined
                                            location:NSZeroPoint
                                       modifierFlags:static_cast<NSEventModifierFlags>(sim.flags | state)
                                           timestamp:0
                                        windowNumber:0
                                             context:nil
                                             subtype:k_aux_control_buttons
                                               data1:static_cast<NSInteger>(type << 16) | state
                                               data2:-1];
        CGEventRef posted = event != nil ? [event CGEvent] : nullptr; // owned by the NSEvent
        if (posted == nullptr)
            return -1;
        CGEventPost(kCGHIDEventTap, posted);
        return 0;
    }
}

} // namespace

std::optional<uint32_t> platform_named_key(uint32_t bridge_code)
{
    for (const auto &[code, key] : k_named_keys)
        if (code == bridge_code)
            return key;
    return std::nullopt;
}

int simulator_post_key(macos_simulator &sim, uint32_t platform_key, bool down)
{
    int result = (platform_key & k_auxiliary) != 0
                     ? post_auxiliary_key(sim, platform_key & ~k_auxiliary, down)
                     : post_virtual_key(sim, static_cast<CGKeyCode>(platform_key), down);
    if (result == 0 && down)
        sim.held_keys.insert(platform_key);
    else if (result == 0)
        sim.held_keys.erase(platform_key);
    return result;
}

int macos_simulator::named_key(uint32_t platform_key, direction dir)
{
    return simulator_stroke(*this, platform_key, dir);
}
