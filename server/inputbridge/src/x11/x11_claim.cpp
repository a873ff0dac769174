// The display's input claim: a selection owned while this process posts input.
#include "x11_claim.h"

#include "x11_display.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <thread>

namespace {

// The pid the holder's window names; 0 when it names none.
int holder_pid(Display *dpy, Window holder)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
    if (XGetWindowProperty(dpy, holder, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
        Success)
        return 0;
    x_ptr<unsigned char> owned(data);
    return type == XA_CARDINAL && format == 32 && count == 1 ? static_cast<int>(*reinterpret_cast<long *>(data)) : 0;
}

// Takes in a SelectionClear: a process that set the selection at the same moment won it.
void notice_loss(display_claim &claim, Display *dpy)
{
    XEvent event;
    while (XCheckTypedWindowEvent(dpy, claim.window, SelectionClear, &event))
        claim.held = XGetSelectionOwner(dpy, claim.selection) == claim.window;
}

} // namespace

display_claim claim_create(Display *dpy)
{
    display_claim claim;
    claim.window = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    claim.selection = XInternAtom(dpy, "_NORVANE_INPUT", False);
    long pid = getpid();
    XChangeProperty(dpy, claim.window, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    return claim;
}

bool claim_take(display_claim &claim, Display *dpy, std::chrono::milliseconds timeout)
{
    notice_loss(claim, dpy);
    if (claim.held)
        return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Under a grab, so that two processes that both find no holder cannot both take it.
        XGrabServer(dpy);
        Window holder = XGetSelectionOwner(dpy, claim.selection);
        if (holder == None) {
            XSetSelectionOwner(dpy, claim.selection, claim.window, CurrentTime);
            holder = XGetSelectionOwner(dpy, claim.selection);
        }
        XUngrabServer(dpy);
        XFlush(dpy);
        // Another thread of this process posts through its own connection: that is no other server.
        int pid = holder == claim.window ? 0 : holder_pid(dpy, holder);
        if (holder == claim.window || pid == getpid()) {
            claim.held = holder == claim.window;
            return true;
        }
        claim.waited_for = pid;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void claim_give_up(display_claim &claim, Display *dpy)
{
    notice_loss(claim, dpy);
    if (!claim.held)
        return;
    XSetSelectionOwner(dpy, claim.selection, None, CurrentTime);
    XFlush(dpy);
    claim.held = false;
}
