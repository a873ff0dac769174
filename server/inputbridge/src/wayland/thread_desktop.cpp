// One remote-desktop session per thread, shared by its simulator and its clipboard: the compositor
// ties the session clipboard to the session that posts the paste keystroke.
#include "linux_backends.h"
#include "remote_desktop.h"

namespace {

thread_local std::weak_ptr<remote_desktop> t_desktop;

} // namespace

std::shared_ptr<remote_desktop> thread_remote_desktop(backend_kind kind, std::string &reason)
{
    if (auto desktop = t_desktop.lock(); desktop && !desktop->ended())
        return desktop;
    std::shared_ptr<remote_desktop> desktop =
        kind == backend_kind::gnome ? mutter_remote_desktop_open(reason)
                                    : portal_remote_desktop_open(backend_state_path("portal-restore-token"), reason);
    t_desktop = desktop;
    return desktop;
}
