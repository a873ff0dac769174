// The process's selection owner: one thread with its own connection and an unmapped window that
// serves the texts written to CLIPBOARD and PRIMARY until another client takes each selection.
#include "x11_clipboard_owner.h"

#include "utf8.h"
#include "x11_display.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using clock = std::chrono::steady_clock;
using text_ptr = std::shared_ptr<const std::string>;

// A requestor window receiving a large text in chunks (INCR), one chunk per deleted property.
struct incr_transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    size_t offset;
    clock::time_point last;
};

// A requestor that stops deleting the property is given up after this long.
constexpr std::chrono::seconds k_incr_timeout{10};

struct atoms {
    Atom selections[2]; // indexed by selection_kind
    Atom targets, timestamp, utf8, text_plain, incr, wake_property;
};

struct owner {
    display_ptr dpy;
    Window window = None;
    atoms atom{};
    int wake[2] = {-1, -1};
    size_t max_chunk = 0;
    std::thread thread;
    std::vector<incr_transfer> transfers; // owner thread only

    std::mutex mutex; // guards everything below
    std::condition_variable done;
    std::optional<std::string> pending;
    selection_kind pending_kind = selection_kind::clipboard;
    bool stop = false;
    uint64_t requested = 0, answered = 0;
    bool last_ok = false;
    text_ptr text[2]; // per selection_kind; none when another client owns it
    Time owned_since[2] = {CurrentTime, CurrentTime};
    uint64_t reads = 0; // times the latest text was handed to a requestor
};

atoms intern_atoms(Display *dpy)
{
    auto get = [&](const char *name) { return XInternAtom(dpy, name, False); };
    return atoms{{get("CLIPBOARD"), XA_PRIMARY}, get("TARGETS"), get("TIMESTAMP"), get("UTF8_STRING"),
                 get("text/plain;charset=utf-8"), get("INCR"), get("NORVANE_TIMESTAMP")};
}

// ICCCM STRING is Latin-1: characters beyond it become '?'.
std::string to_latin1(const std::string &utf8)
{
    std::string out;
    for (char32_t c : utf8_decode(utf8).value_or(U""))
        out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

// A server timestamp, from the PropertyNotify of an empty append to our own window.
Time server_time(owner &o)
{
    Display *dpy = o.dpy.get();
    XChangeProperty(dpy, o.window, o.atom.wake_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    auto match = [&](const XEvent &e) { return e.type == PropertyNotify && e.xproperty.atom == o.atom.wake_property; };
    if (!x11_wait_event(dpy, event, match, clock::now() + std::chrono::seconds(2)))
        return CurrentTime;
    return event.xproperty.time;
}

bool take_selection(owner &o, selection_kind kind, std::string text)
{
    Display *dpy = o.dpy.get();
    Time time = server_time(o);
    auto k = static_cast<size_t>(kind);
    XSetSelectionOwner(dpy, o.atom.selections[k], o.window, time);
    bool ok = XGetSelectionOwner(dpy, o.atom.selections[k]) == o.window;
    std::lock_guard lock(o.mutex);
    o.text[k] = ok ? std::make_shared<const std::string>(std::move(text)) : nullptr;
    o.owned_since[k] = time;
    o.reads = 0;
    return ok;
}

// The selection_kind of a selection atom we serve, if it is one.
std::optional<size_t> kind_of(const owner &o, Atom selection)
{
    for (size_t k = 0; k < 2; ++k)
        if (o.atom.selections[k] == selection)
            return k;
    return std::nullopt;
}

void write_chunk(owner &o, incr_transfer &t)
{
    size_t size = std::min(o.max_chunk, t.data->size() - t.offset);
    XChangeProperty(o.dpy.get(), t.requestor, t.property, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(t.data->data() + t.offset), static_cast<int>(size));
    t.offset += size;
    t.last = clock::now();
}

// Puts the text for one target into the requestor's property; false for a target we do not serve.
bool answer_target(owner &o, const XSelectionRequestEvent &req, Atom property, const text_ptr &text, Time since)
{
    Display *dpy = o.dpy.get();
    const atoms &a = o.atom;
    if (req.target == a.targets) {
        Atom list[] = {a.targets, a.timestamp, a.utf8, XA_STRING, a.text_plain};
        XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(list), 5);
        return true;
    }
    if (req.target == a.timestamp) {
        long time = static_cast<long>(since);
        XChangeProperty(dpy, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&time), 1);
        return true;
    }
    if (req.target != a.utf8 && req.target != a.text_plain && req.target != XA_STRING)
        return false;
    auto data = req.target == XA_STRING ? std::make_shared<const std::string>(to_latin1(*text)) : text;
    Atom type = req.target == XA_STRING ? XA_STRING : req.target;
    if (data->size() <= o.max_chunk) {
        XChangeProperty(dpy, req.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(data->data()), static_cast<int>(data->size()));
        return true;
    }
    // Too large for one request: announce INCR and send chunks as the requestor deletes them.
    XSelectInput(dpy, req.requestor, PropertyChangeMask);
    long size = static_cast<long>(data->size());
    XChangeProperty(dpy, req.requestor, property, a.incr, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&size), 1);
    o.transfers.push_back(incr_transfer{req.requestor, property, type, data, 0, clock::now()});
    return true;
}

void serve_request(owner &o, const XSelectionRequestEvent &req)
{
    text_ptr text;
    Time since = CurrentTime;
    auto kind = kind_of(o, req.selection);
    if (kind) {
        std::lock_guard lock(o.mutex);
        text = o.text[*kind];
        since = o.owned_since[*kind];
    }
    // Clients of the obsolete convention name no property: the target is then the property.
    Atom property = req.property != None ? req.property : req.target;
    bool served = text != nullptr && answer_target(o, req, property, text, since);
    if (served && req.target != o.atom.targets && req.target != o.atom.timestamp) {
        std::lock_guard lock(o.mutex);
        ++o.reads;
        o.done.notify_all();
    }
    XEvent reply{};
    reply.xselection = XSelectionEvent{SelectionNotify, 0, True, req.display, req.requestor, req.selection,
                                       req.target, served ? property : None, req.time};
    XSendEvent(o.dpy.get(), req.requestor, False, NoEventMask, &reply);
}

// The requestor took a chunk (deleted the property): send the next one, an empty one at the end.
void continue_transfer(owner &o, const XPropertyEvent &event)
{
    if (event.state != PropertyDelete)
        return;
    for (auto it = o.transfers.begin(); it != o.transfers.end(); ++it) {
        if (it->requestor != event.window || it->property != event.atom)
            continue;
        bool finished = it->offset == it->data->size();
        write_chunk(o, *it);
        if (finished)
            o.transfers.erase(it);
        return;
    }
}

void handle_event(owner &o, const XEvent &event)
{
    if (event.type == SelectionRequest) {
        serve_request(o, event.xselectionrequest);
    } else if (event.type == SelectionClear && kind_of(o, event.xselectionclear.selection)) {
        // A clear may still be queued from before the selection was taken again; it ends the
        // ownership only when another client really owns the selection now.
        Atom selection = event.xselectionclear.selection;
        if (XGetSelectionOwner(o.dpy.get(), selection) == o.window)
            return;
        std::lock_guard lock(o.mutex);
        o.text[*kind_of(o, selection)] = nullptr;
    } else if (event.type == PropertyNotify && event.xproperty.window != o.window) {
        continue_transfer(o, event.xproperty);
    }
}

// Takes over a text handed in by clipboard_owner_set. False when asked to stop.
bool take_pending(owner &o)
{
    std::optional<std::string> text;
    selection_kind kind;
    uint64_t ticket = 0;
    {
        std::lock_guard lock(o.mutex);
        if (o.stop)
            return false;
        text.swap(o.pending);
        kind = o.pending_kind;
        ticket = o.requested;
    }
    if (!text)
        return true;
    bool ok = take_selection(o, kind, std::move(*text));
    std::lock_guard lock(o.mutex);
    o.answered = ticket;
    o.last_ok = ok;
    o.done.notify_all();
    return true;
}

void run(owner &o)
{
    Display *dpy = o.dpy.get();
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            handle_event(o, event);
        }
        std::erase_if(o.transfers, [](const incr_transfer &t) { return clock::now() - t.last > k_incr_timeout; });
        XFlush(dpy);
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {o.wake[0], POLLIN, 0}};
        poll(fds, 2, o.transfers.empty() ? -1 : 1000);
        if (fds[1].revents != 0) {
            char drained[64];
            [[maybe_unused]] auto n = read(o.wake[0], drained, sizeof drained);
            if (!take_pending(o))
                return;
        }
    }
}

struct owner_stopper {
    void operator()(owner *o) const noexcept
    {
        if (o->thread.joinable()) {
            {
                std::lock_guard lock(o->mutex);
                o->stop = true;
            }
            [[maybe_unused]] auto n = write(o->wake[1], "q", 1);
            o->thread.join();
        }
        for (int fd : o->wake)
            if (fd >= 0)
                close(fd);
        delete o;
    }
};
using owner_ptr = std::unique_ptr<owner, owner_stopper>;

owner_ptr start_owner()
{
    owner_ptr o(new owner{});
    o->dpy = x11_open_display();
    if (!o->dpy || pipe(o->wake) != 0)
        return nullptr;
    Display *dpy = o->dpy.get();
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    o->window = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                              CWEventMask, &attributes);
    o->atom = intern_atoms(dpy);
    // Texts above one core request go in chunks; keep room for the request header.
    o->max_chunk = static_cast<size_t>(XMaxRequestSize(dpy)) * 4 - 1024;
    o->thread = std::thread(run, std::ref(*o));
    return o;
}

std::mutex g_owner_mutex;
owner_ptr g_owner;

} // namespace

bool clipboard_owner_set(selection_kind kind, std::string text)
{
    owner *o = nullptr;
    {
        std::lock_guard lock(g_owner_mutex);
        if (!g_owner)
            g_owner = start_owner();
        o = g_owner.get();
    }
    if (o == nullptr)
        return false;
    std::unique_lock lock(o->mutex);
    o->pending = std::move(text);
    o->pending_kind = kind;
    uint64_t ticket = ++o->requested;
    [[maybe_unused]] auto n = write(o->wake[1], "s", 1);
    o->done.wait(lock, [&] { return o->answered >= ticket; });
    return o->answered == ticket ? o->last_ok : true;
}

bool clipboard_owner_wait_read(std::chrono::milliseconds timeout)
{
    owner *o = nullptr;
    {
        std::lock_guard lock(g_owner_mutex);
        o = g_owner.get();
    }
    if (o == nullptr)
        return false;
    std::unique_lock lock(o->mutex);
    auto gone = [&] { return o->text[0] == nullptr && o->text[1] == nullptr; };
    return o->done.wait_for(lock, timeout, [&] { return o->reads > 0 || gone(); }) && o->reads > 0;
}

std::optional<std::string> clipboard_owner_text(Display *dpy, selection_kind kind)
{
    std::lock_guard global(g_owner_mutex);
    if (!g_owner)
        return std::nullopt;
    auto k = static_cast<size_t>(kind);
    if (XGetSelectionOwner(dpy, g_owner->atom.selections[k]) != g_owner->window)
        return std::nullopt;
    std::lock_guard lock(g_owner->mutex);
    if (!g_owner->text[k])
        return std::nullopt;
    return *g_owner->text[k];
}
