// One remote-desktop session per thread, shared by its simulator and its clipboard: the compositor
// ties the session clipboard to the session that posts the paste keystroke.
#include "kwin_fake_input.h"
#include "linux_backends.h"
#include "remote_desktop.h"

namespace {

thread_local std::weak_ptr<remote_desktop> t_desktop;

} // namespace

std::shared_ptr<remote_desktop> thread_remote_desktop(backend_kind kind, std::string &reason)
{
    if (auto desktop = t_desktop.lock(); desktop && !desktop->ended())
        return desktop;
    std::shared_ptr<remote_desktop> desktop;
    if (kind == backend_kind::gnome)
        desktop = mutter_remote_desktop_open(reason);
    else if (kind == backend_kind::kde)
        desktop = kwin_fake_input_open(reason);
    else
        desktop = portal_remote_desktop_open(backend_state_path("portal-restore-token"), reason);
    t_desktop = desktop;
    return desktop;
}
