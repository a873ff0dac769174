// The clipboard connection of one thread: the general pasteboard, read and written as plain text.
// The primary selection is X11's; here it is the same pasteboard.
#include "backend.h"

#import <AppKit/AppKit.h>

#include <thread>

namespace {

// How often the wait for a read looks at the pasteboard.
constexpr std::chrono::milliseconds k_poll{10};

struct macos_clipboard final : clipboard {
    NSPasteboard *board = nil;
    // The pasteboard's change count right after our last write: while it is unchanged, our text is
    // still the one a paste reads.
    NSInteger written = -1;

    std::optional<std::string> read(selection_kind kind) override;
    int write(selection_kind kind, std::string_view text) override;
    int await_read(std::chrono::milliseconds timeout) override;
    uint64_t owner_token() override;
};

} // namespace

clipboard_ptr clipboard_create(std::string &reason)
{
    auto made = std::make_unique<macos_clipboard>();
    made->board = [NSPasteboard generalPasteboard];
    if (made->board == nil) {
        reason = "the clipboard is not supported: no general pasteboard";
        return nullptr;
    }
    return made;
}

// The first item with a string gives the text, whole: the bridge refuses one that holds U+0000.
std::optional<std::string> macos_clipboard::read(selection_kind)
{
    @autoreleasepool {
        for (NSPasteboardItem *item in [board pasteboardItems]) {
            NSString *text = [item stringForType:NSPasteboardTypeString];
            NSData *bytes = [text dataUsingEncoding:NSUTF8StringEncoding];
            if (bytes != nil)
                return std::string(static_cast<const char *>([bytes bytes]), [bytes length]);
        }
        return std::nullopt;
    }
}

int macos_clipboard::write(selection_kind, std::string_view text)
{
    @autoreleasepool {
        NSString *string = [[NSString alloc] initWithBytes:text.data() length:text.size()
                                                  encoding:NSUTF8StringEncoding];
        if (string == nil)
            return -2;
        [board clearContents];
        if (![board writeObjects:@[string]])
            return -2;
        written = [board changeCount];
        return 0;
    }
}

// The pasteboard tells no one when an application reads it, so no wait can see a read: this one
// ends early only when our text is gone (another application copied), and else lets the timeout
// pass, which keeps a slow application from pasting the text that is put back after it.
int macos_clipboard::await_read(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while ([board changeCount] == written && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(k_poll);
    return -1;
}

// The change count grows with every copy of any application.
uint64_t macos_clipboard::owner_token()
{
    return static_cast<uint64_t>([board changeCount]);
}
