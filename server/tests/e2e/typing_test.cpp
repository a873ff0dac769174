// Typing end to end on an X server of the test's own: texts of any script arrive exactly in real
// toolkits while other phones are answered at once, characters follow the layout in use, the
// keyboard map comes back however the server ends, and sub-pixel motion adds up exactly.
#include <gtest/gtest.h>
// X11 headers define None and Bool, which must come after GoogleTest's.
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nv_process.h"
#include "nv_session.h"
#include "text_receiver.h"
#include "x11_display.h"
#include "zu_msgpack.h"
#include "zu_utils.h"

namespace {

using namespace nv_test;
using clock_type = std::chrono::steady_clock;

constexpr uint32_t k_mouse_move = 1, k_keyboard = 4, k_input_text = 5, k_heartbeat = 11;

std::string text_params(const std::string &text)
{
    zu_msgpack_writer w;
    zu_msgpack_write_str(&w, text.data(), static_cast<uint32_t>(text.size()));
    return std::string(w.data, w.size);
}

std::string int_params(std::initializer_list<int32_t> values)
{
    zu_msgpack_writer w;
    zu_msgpack_start_array(&w, static_cast<uint32_t>(values.size()));
    for (int32_t v : values)
        zu_msgpack_write_int(&w, v);
    return std::string(w.data, w.size);
}


// `count` CJK ideographs, `distinct` different ones repeated in turn.
std::string cjk_text(int count, int distinct)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += zu_utf8_of(0x4E00 + static_cast<char32_t>((i % distinct) * 7));
    return out;
}

// The keyboard map as xkbcomp prints it.
std::string keymap_dump(const private_display &display)
{
    std::string command = "xkbcomp -xkb " + display.name() + " - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char chunk[4096];
    size_t n = 0;
    while (pipe && (n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        out.append(chunk, n);
    return out;
}

// A phone on a private display: the server, one authorized session and a running command index.
struct phone_on_display {
    phone_on_display(const private_display &display, const std::string &app_dir)
        : server(loopback_config("DEBUG"), {{"DISPLAY", display.name()}, {"NV_APP_DIR", app_dir}})
    {
    }
    server_process server;
    session_client session{server.session_port()};
    uint32_t index = 1;

    bool authorize() { return session.authorize(1, 3, index++).has_value(); }
    void type(const std::string &text) { session.send(k_input_text, index++, text_params(text), session.uid()); }
    void key(int32_t key, uint32_t modifiers = 0)
    {
        session.send(k_keyboard, index++, int_params({key, 2, static_cast<int32_t>(modifiers)}), session.uid());
    }
};

// Round trip of one heartbeat on an authorized session; none when it is not answered in time.
std::optional<double> heartbeat_ms(session_client &session, uint32_t index)
{
    auto sent = clock_type::now();
    session.send(k_heartbeat, index, "", session.uid());
    for (;;) {
        auto reply = session.receive(2s);
        if (!reply)
            return std::nullopt;
        if (reply->type == k_heartbeat && reply->index == index)
            return std::chrono::duration<double, std::milli>(clock_type::now() - sent).count();
    }
}

class typing_test : public ::testing::Test {
protected:
    private_display display;
    temp_dir app;
};

// 500 distinct characters no key of the layout has, into a GTK entry, an xterm and a Tk widget that
// is busy for 0.6 s with the first key it gets: the text arrives exactly, and a second phone's
// heartbeats are answered at once meanwhile.
TEST_F(typing_test, distinct_characters_arrive_exactly_while_others_are_answered)
{
    const std::string text = cjk_text(500, 500);
    struct receiver_case {
        text_receiver::kind kind;
        std::vector<std::string> options;
    };
    const receiver_case cases[] = {{text_receiver::kind::gtk_entry, {}},
                                   {text_receiver::kind::xterm, {}},
                                   {text_receiver::kind::tk_text, {"--stall-ms", "600", "--stall-at", "1"}}};
    phone_on_display phone(display, app.path());
    ASSERT_TRUE(phone.authorize());
    session_client other(phone.server.session_port());
    ASSERT_TRUE(other.authorize(1, 3, 1));
    uint32_t other_index = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(kind_name(c.kind));
        text_receiver receiver(c.kind, display.name(), c.options);
        phone.type(text);
        std::vector<double> round_trips;
        while (receiver.text() != text && round_trips.size() < 2000) {
            auto ms = heartbeat_ms(other, other_index++);
            ASSERT_TRUE(ms) << "a heartbeat went unanswered while the text was typed";
            round_trips.push_back(*ms);
        }
        EXPECT_TRUE(receiver.wait_for(text, 30s)) << receiver.text();
        ASSERT_FALSE(round_trips.empty());
        std::sort(round_trips.begin(), round_trips.end());
        EXPECT_LT(round_trips[round_trips.size() / 2], 50.0) << round_trips.size() << " heartbeats";
    }
}

// A phone's keyboard sends the character its user sees: on German and French layouts the keys
// that produce them are struck, not the US positions.
TEST_F(typing_test, keyboard_characters_follow_the_layout)
{
    phone_on_display phone(display, app.path());
    ASSERT_TRUE(phone.authorize());
    for (const char *layout : {"de", "fr"}) {
        SCOPED_TRACE(layout);
        display.set_layout(layout);
        text_receiver receiver(text_receiver::kind::tk_text, display.name());
        for (char c : std::string("zy?ma"))
            phone.key(c);
        EXPECT_TRUE(receiver.wait_for("zy?ma")) << receiver.text();
    }
}

// Keys borrowed for characters the layout lacks are given back when the server is stopped with
// SIGTERM, by the next start after it was killed, and while it runs once typing has paused. (GTK
// receives: Tk may miss characters on keys that a server starting a moment after another one binds
// again, which is not what this test is about.)
TEST_F(typing_test, keyboard_map_comes_back_after_sigterm_and_after_a_kill)
{
    const std::string before = keymap_dump(display);
    ASSERT_FALSE(before.empty());
    text_receiver receiver(text_receiver::kind::gtk_entry, display.name());
    const std::string text = "Жж漢字";
    {
        phone_on_display phone(display, app.path());
        ASSERT_TRUE(phone.authorize());
        phone.type(text);
        ASSERT_TRUE(receiver.wait_for(text)) << receiver.text();
        phone.server.proc().signal(SIGTERM);
        int status = phone.server.proc().wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << phone.server.proc().output();
        EXPECT_EQ(keymap_dump(display), before);
    }
    {
        phone_on_display phone(display, app.path());
        ASSERT_TRUE(phone.authorize());
        phone.type(text);
        ASSERT_TRUE(receiver.wait_for(text + text)) << receiver.text();
        phone.server.proc().signal(SIGKILL);
        phone.server.proc().wait_exit();
        EXPECT_NE(keymap_dump(display), before) << "no key was left borrowed: the kill proves nothing";
    }
    phone_on_display restarted(display, app.path());
    EXPECT_TRUE(wait_until([&] { return keymap_dump(display) == before; }));
    // While the server runs, keys come back a few seconds after the typing, for other tools to use.
    ASSERT_TRUE(restarted.authorize());
    restarted.type(text);
    ASSERT_TRUE(receiver.wait_for(text + text + text)) << receiver.text();
    EXPECT_TRUE(wait_until([&] { return keymap_dump(display) == before; }, 15s));
}

// Ten thousand moves of a hundredth of a pixel make exactly one hundred pixels.
TEST_F(typing_test, hundredths_of_a_pixel_add_up_exactly)
{
    phone_on_display phone(display, app.path());
    ASSERT_TRUE(phone.authorize());
    std::unique_ptr<Display, int (*)(Display *)> dpy(XOpenDisplay(display.name().c_str()), XCloseDisplay);
    ASSERT_TRUE(dpy);
    Window root = DefaultRootWindow(dpy.get());
    XWarpPointer(dpy.get(), None, root, 0, 0, 0, 0, 300, 300);
    XSync(dpy.get(), False);
    auto pointer_x = [&] {
        Window r, child;
        int x = 0, y = 0, wx, wy;
        unsigned mask;
        XQueryPointer(dpy.get(), root, &r, &child, &x, &y, &wx, &wy, &mask);
        return x;
    };
    for (int i = 0; i < 10000; ++i)
        phone.session.send(k_mouse_move, phone.index++, int_params({1, 0}), phone.session.uid());
    EXPECT_TRUE(wait_until([&] { return pointer_x() == 400; })) << pointer_x();
    // One more whole pixel as a marker: nothing else was moved in between.
    phone.session.send(k_mouse_move, phone.index++, int_params({100, 0}), phone.session.uid());
    EXPECT_TRUE(wait_until([&] { return pointer_x() == 401; })) << pointer_x();
}

}  // namespace
