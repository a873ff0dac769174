// Syntax-check stand-in for the ApplicationServices umbrella (Core Foundation, Core Graphics events
// and displays, the accessibility check): only what our macOS sources call, each declaration
// written from the call's documented signature. A real build uses the SDK instead.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Core Foundation and the classic Mac types.
typedef uint8_t UInt8;
// Each classic name aliases a fixed-width <stdint.h> type, so the sizes match the declared
// signatures exactly; UniChar is one UTF-16 code unit.
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef SInt32 OSStatus;
typedef UInt32 OptionBits;
typedef unsigned char Boolean;
typedef UInt16 UniChar;
typedef unsigned long UniCharCount;
typedef long CFIndex;
typedef const void *CFTypeRef;
// The structs behind these handles are never defined, so a caller can only pass the pointers
// along. Each converts implicitly to CFTypeRef, which is how CFRelease accepts any of them.
typedef const struct __CFString *CFStringRef;
typedef const struct __CFDictionary *CFDictionaryRef;
typedef const struct __CFData *CFDataRef;

// Functions named Create or Copy hand the caller a reference that it must give back here, or with
// CGDisplayModeRelease for a display mode.
void CFRelease(CFTypeRef cf);
const UInt8 *CFDataGetBytePtr(CFDataRef theData);

// Core Graphics geometry.
typedef double CGFloat;
struct CGPoint {
    CGFloat x;
    CGFloat y;
};
typedef struct CGPoint CGPoint;
CGPoint CGPointMake(CGFloat x, CGFloat y);

// Core Graphics events.
typedef struct __CGEvent *CGEventRef;
typedef struct __CGEventSource *CGEventSourceRef;
typedef uint16_t CGKeyCode;

// The fixed underlying type makes the enum an int32_t, so the negative private state ID is
// representable and the parameter has the integer's width.
typedef enum : int32_t { kCGEventSourceStatePrivate = -1 } CGEventSourceStateID;

// The numbers are spelled out because the list is not contiguous: each enumerator keeps its own
// value rather than its position.
typedef enum : uint32_t {
    kCGEventLeftMouseDown = 1,
    kCGEventLeftMouseUp = 2,
    kCGEventRightMouseDown = 3,
    kCGEventRightMouseUp = 4,
    kCGEventMouseMoved = 5,
    kCGEventLeftMouseDragged = 6,
    kCGEventRightMouseDragged = 7,
    kCGEventOtherMouseDown = 25,
    kCGEventOtherMouseUp = 26,
} CGEventType;

typedef enum : uint32_t { kCGMouseButtonLeft = 0, kCGMouseButtonRight = 1, kCGMouseButtonCenter = 2 } CGMouseButton;

typedef enum : uint32_t { kCGMouseEventClickState = 1, kCGMouseEventDeltaX = 4, kCGMouseEventDeltaY = 5 } CGEventField;

typedef enum : uint32_t { kCGHIDEventTap = 0 } CGEventTapLocation;

typedef enum : uint32_t { kCGScrollEventUnitPixel = 0, kCGScrollEventUnitLine = 1 } CGScrollEventUnit;

// An option set: in C++ the type is the integer, so flags combine with | and &.
typedef uint64_t CGEventFlags;
// Each mask is a single distinct bit, so Shift | Command gives 0x00120000, and & with one mask
// tests it alone.
enum : uint64_t {
    kCGEventFlagMaskAlphaShift = 0x00010000,
    kCGEventFlagMaskShift = 0x00020000,
    kCGEventFlagMaskControl = 0x00040000,
    kCGEventFlagMaskAlternate = 0x00080000,
    kCGEventFlagMaskCommand = 0x00100000,
    kCGEventFlagMaskSecondaryFn = 0x00800000,
};

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID);
CGEventRef CGEventCreate(CGEventSourceRef source);
CGPoint CGEventGetLocation(CGEventRef event);
CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType, CGPoint mouseCursorPosition,
                                   CGMouseButton mouseButton);
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown);
// wheelCount says how many of wheel1 to wheel3 are read; the others are ignored.
CGEventRef CGEventCreateScrollWheelEvent2(CGEventSourceRef source, CGScrollEventUnit units, uint32_t wheelCount,
                                          int32_t wheel1, int32_t wheel2, int32_t wheel3);
// stringLength counts UniChar units, not bytes.
void CGEventKeyboardSetUnicodeString(CGEventRef event, UniCharCount stringLength, const UniChar *unicodeString);
void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
void CGEventPost(CGEventTapLocation tap, CGEventRef event);

// Core Graphics displays.
typedef uint32_t CGDirectDisplayID;
typedef struct CGDisplayMode *CGDisplayModeRef;

CGDirectDisplayID CGMainDisplayID(void);
// The mode is a Copy result, so it must be given back with CGDisplayModeRelease once its widths
// are read.
CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID display);
size_t CGDisplayModeGetWidth(CGDisplayModeRef mode);
// The width above is in points and this one in pixels; on a display with 1440 points and 2880
// pixels, their ratio gives a scale of 2.
size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef mode);
void CGDisplayModeRelease(CGDisplayModeRef mode);

// Accessibility (HIServices).
extern const CFStringRef kAXTrustedCheckOptionPrompt;
// Nonzero when the process may post input. The options dictionary is keyed by
// kAXTrustedCheckOptionPrompt.
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options);

#ifdef __cplusplus
}
#endif
