// The bridge's clipboard on a real X server: round trips with xclip both ways (large texts through
// INCR), Latin-1 STRING texts read as UTF-8, the text stays served after the call, and empty, silent
// or unusable clipboards give null.
#include "inputbridge.h"

#include <gtest/gtest.h>

#include "nv_process.h"
#include "x11_observer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string five_megabytes()
{
    std::string text;
    while (text.size() < 5 * 1024 * 1024)
        text += "Lorem ipsum dolor sit amet, Ünïcödé 中文 😀 " + std::to_string(text.size()) + "\n";
    return text;
}

const std::string k_texts[] = {"plain text", "Ünïcödé 中文 😀\ttab\nline", "", five_megabytes()};

// What xclip reads from the clipboard as UTF8_STRING; nothing when it fails.
std::optional<std::string> xclip_read(const nv_test::temp_dir &dir)
{
    std::string out = dir.file("out");
    if (nv_test::x11_shell("timeout 20 xclip -selection clipboard -target UTF8_STRING -o > " + out) != 0)
        return std::nullopt;
    return nv_test::read_file(out);
}

Window clipboard_owner()
{
    Display *dpy = nv_test::x11_shared_display();
    return XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False));
}

// xclip takes the clipboard with the file's bytes typed `target` and serves one request, whatever
// target it asks for, then ends. It takes the clipboard in a process of its own after the command
// returned, so wait until it owns it; the bridge's owner window is a sure "before" (a new client's
// window may reuse an old client's id).
void xclip_write(const nv_test::temp_dir &dir, const std::string &bytes, const std::string &target = "UTF8_STRING")
{
    std::string in = dir.file("in");
    nv_test::write_file(in, bytes);
    ASSERT_EQ(clipboard_set("before xclip"), 0);
    Window before = clipboard_owner();
    ASSERT_EQ(nv_test::x11_shell("xclip -selection clipboard -target " + target + " -loops 1 -i < " + in +
                                 " > /dev/null 2>&1"), 0);
    ASSERT_TRUE(nv_test::wait_until([&] {
        Window now = clipboard_owner();
        return now != None && now != before;
    }));
}

std::optional<std::string> get_text()
{
    std::unique_ptr<char, void (*)(char *)> text(clipboard_get(), free_string);
    if (!text)
        return std::nullopt;
    return std::string(text.get());
}

using display_ptr = std::unique_ptr<Display, int (*)(Display *)>;

display_ptr open_display()
{
    return display_ptr(XOpenDisplay(nullptr), XCloseDisplay);
}

// A client takes the clipboard on a window of its own; true once it owns it.
bool take_clipboard(Display *dpy, Window window)
{
    Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    XSetSelectionOwner(dpy, clipboard, window, CurrentTime);
    return XGetSelectionOwner(dpy, clipboard) == window;
}

// A client that owns the clipboard, on a connection and thread of its own, and offers its bytes only
// as STRING: it refuses every other target, UTF8_STRING included, as older applications do.
class string_only_owner {
public:
    explicit string_only_owner(std::string latin1) : latin1_(std::move(latin1))
    {
        owns_ = take_clipboard(dpy_.get(), window_);
        thread_ = std::thread([this] { serve(); });
    }

    // Any client message to the window ends the thread. It goes through another connection, as only
    // the thread uses this one now.
    ~string_only_owner()
    {
        Display *other = nv_test::x11_shared_display();
        XEvent stop{};
        stop.xclient.type = ClientMessage;
        stop.xclient.window = window_;
        stop.xclient.format = 8;
        XSendEvent(other, window_, False, NoEventMask, &stop);
        XFlush(other);
        thread_.join();
    }

    string_only_owner(const string_only_owner &) = delete;
    string_only_owner &operator=(const string_only_owner &) = delete;

    bool owns() const { return owns_; }

private:
    void serve()
    {
        for (;;) {
            XEvent event;
            XNextEvent(dpy_.get(), &event);
            if (event.type == ClientMessage)
                return;
            if (event.type == SelectionRequest)
                answer(event.xselectionrequest);
        }
    }

    void answer(const XSelectionRequestEvent &request)
    {
        bool served = request.target == XA_STRING && request.property != None;
        if (served)
            XChangeProperty(dpy_.get(), request.requestor, request.property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(latin1_.data()), static_cast<int>(latin1_.size()));
        XEvent reply{};
        reply.xselection = XSelectionEvent{SelectionNotify,   0,
                                           True,              request.display,
                                           request.requestor, request.selection,
                                           request.target,    served ? request.property : None,
                                           request.time};
        XSendEvent(dpy_.get(), request.requestor, False, NoEventMask, &reply);
        XFlush(dpy_.get());
    }

    display_ptr dpy_ = open_display();
    Window window_ = XCreateSimpleWindow(dpy_.get(), DefaultRootWindow(dpy_.get()), 0, 0, 1, 1, 0, 0, 0);
    std::string latin1_;
    bool owns_ = false;
    std::thread thread_;
};

// A text in Latin-1, as an owner offers it, and in UTF-8, as clipboard_get should give it.
struct latin1_text {
    std::string latin1;
    std::string utf8;
};

latin1_text greeting(size_t times)
{
    latin1_text text;
    for (size_t i = 0; i < times; ++i) {
        text.latin1 += "Gr\xfc\xdf" "e";
        text.utf8 += "Grüße";
    }
    return text;
}

// Every Latin-1 character from U+00A0 on: the printable ones that take two bytes in UTF-8.
latin1_text upper_half()
{
    latin1_text text{{}, "\u00a0¡¢£¤¥¦§¨©ª«¬\u00ad®¯°±²³´µ¶·¸¹º»¼½¾¿"
                          "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞßàáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ"};
    for (int byte = 0xA0; byte <= 0xFF; ++byte)
        text.latin1 += static_cast<char>(byte);
    return text;
}

struct latin1_case {
    const char *owner;
    bool refuses_utf8;  // a string_only_owner; otherwise xclip, which answers UTF8_STRING with STRING
    latin1_text text;
};

const latin1_case k_latin1_cases[] = {
    {"xclip", false, greeting(1)},
    {"xclip", false, upper_half()},
    {"xclip, INCR", false, greeting(1'000'000)},
    {"refuses UTF8_STRING", true, greeting(1)},
    {"refuses UTF8_STRING", true, upper_half()},
};

TEST(inputbridge_clipboard, clipboard_set_thenXclipReads_sameText)
{
    nv_test::temp_dir dir;
    for (const std::string &text : k_texts) {
        SCOPED_TRACE(text.substr(0, 40));
        ASSERT_EQ(clipboard_set(text.c_str()), 0);
        EXPECT_EQ(xclip_read(dir), text);
    }
}

TEST(inputbridge_clipboard, clipboard_wait_read_returnsOnceAnotherClientReadTheText)
{
    nv_test::temp_dir dir;
    ASSERT_EQ(clipboard_set("unread"), 0);
    EXPECT_EQ(clipboard_wait_read(50), -1);  // nobody asked for it
    ASSERT_EQ(clipboard_set("read by xclip"), 0);
    std::thread reader([&] { EXPECT_EQ(xclip_read(dir), "read by xclip"); });
    EXPECT_EQ(clipboard_wait_read(5000), 0);
    reader.join();
    EXPECT_EQ(clipboard_wait_read(0), 0);  // stays read until the next text is set
}

TEST(inputbridge_clipboard, xclipWrites_thenClipboardGet_sameText)
{
    nv_test::temp_dir dir;
    for (const std::string &text : k_texts) {
        SCOPED_TRACE(text.substr(0, 40));
        xclip_write(dir, text);
        EXPECT_EQ(get_text(), text);
    }
}

TEST(inputbridge_clipboard, ownerOffersLatin1String_clipboardGetGivesUtf8)
{
    nv_test::temp_dir dir;
    for (const latin1_case &c : k_latin1_cases) {
        SCOPED_TRACE(c.owner + (": " + c.text.utf8.substr(0, 40)));
        std::unique_ptr<string_only_owner> refuser;
        if (c.refuses_utf8) {
            refuser = std::make_unique<string_only_owner>(c.text.latin1);
            ASSERT_TRUE(refuser->owns());
        } else {
            xclip_write(dir, c.text.latin1, "STRING");
        }
        EXPECT_EQ(get_text(), c.text.utf8);
    }
}

TEST(inputbridge_clipboard, clipboard_set_onEndedThread_stillServedAndReadByOtherThreads)
{
    nv_test::temp_dir dir;
    std::thread([] { EXPECT_EQ(clipboard_set("set by a thread that ended"), 0); }).join();
    EXPECT_EQ(xclip_read(dir), "set by a thread that ended");
    EXPECT_EQ(get_text(), "set by a thread that ended");
}

TEST(inputbridge_clipboard, anotherClientTakesClipboard_clipboardGetReadsItsText)
{
    nv_test::temp_dir dir;
    ASSERT_EQ(clipboard_set("ours"), 0);
    xclip_write(dir, "theirs");
    EXPECT_EQ(get_text(), "theirs");
}

TEST(inputbridge_clipboard, clipboardWithoutText_clipboardGetGivesNull)
{
    nv_test::temp_dir dir;
    // Text with U+0000 in it.
    xclip_write(dir, std::string("a\0b", 3));
    EXPECT_EQ(get_text(), std::nullopt);
    // Bytes that are not UTF-8.
    xclip_write(dir, "\xff\xfe");
    EXPECT_EQ(get_text(), std::nullopt);
    // No owner at all: the owning window is gone.
    auto dpy = open_display();
    Window window = XCreateSimpleWindow(dpy.get(), DefaultRootWindow(dpy.get()), 0, 0, 1, 1, 0, 0, 0);
    ASSERT_TRUE(take_clipboard(dpy.get(), window));
    XDestroyWindow(dpy.get(), window);
    XSync(dpy.get(), False);
    EXPECT_EQ(get_text(), std::nullopt);
}

TEST(inputbridge_clipboard, ownerNeverAnswers_clipboardGetGivesNullAfterTimeout)
{
    auto dpy = open_display();
    Window window = XCreateSimpleWindow(dpy.get(), DefaultRootWindow(dpy.get()), 0, 0, 1, 1, 0, 0, 0);
    ASSERT_TRUE(take_clipboard(dpy.get(), window));
    EXPECT_EQ(get_text(), std::nullopt);
}

TEST(inputbridge_clipboard, clipboard_set_nullOrInvalidUtf8_minusThree)
{
    EXPECT_EQ(clipboard_set(nullptr), -3);
    EXPECT_EQ(clipboard_set("bad \xc3("), -3);
    EXPECT_EQ(clipboard_set("\xed\xb0\x80"), -3);
    free_string(nullptr);
}

}  // namespace
