// The keyboard layout through the Text Input Sources and Unicode Utilities of Carbon: the current
// input source's layout data, translated key by key with UCKeyTranslate.
#include "macos_layout.h"

#include "macos_cf.h"

#import <Carbon/Carbon.h>

namespace {

constexpr UInt16 k_last_key = 127;

// The layout data of the first source that has some: an input method (Kotoeri, Pinyin) carries
// none, and then the keyboard layout behind it, or the ASCII-capable one, is the one keys follow.
// The data belongs to the source, which the caller keeps.
const UCKeyboardLayout *layout_of(cf_ptr<TISInputSourceRef> &source)
{
    using copy_fn = TISInputSourceRef (*)();
    for (copy_fn copy : {TISCopyCurrentKeyboardInputSource, TISCopyCurrentKeyboardLayoutInputSource,
                         TISCopyCurrentASCIICapableKeyboardLayoutInputSource}) {
        source.reset(copy());
        auto data = source ? static_cast<CFDataRef>(TISGetInputSourceProperty(source.get(),
                                                                              kTISPropertyUnicodeKeyLayoutData))
                           : nullptr;
        if (data != nullptr)
            return reinterpret_cast<const UCKeyboardLayout *>(CFDataGetBytePtr(data));
    }
    return nullptr;
}

// What the key types with the modifiers, as one UTF-16 unit, or U+0000. Dead keys are left dead:
// they type nothing by themselves, so striking one for its accent would not give the accent.
char16_t translate(const UCKeyboardLayout *layout, UInt16 key, UInt32 modifiers)
{
    UInt32 dead_state = 0;
    UniChar chars[4];
    UniCharCount length = 0;
    OSStatus status = UCKeyTranslate(layout, key, kUCKeyActionDown, modifiers, LMGetKbdType(), 0, &dead_state,
                                     4, &length, chars);
    return status == noErr && length == 1 ? static_cast<char16_t>(chars[0]) : u'\0';
}

} // namespace

// Read again for every lookup, so a layout switch takes effect at once; 256 translations are cheap.
std::optional<layout_key> layout_find_character(char32_t c)
{
    if (c > 0xFFFF)
        return std::nullopt;
    cf_ptr<TISInputSourceRef> source;
    const UCKeyboardLayout *layout = layout_of(source);
    if (layout == nullptr)
        return std::nullopt;
    // Modifier state in the form UCKeyTranslate takes: the Event Manager's bits shifted right by 8.
    for (bool shift : {false, true}) {
        UInt32 modifiers = shift ? (shiftKey >> 8) & 0xFF : 0;
        for (UInt16 key = 0; key <= k_last_key; ++key)
            if (translate(layout, key, modifiers) == c)
                return layout_key{key, shift};
    }
    return std::nullopt;
}
