// Clipboard paste fallback on a real X server: its settings, its refusals, and both paste
// keystrokes pasting into a focused application that asks for the CLIPBOARD a while after the
// keystroke, with the earlier clipboard text back afterwards.
#include "input/keyboard/clipboard.h"

#include <gtest/gtest.h>

#include <X11/X.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inputbridge.h"
#include "nv_log.h"
#include "nv_process.h"
#include "x11_editor.h"
#include "x11_observer.h"
#include "x11_selection.h"
#include "config/zu_config.h"

namespace {

using namespace std::chrono_literals;

// Real applications ask for the selection after the keystroke has reached them, often late.
constexpr auto k_slow_application = 100ms;

// The CLIPBOARD's text as another client (xclip) reads it; empty when it holds none.
std::string clipboard_from_peer()
{
    std::unique_ptr<FILE, int (*)(FILE *)> peer(popen("timeout 5 xclip -selection clipboard -o 2>/dev/null", "r"),
                                                pclose);
    std::string text;
    char buf[256];
    for (size_t n; peer && (n = fread(buf, 1, sizeof buf, peer.get())) > 0;)
        text.append(buf, n);
    return text;
}

class clipboard_fallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        nv_test::x11_shared_display();  // keeps the X server from resetting between tests
        *clipboard_helper_get_config() = {1, 0};
        zu_config_init(&config);
    }
    void TearDown() override
    {
        *clipboard_helper_get_config() = {1, 0};
        zu_config_free(&config);
    }

    nv_test::log_capture log_{ZU_LOG_TRACE};
};

TEST_F(clipboard_fallback, clipboard_helper_init_settingsTable)
{
    struct settings_case {
        const char *fallback;   // value of clipboard_fallback, or none for an absent key
        const char *paste_key;  // value of clipboard_paste_key, or none
        zu_clipboard_config before;
        zu_clipboard_config after;
        const char *line;
    };
    const std::vector<settings_case> cases = {
        {nullptr, nullptr, {1, 0}, {1, 0}, "enabled=1, paste_key=Shift+Insert"},
        {nullptr, nullptr, {0, 1}, {0, 1}, "enabled=0, paste_key=Ctrl+V"},  // absent keys keep the values
        {"yes", nullptr, {0, 0}, {1, 0}, "enabled=1, paste_key=Shift+Insert"},
        {"1", nullptr, {0, 0}, {1, 0}, "enabled=1, paste_key=Shift+Insert"},
        {"true", nullptr, {0, 0}, {1, 0}, "enabled=1, paste_key=Shift+Insert"},
        {"on", nullptr, {0, 0}, {1, 0}, "enabled=1, paste_key=Shift+Insert"},
        {"YES", nullptr, {1, 0}, {0, 0}, "enabled=0, paste_key=Shift+Insert"},
        {"True", nullptr, {1, 0}, {0, 0}, "enabled=0, paste_key=Shift+Insert"},
        {"off", nullptr, {1, 0}, {0, 0}, "enabled=0, paste_key=Shift+Insert"},
        {nullptr, "ctrl_v", {1, 0}, {1, 1}, "enabled=1, paste_key=Ctrl+V"},
        {nullptr, "CTRL_V", {1, 1}, {1, 0}, "enabled=1, paste_key=Shift+Insert"},
        {"no", "shift_insert", {1, 1}, {0, 0}, "enabled=0, paste_key=Shift+Insert"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fallback ? c.fallback : "(absent)") << " / "
                                        << (c.paste_key ? c.paste_key : "(absent)"));
        zu_config_free(&config);
        zu_config_init(&config);
        ASSERT_EQ(zu_config_set(&config, "logger", "level", "INFO"), 0);
        if (c.fallback != nullptr) {
            ASSERT_EQ(zu_config_set(&config, "input", "clipboard_fallback", c.fallback), 0);
        }
        if (c.paste_key != nullptr) {
            ASSERT_EQ(zu_config_set(&config, "input", "clipboard_paste_key", c.paste_key), 0);
        }
        *clipboard_helper_get_config() = c.before;
        log_.clear();
        clipboard_helper_init();
        EXPECT_EQ(clipboard_helper_get_config()->enabled, c.after.enabled);
        EXPECT_EQ(clipboard_helper_get_config()->use_ctrl_v, c.after.use_ctrl_v);
        EXPECT_EQ(log_.lines(), std::vector<std::string>{std::string("[INFO] Clipboard helper initialized: ") + c.line});
    }
}

TEST_F(clipboard_fallback, nullOrEmptyText_rejectedWithoutTouchingTheClipboard)
{
    nv_test::x11_editor editor;
    ASSERT_TRUE(editor.copy("earlier"));
    for (uint8_t enabled : {1, 0}) {
        clipboard_helper_get_config()->enabled = enabled;
        EXPECT_EQ(clipboard_paste_text(nullptr), -3);
        EXPECT_EQ(clipboard_paste_text(""), -3);
    }
    EXPECT_EQ(editor.copy_requests(), 0);
    EXPECT_TRUE(editor.key_presses().empty());
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(clipboard_fallback, switchedOff_refusesWithoutReadingTheClipboard)
{
    nv_test::x11_editor editor;
    ASSERT_TRUE(editor.copy("earlier"));
    clipboard_helper_get_config()->enabled = 0;
    EXPECT_EQ(clipboard_paste_text("some text"), -4);
    EXPECT_EQ(editor.copy_requests(), 0);
    EXPECT_TRUE(editor.key_presses().empty());
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"[DEBUG] Clipboard fallback disabled by config"});
}

TEST_F(clipboard_fallback, pasteKeystrokes_pasteIntoASlowApplicationAndRestoreTheEarlierText)
{
    struct paste_case {
        uint8_t use_ctrl_v;
        const char *text;
        unsigned modifier_state;
        const char *line;
    };
    const std::vector<paste_case> cases = {
        {1, "pasted with Ctrl+V \xE2\x9C\x93", ControlMask, "[DEBUG] clipboard fallback: sending Ctrl+V"},
        {0, "pasted with Shift+Insert \xC3\xBC", ShiftMask, "[DEBUG] clipboard fallback: sending Shift+Insert"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        nv_test::x11_editor editor(k_slow_application);
        // Another application owns the earlier text; the bridge took the clipboard from it before
        // (previous case), so a stale loss of ownership may still be queued in the bridge.
        ASSERT_TRUE(editor.copy("earlier text"));
        clipboard_helper_get_config()->use_ctrl_v = c.use_ctrl_v;
        log_.clear();
        EXPECT_EQ(clipboard_paste_text(c.text), 0);
        EXPECT_TRUE(editor.wait_for_pasted(c.text)) << editor.pasted();
        EXPECT_EQ(clipboard_from_peer(), "earlier text");
        EXPECT_EQ(log_.lines(), std::vector<std::string>{c.line});
        // The modifier, then the key with exactly that modifier held.
        auto presses = editor.key_presses();
        ASSERT_EQ(presses.size(), 2u);
        EXPECT_EQ(presses[1].state & 0xFF, c.modifier_state);
    }
}

// A clipboard that was empty is empty again after the paste.
TEST_F(clipboard_fallback, emptyClipboard_emptyAgainAfterThePaste)
{
    {
        nv_test::x11_editor previous_owner;
        ASSERT_TRUE(previous_owner.copy("gone with its owner"));
    }
    nv_test::x11_editor editor(k_slow_application);
    ASSERT_EQ(clipboard_from_peer(), "");
    EXPECT_EQ(clipboard_paste_text("only text"), 0);
    EXPECT_TRUE(editor.wait_for_pasted("only text")) << editor.pasted();
    EXPECT_EQ(clipboard_from_peer(), "");
}

// What the user copied from a browser or an image viewer comes back whole after a paste: every form
// its owner offered, an image above one request's size (sent back in chunks) included.
TEST_F(clipboard_fallback, richClipboard_everyFormRestoredAfterAPaste)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    png.push_back('\0');
    for (size_t i = 0; png.size() < 400 * 1024; ++i)
        png.push_back(static_cast<char>(i * 7919 % 251));
    const std::map<std::string, std::string> forms = {
        {"UTF8_STRING", "earlier text"}, {"text/html", "<b>earlier</b> text"}, {"image/png", png}};
    nv_test::x11_editor editor(k_slow_application);
    nv_test::x11_selection_owner owner(forms);
    EXPECT_EQ(clipboard_paste_text("pasted over a picture"), 0);
    EXPECT_TRUE(editor.wait_for_pasted("pasted over a picture")) << editor.pasted();
    for (const auto &[target, bytes] : forms) {
        SCOPED_TRACE(target);
        std::string back = nv_test::selection_as("clipboard", target);
        EXPECT_EQ(back.size(), bytes.size());
        EXPECT_TRUE(back == bytes);
    }
}

// A clipboard manager reads every new clipboard content at once; the earlier content is put back only
// once the focused application read the pasted text, so it never pastes the earlier one.
TEST_F(clipboard_fallback, clipboardManager_focusedApplicationStillPastesTheText)
{
    nv_test::x11_editor editor(k_slow_application);
    ASSERT_TRUE(editor.copy("the user's earlier text"));
    nv_test::x11_clipboard_watcher manager;
    std::string expected;
    for (int round = 0; round < 20; ++round) {
        std::string text = "pasted text " + std::to_string(round) + " ";
        EXPECT_EQ(clipboard_paste_text(text.c_str()), 0);
        expected += text;
        ASSERT_TRUE(editor.wait_for_pasted(expected)) << editor.pasted();
    }
    EXPECT_GE(manager.reads(), 20) << "the stand-in read nothing: the test proves nothing";
    EXPECT_EQ(clipboard_from_peer(), "the user's earlier text");
}

// A text the clipboard refuses is not pasted, and the clipboard keeps what it held.
TEST_F(clipboard_fallback, invalidUtf8_writeErrorReturnedClipboardKept)
{
    nv_test::x11_editor editor;
    ASSERT_TRUE(editor.copy("earlier"));
    EXPECT_EQ(clipboard_paste_text("bad \xFF\xFE bytes"), -3);
    EXPECT_TRUE(editor.key_presses().empty());
    EXPECT_EQ(clipboard_from_peer(), "earlier");
}

// The server reads the settings once at start, as soon as it is in its first state.
TEST(clipboard_helper_init_at_start, serverLogsTheSettingsOfItsFile)
{
    nv_test::server_process server(nv_test::loopback_config("INFO") +
                                   "\n[input]\nclipboard_fallback=no\nclipboard_paste_key=ctrl_v\n");
    const std::string line = "[INFO] Clipboard helper initialized: enabled=0, paste_key=Ctrl+V";
    ASSERT_TRUE(server.proc().wait_for_output(line)) << server.proc().output();
    std::string output = server.proc().output();
    EXPECT_LT(output.find("Server state changed: INIT -> INIT"), output.find(line));
    ASSERT_TRUE(nv_test::wait_until([&] { return server.proc().catches(SIGINT); }));
    server.proc().signal(SIGINT);
    int status = server.proc().wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
