// Test support: an X server of the test's own. Layout changes and keyboard focus on it never meet
// those of tests that run at the same time on the shared display.
#include "x11_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "nv_utf8.h"

namespace nv_test {

namespace {

// The pipe Xvfb writes its display number to once it accepts connections (-displayfd). Only the
// write end is left open across exec.
class number_pipe {
public:
    number_pipe()
    {
        if (pipe2(fds_, O_CLOEXEC) != 0 || fcntl(fds_[0], F_SETFL, O_NONBLOCK) != 0 ||
            fcntl(fds_[1], F_SETFD, 0) != 0)
            throw std::runtime_error("pipe for Xvfb -displayfd");
    }
    ~number_pipe()
    {
        for (int fd : fds_)
            if (fd >= 0)
                close(fd);
    }
    number_pipe(const number_pipe &) = delete;
    number_pipe &operator=(const number_pipe &) = delete;

    int write_end() const { return fds_[1]; }

    // Once the child holds the write end: the first line it writes, empty when it exits or stays
    // silent.
    std::string read_line(std::chrono::milliseconds timeout)
    {
        close(fds_[1]);
        fds_[1] = -1;
        std::string text;
        wait_until([&] {
            char buf[32];
            ssize_t n = read(fds_[0], buf, sizeof buf);  // -1 while nothing came yet, 0 once it exited
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
            return n == 0 || text.find('\n') != std::string::npos;
        }, timeout);
        size_t end = text.find('\n');
        return end == std::string::npos ? "" : text.substr(0, end);
    }

private:
    int fds_[2] = {-1, -1};
};


}  // namespace

private_display::private_display()
{
    launch("");
}

private_display::~private_display()
{
    if (server_)
        stop(SIGTERM);
}

// Given a number, Xvfb still writes it to the -displayfd pipe once it accepts connections.
void private_display::launch(const std::string &number)
{
    number_pipe pipe;
    std::vector<std::string> argv{"/usr/bin/Xvfb"};
    if (!number.empty())
        argv.push_back(":" + number);
    argv.insert(argv.end(), {"-displayfd", std::to_string(pipe.write_end()), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp", "-noreset"});
    server_ = std::make_unique<child_process>(argv);
    std::string started = pipe.read_line(20s);
    if (started.empty())
        throw std::runtime_error("Xvfb did not start: " + server_->output());
    name_ = ":" + started;
}

// Terminated, Xvfb removes its lock file and socket; the child_process kills it if it hangs. Killed,
// it leaves them, and the next Xvfb on the number takes them over once this one is reaped.
void private_display::stop(int signal)
{
    server_->signal(signal);
    server_->wait_exit(5s);
    server_.reset();
}

void private_display::start_again()
{
    launch(name_.substr(1));
}

void private_display::set_layout(const std::string &layout, const std::string &variant) const
{
    child_process setxkbmap({"/usr/bin/setxkbmap", "-display", name_, "-layout", layout, "-variant", variant});
    if (setxkbmap.wait_exit() != 0)
        throw std::runtime_error("setxkbmap -layout " + layout + ": " + setxkbmap.output());
}

void private_display::add_keys_for(const std::string &text) const
{
    std::unique_ptr<Display, int (*)(Display *)> dpy(XOpenDisplay(name_.c_str()), XCloseDisplay);
    if (!dpy)
        throw std::runtime_error("cannot open " + name_);
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(dpy.get(), &min, &max);
    KeySym *syms = XGetKeyboardMapping(dpy.get(), static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<KeySym> map(syms, syms + (max - min + 1) * per);
    XFree(syms);
    auto spare = map.begin();
    for (char32_t c : code_points_of(text)) {
        KeySym sym = c < 0x100 ? c : 0x1000000 | c;  // Latin-1 keysyms are their code points
        if (std::find(map.begin(), map.end(), sym) != map.end())
            continue;
        while (spare != map.end() && std::any_of(spare, spare + per, [](KeySym s) { return s != NoSymbol; }))
            spare += per;
        if (spare == map.end())
            throw std::runtime_error("no spare keycode left on " + name_);
        *spare = sym;
        XChangeKeyboardMapping(dpy.get(), min + static_cast<int>((spare - map.begin()) / per), 1, &sym, 1);
    }
    XSync(dpy.get(), False);
}

int private_display::pointer_x() const
{
    std::unique_ptr<Display, int (*)(Display *)> dpy(XOpenDisplay(name_.c_str()), XCloseDisplay);
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    if (dpy)
        XQueryPointer(dpy.get(), DefaultRootWindow(dpy.get()), &root, &child, &x, &y, &wx, &wy, &mask);
    return x;
}

}  // namespace nv_test
