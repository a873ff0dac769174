// Test support: a keyboard layout set with setxkbmap for the life of a scope, then the previous
// rules, model, layout, variant and options put back.
#include "x11_layout.h"

#include "x11_observer.h"

#include <X11/XKBlib.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace nv_test {

namespace {

// setxkbmap's arguments that bring back what `setxkbmap -query` reports now.
std::string current_settings()
{
    std::unique_ptr<FILE, int (*)(FILE *)> query(popen("setxkbmap -query", "r"), pclose);
    if (!query)
        throw std::runtime_error("setxkbmap -query");
    std::string args = " -option ''";
    char line[512];
    while (std::fgets(line, sizeof line, query.get()) != nullptr) {
        std::istringstream in(line);
        std::string key, value;
        in >> key >> value;
        if (key == "options:")
            args += " -option '" + value + "'";
        else if (!key.empty() && key.back() == ':')
            args += " -" + key.substr(0, key.size() - 1) + " '" + value + "'";
    }
    return args;
}

void run_setxkbmap(const std::string &args)
{
    if (x11_shell("setxkbmap" + args) != 0)
        throw std::runtime_error("setxkbmap" + args);
}

}  // namespace

x11_layout::x11_layout(const std::string &layout, const std::string &variant) : restore_(current_settings())
{
    // Without a client left the server would reset to its default layout once setxkbmap ends.
    x11_shared_display();
    run_setxkbmap(" -layout '" + layout + "' -variant '" + variant + "'");
}

x11_layout::~x11_layout()
{
    try {
        run_setxkbmap(restore_);
        x11_lock_group(0);
    } catch (...) {
    }
}

void x11_lock_group(int group)
{
    Display *dpy = x11_shared_display();
    XkbLockGroup(dpy, XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(dpy, False);
}

}  // namespace nv_test
