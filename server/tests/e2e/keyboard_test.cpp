// Keys, texts and text fetches end to end: what a focused X application receives from a phone's
// KEYBOARD and INPUT_TEXT events, the focused field's text fetched by INPUT_GET, and keys and
// buttons released when a phone vanishes while holding them.
#include <gtest/gtest.h>
// X11 headers define None and Bool, which must come after GoogleTest's.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <set>
#include <string>

#include "nv_process.h"
#include "nv_session.h"
#include "x11_layout.h"
#include "x11_observer.h"
#include "x11_text_field.h"
#include "protocol/zu_msgpack.h"

namespace {

using namespace nv_test;

std::string key_params(int32_t key, int32_t op, uint32_t modifiers = 0)
{
    zu_msgpack_writer w;
    zu_msgpack_start_array(&w, 3);
    zu_msgpack_write_int(&w, key);
    zu_msgpack_write_int(&w, op);
    zu_msgpack_write_uint(&w, modifiers);
    return std::string(w.data, w.size);
}

std::string text_params(const std::string &text)
{
    zu_msgpack_writer w;
    zu_msgpack_write_str(&w, text.data(), static_cast<uint32_t>(text.size()));
    return std::string(w.data, w.size);
}

// Takes the CLIPBOARD on a connection of its own and closes it: nobody owns the selection then.
void drop_clipboard_owner()
{
    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False), window, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

class keyboard_test : public ::testing::Test {
protected:
    server_process server{loopback_config("DEBUG")};
    session_client phone{server.session_port()};
    uint32_t index = 1;

    void SetUp() override { ASSERT_TRUE(phone.authorize(1, 3, index++)); }
    void key(int32_t code, int32_t op, uint32_t modifiers = 0) { phone.send(4, index++, key_params(code, op, modifiers), phone.uid()); }
    void type(const std::string &text) { phone.send(5, index++, text_params(text), phone.uid()); }
    bool logged(const std::string &line) { return server.proc().wait_for_output(line); }
    // A heartbeat's answer: every event sent before it has been handled.
    void sync()
    {
        phone.send(11, 0, "", phone.uid());
        ASSERT_TRUE(phone.receive());
    }
};

TEST_F(keyboard_test, characters_and_key_codes)
{
    x11_text_field field;
    key('A', 2);
    key(126, 2);
    key(0xE221, 2);  // Tab
    key('a', 2, 0x1);  // Shift held through the modifier bit
    ASSERT_TRUE(field.wait_for("A~\tA")) << field.text();

    key(127, 0);
    key(128, 2);     // the first character past ASCII goes through the layout lookup
    key(0xDFFF, 2);  // a surrogate is a character, and no scalar value
    key(0xE000, 2);  // Fn has no key here
    key('a', 3);
    sync();
    EXPECT_TRUE(logged("[ERROR] Unknown ZU key code: 0x7F"));
    EXPECT_TRUE(logged("[ERROR] Invalid key op (ZU): 3"));
    auto failures = [&] {
        const std::string output = server.proc().output();
        size_t n = 0;
        for (size_t at = output.find("Keyboard input failed: error -3"); at != std::string::npos;
             at = output.find("Keyboard input failed: error -3", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(wait_until([&] { return failures() == 2; }));  // the surrogate and Fn
    // U+0080, a control character, reaches the field too, as whatever the field makes of it.
    EXPECT_TRUE(wait_until([&] { return field.text().size() > 4; }));
    EXPECT_EQ(field.text().substr(0, 4), "A~\tA");
}

TEST_F(keyboard_test, texts_arrive_exactly_in_two_layouts)
{
    const std::string text = "Grüße, мир! 你好 🙂\tok\r\nend";
    const std::string seen = "Grüße, мир! 你好 🙂\tok\nend";
    {
        x11_text_field field;
        type(text);
        EXPECT_TRUE(field.wait_for(seen)) << field.text();
    }
    x11_layout german("de");
    x11_text_field field;
    type("zy@€ äöü");
    EXPECT_TRUE(field.wait_for("zy@€ äöü")) << field.text();
}

TEST_F(keyboard_test, input_get_answers_the_focused_field_text)
{
    child_process entry({"/usr/bin/zenity", "--entry", "--title=nv-input-get", "--entry-text=hello"});
    // The window may be found a moment before it can take the focus (not viewable yet).
    const std::string focus = "xdotool search --sync --name '^nv-input-get$' windowfocus --sync";
    ASSERT_TRUE(wait_until([&] { return x11_shell(focus) == 0; }));
    phone.send(6, index++, "", phone.uid());
    auto reply = phone.receive(10s);
    ASSERT_TRUE(reply) << server.proc().output() << entry.output();
    EXPECT_EQ(reply->type, 6u);
    EXPECT_EQ(reply->kind, 2u);
    EXPECT_EQ(reply->params, text_params("hello"));
}

// Nothing focused copies: the fetch answers an empty text, so the phone never waits in vain.
TEST_F(keyboard_test, input_get_without_a_copy_answers_an_empty_text)
{
    drop_clipboard_owner();
    phone.send(6, index++, "", phone.uid());
    auto reply = phone.receive(5s);
    ASSERT_TRUE(reply) << server.proc().output();
    EXPECT_EQ(reply->type, 6u);
    EXPECT_EQ(reply->params, text_params(""));
}

TEST(keyboard_session_end, releases_what_a_vanished_phone_held)
{
    server_process server(loopback_config("DEBUG"));
    x11_raw_recorder recorder;
    uint32_t uid = 0;
    {
        session_client phone(server.session_port());
        ASSERT_TRUE(phone.authorize());
        uid = phone.uid();
        phone.send(4, 2, key_params(0xE200, 0), phone.uid());  // Shift down
        zu_msgpack_writer w;
        zu_msgpack_start_array(&w, 2);
        zu_msgpack_write_int(&w, 0);
        zu_msgpack_write_int(&w, 0);
        phone.send(2, 3, std::string(w.data, w.size), phone.uid());  // left button down
        ASSERT_TRUE(recorder.wait_for([](const std::vector<raw_event> &e) {
            return !e.empty() && e.back().type == XI_RawButtonPress && e.back().detail == 1;
        }));
    }
    const int shift = x11_keycode_of(XK_Shift_L);
    EXPECT_TRUE(recorder.wait_for([&](const std::vector<raw_event> &events) {
        bool key_up = false;
        bool button_up = false;
        for (const auto &e : events) {
            key_up |= e.type == XI_RawKeyRelease && e.detail == shift;
            button_up |= e.type == XI_RawButtonRelease && e.detail == 1;
        }
        return key_up && button_up;
    }));
    EXPECT_TRUE(server.proc().wait_for_output("Releasing button 0 left down by client " + std::to_string(uid)));
}

// Every key a phone held is released when its session ends, however many, and a frame naming
// another client's uid (here 0) is dropped instead of holding a key for that client.
TEST(keyboard_session_end, releases_every_held_key_and_ignores_other_uids)
{
    server_process server(loopback_config("DEBUG"));
    x11_raw_recorder recorder;
    std::set<int> pressed;
    auto presses = [&](const std::vector<raw_event> &events) {
        pressed.clear();
        for (const auto &e : events)
            if (e.type == XI_RawKeyPress)
                pressed.insert(e.detail);
        return pressed.size() >= 20;
    };
    {
        session_client phone(server.session_port());
        ASSERT_TRUE(phone.authorize());
        phone.send(4, 2, key_params('q', 0), 0);
        for (uint32_t i = 0; i < 20; ++i)  // F1 to F20
            phone.send(4, 3 + i, key_params(static_cast<int32_t>(0xE300 + i), 0), phone.uid());
        ASSERT_TRUE(recorder.wait_for(presses));
        EXPECT_TRUE(server.proc().wait_for_output("[WARN] Dropped event type 4 naming uid 0 on the session of client " + std::to_string(phone.uid())));
    }
    EXPECT_TRUE(recorder.wait_for([&](const std::vector<raw_event> &events) {
        std::set<int> released;
        for (const auto &e : events)
            if (e.type == XI_RawKeyRelease)
                released.insert(e.detail);
        return std::includes(released.begin(), released.end(), pressed.begin(), pressed.end());
    }));
}

}  // namespace
