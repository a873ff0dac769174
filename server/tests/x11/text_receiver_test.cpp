// Self-test of the text receivers: real toolkits, on an X server of the test's own, get exactly
// what xdotool types.
#include "text_receiver.h"
#include "x11_display.h"

#include <gtest/gtest.h>

namespace {

using nv_test::private_display;
using nv_test::text_receiver;
using kind = text_receiver::kind;

// Types with xdotool on the display, as fast as it goes.
void type(const private_display &display, const std::string &text)
{
    nv_test::child_process xdotool({"/usr/bin/xdotool", "type", "--delay", "0", text}, {{"DISPLAY", display.name()}});
    ASSERT_EQ(xdotool.wait_exit(), 0) << xdotool.output();
}

TEST(text_receiver, receives_typed_utf8_text)
{
    const std::string typed = "Grüße, мир 漢字";
    const struct {
        kind which;
        std::string expected;
    } cases[] = {
        {kind::tk_text, typed + "\n"},
        {kind::gtk_entry, typed},  // Return activates a one-line entry
        {kind::xterm, typed + "\r"},
    };
    private_display display;
    // Else xdotool rebinds one scratch keycode per character while typing, and the toolkits read
    // some keys with a later character's binding.
    display.add_keys_for(typed);
    for (const auto &c : cases) {
        SCOPED_TRACE(nv_test::kind_name(c.which));
        text_receiver receiver(c.which, display.name());
        type(display, typed + "\r");  // xdotool types "\r" with the Return key, "\n" with Linefeed
        receiver.wait_for(c.expected);
        EXPECT_EQ(receiver.text(), c.expected);
    }
}

TEST(text_receiver, busy_tk_still_gets_every_key)
{
    private_display display;
    text_receiver receiver(kind::tk_text, display.name(), {"--stall-ms", "600", "--stall-at", "1"});
    type(display, "abc");
    receiver.wait_for("abc");
    EXPECT_EQ(receiver.text(), "abc");
}

}  // namespace
