// The user's clipboard end to end on an X server of the test's own. The text fetch: a phone's
// INPUT_GET answers the focused field's text, or an empty text when the application copied nothing,
// never the user's clipboard; the clipboard and the primary selection hold what the user had there
// afterwards; the field keeps the focus; and a terminal gets no key at all (Ctrl+C would interrupt
// its program). The paste: what the server puts back outlives it with a clipboard manager.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "nv_phone.h"
#include "text_receiver.h"
#include "x11_display.h"
#include "x11_selection.h"
#include "core/zu_utils.h"

namespace {

using namespace nv_test;

class selection_test : public ::testing::Test {
protected:
    // The helpers that play other clients of the clipboard use DISPLAY.
    void SetUp() override { setenv("DISPLAY", display.name().c_str(), 1); }

    private_display display;
    temp_dir app;
};

TEST_F(selection_test, answers_the_field_text_or_nothing_and_leaves_the_user_state_alone)
{
    struct fetch_case {
        text_receiver::kind kind;
        const char *typed;
        const char *answer;
        const char *after_a_key;  // the receiver's text once "!" is typed after the fetch; null: not checked
        std::vector<std::string> options = {};
    };
    const std::vector<fetch_case> cases = {
        // Select all, copy, then the selection ends at the end of the text, where "!" goes.
        {text_receiver::kind::gtk_entry, "hello world", "hello world", "hello world!"},
        // Busy for 0.6 s from the Control press on (the 12th key press): the copy comes late, and the
        // fetch waits for it rather than put the user's clipboard back under it.
        {text_receiver::kind::gtk_entry, "hello world", "hello world", "hello world!",
         {"--stall-ms", "600", "--stall-at", "12"}},
        {text_receiver::kind::gtk_entry, "", "", "!"},
        // Tk's Control+A goes to the line start and selects nothing: nothing is copied.
        {text_receiver::kind::tk_text, "some text", "", nullptr},
        // A terminal: no key reaches it, so "!" is the first byte it gets.
        {text_receiver::kind::xterm, "", "", "!"},
    };
    phone_on_display phone(display, app.path());
    ASSERT_TRUE(phone.authorize());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(kind_name(c.kind)) + " holding \"" + c.typed + "\"");
        text_receiver receiver(c.kind, display.name(), c.options);
        phone.type(c.typed);
        ASSERT_TRUE(receiver.wait_for(c.typed)) << receiver.text();
        using forms = std::map<std::string, std::string>;
        x11_selection_owner clipboard(forms{{"UTF8_STRING", "the user's clipboard"}, {"text/html", "<i>the user's</i>"}});
        x11_selection_owner primary(forms{{"UTF8_STRING", "the user's selection"}}, "PRIMARY");
        auto answer = phone.fetch_text();
        ASSERT_TRUE(answer) << "no answer to the text fetch\n" << phone.server.proc().output();
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(selection_as("clipboard", "UTF8_STRING"), "the user's clipboard");
        EXPECT_EQ(selection_as("clipboard", "text/html"), "<i>the user's</i>");
        EXPECT_EQ(selection_as("primary", "UTF8_STRING"), "the user's selection");
        if (c.after_a_key != nullptr) {
            phone.key('!');
            EXPECT_TRUE(receiver.wait_for(c.after_a_key)) << receiver.text();
        }
    }
}

// With nothing on the clipboard and nothing copied, the fetch still answers, with an empty text,
// and the clipboard is empty again.
TEST_F(selection_test, empty_clipboard_still_answers)
{
    phone_on_display phone(display, app.path());
    ASSERT_TRUE(phone.authorize());
    text_receiver receiver(text_receiver::kind::tk_text, display.name());
    auto answer = phone.fetch_text();
    ASSERT_TRUE(answer) << phone.server.proc().output();
    EXPECT_EQ(*answer, "");
    EXPECT_EQ(selection_as("clipboard", "UTF8_STRING"), "");
}

// A paste takes the clipboard from the application the user copied from and puts the content back
// as this server's own; when the server ends, a clipboard manager is asked to keep it.
TEST_F(selection_test, restored_clipboard_outlives_the_server_with_a_clipboard_manager)
{
    x11_clipboard_watcher manager;
    phone_on_display phone(display, app.path());
    ASSERT_TRUE(phone.authorize());
    text_receiver receiver(text_receiver::kind::gtk_entry, display.name());
    x11_selection_owner copied_from(std::map<std::string, std::string>{{"UTF8_STRING", "the user's clipboard"}});
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 40 * 7; c += 7)  // more than the spare keys: pasted
        text += zu_utf8_of(c);
    phone.type(text);
    ASSERT_TRUE(receiver.wait_for(text)) << receiver.text();
    ASSERT_TRUE(phone.server.proc().wait_for_output("clipboard fallback: sending"));
    phone.server.proc().signal(SIGTERM);
    phone.server.proc().wait_exit();
    EXPECT_EQ(selection_as("clipboard", "UTF8_STRING"), "the user's clipboard");
}

}  // namespace
