// Typing end to end on an X server of the test's own: texts of any script arrive exactly in real
// toolkits while other phones are answered at once, characters follow the layout in use, the
// keyboard map comes back however the server ends, and sub-pixel motion adds up exactly.
#include <gtest/gtest.h>
// X11 headers define None and Bool, which must come after GoogleTest's.
#include <X11/Xlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nv_process.h"
#include "nv_phone.h"
#include "nv_session.h"
#include "text_receiver.h"
#include "x11_display.h"
#include "protocol/zu_msgpack.h"
#include "core/zu_utils.h"

namespace {

using namespace nv_test;
using clock_type = std::chrono::steady_clock;

constexpr uint32_t k_mouse_move = 1, k_heartbeat = 11;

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

// The [input] section of the shipped server.conf, as new installs get it.
std::string shipped_input_section()
{
    std::string conf = read_file(NV_SOURCE_DIR "/server.conf");
    size_t from = conf.find("[input]");
    size_t to = conf.find("\n[", from);
    return from == std::string::npos ? "" : conf.substr(from, to == std::string::npos ? std::string::npos : to - from + 1);
}

// Whether the X server has any key or pointer button down.
bool anything_down(const private_display &display)
{
    std::unique_ptr<Display, int (*)(Display *)> dpy(XOpenDisplay(display.name().c_str()), XCloseDisplay);
    char keys[32] = {};
    XQueryKeymap(dpy.get(), keys);
    Window root = None, child = None;
    int x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(dpy.get(), DefaultRootWindow(dpy.get()), &root, &child, &x, &y, &x, &y, &mask);
    bool key_down = std::any_of(std::begin(keys), std::end(keys), [](char byte) { return byte != 0; });
    return key_down || (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
}

unsigned file_mode(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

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

// The shipped paste key pastes into xterm, which reads Ctrl+V as a control character: a text with
// more characters the layout lacks than there are spare keys is pasted, and arrives exactly.
TEST_F(typing_test, shipped_paste_key_pastes_into_xterm)
{
    const std::string section = shipped_input_section();
    ASSERT_NE(section.find("clipboard_paste_key"), std::string::npos) << section;
    phone_on_display phone(display, app.path(), loopback_config("DEBUG") + "\n" + section);
    ASSERT_TRUE(phone.authorize());
    text_receiver receiver(text_receiver::kind::xterm, display.name());
    const std::string text = cjk_text(300, 300);
    phone.type(text);
    EXPECT_TRUE(receiver.wait_for(text, 30s)) << receiver.text().size() << " bytes";
    EXPECT_TRUE(phone.server.proc().wait_for_output("clipboard fallback: sending Shift+Insert"));
}

// A server killed while it holds Shift and a button and types a text leaves them down on the X
// server (which then autorepeats the key); the next start releases them. Its records are the
// user's alone.
TEST_F(typing_test, keys_a_killed_server_held_are_released_at_the_next_start)
{
    text_receiver receiver(text_receiver::kind::gtk_entry, display.name());
    {
        phone_on_display phone(display, app.path());
        ASSERT_TRUE(phone.authorize());
        phone.key(0xE200, 0, 0);  // Shift down
        phone.button(0, 0);       // left button down
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "lorem ipsum Жж ";
        phone.type(text);
        ASSERT_TRUE(wait_until([&] { return receiver.text().size() > 200; }, 20s)) << receiver.text();
        EXPECT_EQ(file_mode(app.file("held-input")), 0600u);
        EXPECT_EQ(file_mode(app.file("borrowed-keys")), 0600u);
        phone.server.proc().signal(SIGKILL);
        phone.server.proc().wait_exit();
        ASSERT_TRUE(anything_down(display)) << "nothing was left down: the kill proves nothing";
    }
    phone_on_display restarted(display, app.path());
    EXPECT_TRUE(wait_until([&] { return !anything_down(display); }));
    EXPECT_TRUE(restarted.server.proc().wait_for_output("Released"));
}

// A server started right after another one ended (SIGTERM or SIGKILL) binds spare keys the other
// one changed a moment before only once they have settled: Tk, which reads the map when it gets to
// a key, types every text exactly.
TEST_F(typing_test, text_typed_right_after_a_restart_arrives_exactly)
{
    text_receiver receiver(text_receiver::kind::tk_text, display.name());
    const std::string text = "Grüße, Ärger, déjà vu: Жж € ";
    std::string expected;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        phone_on_display phone(display, app.path());
        ASSERT_TRUE(phone.authorize());
        phone.type(text);
        expected += text;
        ASSERT_TRUE(receiver.wait_for(expected, 20s)) << receiver.text();
        phone.server.proc().signal(round % 2 == 0 ? SIGTERM : SIGKILL);
        phone.server.proc().wait_exit();
    }
}

// Accented prose into fresh Tk fields, twenty times: every character arrives.
TEST_F(typing_test, accented_prose_arrives_exactly_in_fresh_tk_fields)
{
    phone_on_display phone(display, app.path());
    ASSERT_TRUE(phone.authorize());
    const std::string prose = "Où es-tu allé, Hélène ? À l'été prochain, ça ira mieux : je suis déjà là, près "
                              "du château. Ärger, Öl und Übel kosten 5 €; naïve façade, cœur fidèle. ";
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        text_receiver receiver(text_receiver::kind::tk_text, display.name());
        phone.type(prose);
        ASSERT_TRUE(receiver.wait_for(prose, 20s)) << receiver.text();
    }
}

// Two servers on one display take turns: the second waits until the first's input pauses and says
// so, and neither garbles the other's text.
TEST_F(typing_test, two_servers_on_one_display_take_turns)
{
    text_receiver receiver(text_receiver::kind::gtk_entry, display.name());
    temp_dir other_app;
    phone_on_display first(display, app.path()), second(display, other_app.path());
    ASSERT_TRUE(first.authorize());
    ASSERT_TRUE(second.authorize());
    std::string a, b;
    for (int i = 0; i < 20; ++i) {
        a += "Grüße Жж ";
        b += "ça été € ";
    }
    first.type(a);
    second.type(b);
    EXPECT_TRUE(wait_until([&] { return receiver.text() == a + b || receiver.text() == b + a; }, 30s))
        << receiver.text();
    EXPECT_TRUE(second.server.proc().wait_for_output("Another Norvane server (pid ", 1s) ||
                first.server.proc().wait_for_output("Another Norvane server (pid ", 1s));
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
