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
#include <algorithm>

namespace {

using clock = std::chrono::steady_clock;

using content_ptr = std::shared_ptr<const selection_content>;

// A requestor window receiving a large content in chunks (INCR), one chunk per deleted property.
struct incr_transfer {
    Window requestor;
    Atom property;
    selection_item item;
    size_t offset;
    clock::time_point last;
};

// A requestor that stops deleting the property is given up after this long.
constexpr std::chrono::seconds k_incr_timeout{10};

struct atoms {
    Atom selections[2]; // indexed by selection_kind
    Atom targets, timestamp, incr, wake_property;
};

struct owner {
    display_ptr dpy; // the owner thread's; it takes it away under `mutex` as it ends
    Window window = None;
    atoms atom{};
    int wake[2] = {-1, -1};
    size_t max_chunk = 0;
    std::thread thread;
    std::vector<incr_transfer> transfers; // owner thread only

    std::mutex mutex; // guards everything below
    std::condition_variable done;
    std::optional<std::optional<selection_content>> pending; // a content, or none to give up
    selection_kind pending_kind = selection_kind::clipboard;
    bool stop = false;
    bool ended = false; // the thread ended and closed the connection (lost, or stopped)
    uint64_t requested = 0, answered = 0;
    bool last_ok = false;
    content_ptr content[2]; // per selection_kind; none when another client owns it
    Time owned_since[2] = {CurrentTime, CurrentTime};
    std::vector<Window> readers; // requestors handed the latest content
};

atoms intern_atoms(Display *dpy)
{
    auto get = [&](const char *name) { return XInternAtom(dpy, name, False); };
    return atoms{{get("CLIPBOARD"), XA_PRIMARY}, get("TARGETS"), get("TIMESTAMP"), get("INCR"), get("NORVANE_TIMESTAMP")};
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

bool take_selection(owner &o, selection_kind kind, std::optional<selection_content> content)
{
    Display *dpy = o.dpy.get();
    Time time = server_time(o);
    auto k = static_cast<size_t>(kind);
    // Without a content the selection is left with no owner, whoever owned it.
    XSetSelectionOwner(dpy, o.atom.selections[k], content ? o.window : None, time);
    Window owner_now = XGetSelectionOwner(dpy, o.atom.selections[k]);
    bool ok = content ? owner_now == o.window : owner_now == None;
    std::lock_guard lock(o.mutex);
    o.content[k] = ok && content ? std::make_shared<const selection_content>(std::move(*content)) : nullptr;
    o.owned_since[k] = time;
    o.readers.clear();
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

// Bytes per element of an item's data as Xlib holds it (format 32 elements are longs).
size_t unit_of(int format)
{
    return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
}

// Puts `size` bytes of the item's data from `offset` into the property.
void put_data(owner &o, Window requestor, Atom property, const selection_item &item, size_t offset, size_t size)
{
    XChangeProperty(o.dpy.get(), requestor, property, item.type, item.format, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(item.data->data() + offset),
                    static_cast<int>(size / unit_of(item.format)));
}

// Bytes of data that fit in one request, whole elements only.
size_t chunk_bytes(const owner &o, int format)
{
    size_t wire = format == 32 ? 4 : format == 16 ? 2 : 1;
    return o.max_chunk / wire * unit_of(format);
}

void write_chunk(owner &o, incr_transfer &t)
{
    size_t size = std::min(chunk_bytes(o, t.item.format), t.item.data->size() - t.offset);
    put_data(o, t.requestor, t.property, t.item, t.offset, size);
    t.offset += size;
    t.last = clock::now();
}

// Puts the content's form for the target into the requestor's property; false for a target the
// content does not offer.
bool answer_target(owner &o, const XSelectionRequestEvent &req, Atom property, const selection_content &content,
                   Time since)
{
    Display *dpy = o.dpy.get();
    const atoms &a = o.atom;
    if (req.target == a.targets) {
        std::vector<Atom> list = {a.targets, a.timestamp};
        for (const selection_item &item : content)
            list.push_back(item.target);
        XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(list.data()), static_cast<int>(list.size()));
        return true;
    }
    if (req.target == a.timestamp) {
        long time = static_cast<long>(since);
        XChangeProperty(dpy, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&time), 1);
        return true;
    }
    auto item = std::find_if(content.begin(), content.end(), [&](const selection_item &i) { return i.target == req.target; });
    if (item == content.end())
        return false;
    if (item->data->size() <= chunk_bytes(o, item->format)) {
        put_data(o, req.requestor, property, *item, 0, item->data->size());
        return true;
    }
    // Too large for one request: announce INCR and send chunks as the requestor deletes them.
    XSelectInput(dpy, req.requestor, PropertyChangeMask);
    long size = static_cast<long>(item->data->size());
    XChangeProperty(dpy, req.requestor, property, a.incr, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&size), 1);
    o.transfers.push_back(incr_transfer{req.requestor, property, *item, 0, clock::now()});
    return true;
}

void serve_request(owner &o, const XSelectionRequestEvent &req)
{
    content_ptr content;
    Time since = CurrentTime;
    auto kind = kind_of(o, req.selection);
    if (kind) {
        std::lock_guard lock(o.mutex);
        content = o.content[*kind];
        since = o.owned_since[*kind];
    }
    // Clients of the obsolete convention name no property: the target is then the property.
    Atom property = req.property != None ? req.property : req.target;
    bool served = content != nullptr && answer_target(o, req, property, *content, since);
    if (served && req.target != o.atom.targets && req.target != o.atom.timestamp) {
        std::lock_guard lock(o.mutex);
        o.readers.push_back(req.requestor);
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
        bool finished = it->offset == it->item.data->size();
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
        o.content[*kind_of(o, selection)] = nullptr;
    } else if (event.type == PropertyNotify && event.xproperty.window != o.window) {
        continue_transfer(o, event.xproperty);
    }
}

// Takes over a text handed in by clipboard_owner_set. False when asked to stop.
bool take_pending(owner &o)
{
    std::optional<std::optional<selection_content>> content;
    selection_kind kind;
    uint64_t ticket = 0;
    {
        std::lock_guard lock(o.mutex);
        if (o.stop)
            return false;
        content.swap(o.pending);
        kind = o.pending_kind;
        ticket = o.requested;
    }
    if (!content)
        return true;
    bool ok = take_selection(o, kind, std::move(*content));
    std::lock_guard lock(o.mutex);
    o.answered = ticket;
    o.last_ok = ok;
    o.done.notify_all();
    return true;
}

// How long a clipboard manager may take to keep what this process serves when it ends.
constexpr std::chrono::seconds k_hand_over_timeout{2};

// The process ends: a clipboard manager (the CLIPBOARD_MANAGER convention) is asked to keep the
// clipboard this process still serves, such as the user's content put back after a paste, which
// would otherwise go with the process. Requests are served until the manager says it is done.
void hand_over(owner &o)
{
    Display *dpy = o.dpy.get();
    Atom manager = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
    bool serving = false;
    {
        std::lock_guard lock(o.mutex);
        serving = o.content[0] != nullptr;
    }
    if (!serving || XGetSelectionOwner(dpy, manager) == None ||
        XGetSelectionOwner(dpy, o.atom.selections[0]) != o.window)
        return;
    // No property: the manager keeps every target.
    XConvertSelection(dpy, manager, XInternAtom(dpy, "SAVE_TARGETS", False), None, o.window, CurrentTime);
    auto deadline = clock::now() + k_hand_over_timeout;
    for (;;) {
        XEvent event;
        auto any = [](const XEvent &) { return true; };
        if (!x11_wait_event(dpy, event, any, deadline))
            return;
        if (event.type == SelectionNotify && event.xselection.selection == manager)
            return;
        handle_event(o, event);
        XFlush(dpy);
    }
}

// Serves until asked to stop or until the connection is lost.
void serve(owner &o)
{
    Display *dpy = o.dpy.get();
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            handle_event(o, event);
        }
        if (x11_lost(dpy))
            return;
        std::erase_if(o.transfers, [](const incr_transfer &t) { return clock::now() - t.last > k_incr_timeout; });
        XFlush(dpy);
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {o.wake[0], POLLIN, 0}};
        poll(fds, 2, o.transfers.empty() ? -1 : 1000);
        if (fds[1].revents != 0) {
            char drained[64];
            [[maybe_unused]] auto n = read(o.wake[0], drained, sizeof drained);
            if (!take_pending(o)) {
                hand_over(o);
                return;
            }
        }
    }
}

// The connection is closed on this thread: Xlib leaves one that broke locked for the thread it broke
// on, and another thread closing it would wait for that lock for ever. Callers still waiting for the
// thread are let go; what it served is gone (with its X server, when the connection was lost).
void run(owner &o)
{
    serve(o);
    display_ptr closing;
    std::lock_guard lock(o.mutex);
    closing = std::move(o.dpy);
    o.ended = true;
    o.content[0] = o.content[1] = nullptr;
    o.done.notify_all();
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

// Shared: a caller waiting for the owner keeps it while another one replaces a lost owner.
using owner_ptr = std::shared_ptr<owner>;

owner_ptr start_owner()
{
    owner_ptr o(new owner{}, owner_stopper{});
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
    // Broken under this thread, the connection stays locked for it (see run).
    if (x11_lost(dpy))
        return nullptr;
    o->thread = std::thread(run, std::ref(*o));
    return o;
}

std::mutex g_owner_mutex;
owner_ptr g_owner;

// The owner, started when `start` asks for one; an owner whose connection was lost (its X server went
// away) is replaced, so that a new X server gets a new owner.
bool owner_lost(owner &o)
{
    std::lock_guard lock(o.mutex);
    return o.ended || x11_lost(o.dpy.get());
}

owner_ptr current_owner(bool start)
{
    std::lock_guard lock(g_owner_mutex);
    if (g_owner && owner_lost(*g_owner))
        g_owner.reset();
    if (!g_owner && start)
        g_owner = start_owner();
    return g_owner;
}

} // namespace

selection_content clipboard_owner_text_content(Display *dpy, const std::string &text)
{
    auto utf8 = std::make_shared<const std::string>(text);
    Atom utf8_string = XInternAtom(dpy, "UTF8_STRING", False);
    Atom text_plain = XInternAtom(dpy, "text/plain;charset=utf-8", False);
    return {{utf8_string, utf8_string, 8, utf8},
            {text_plain, text_plain, 8, utf8},
            {XA_STRING, XA_STRING, 8, std::make_shared<const std::string>(to_latin1(text))}};
}

bool clipboard_owner_set(selection_kind kind, std::optional<selection_content> content)
{
    owner_ptr o = current_owner(true);
    if (!o)
        return false;
    std::unique_lock lock(o->mutex);
    o->pending = std::move(content);
    o->pending_kind = kind;
    uint64_t ticket = ++o->requested;
    [[maybe_unused]] auto n = write(o->wake[1], "s", 1);
    o->done.wait(lock, [&] { return o->answered >= ticket || o->ended; });
    if (o->answered < ticket)
        return false; // lost before it got to it
    return o->answered == ticket ? o->last_ok : true;
}

bool clipboard_owner_wait_read(std::chrono::milliseconds timeout, const std::function<bool(Window)> &accept)
{
    owner_ptr o = current_owner(false);
    if (!o)
        return false;
    std::unique_lock lock(o->mutex);
    auto gone = [&] { return o->content[0] == nullptr && o->content[1] == nullptr; };
    auto read = [&] { return std::any_of(o->readers.begin(), o->readers.end(), accept); };
    return o->done.wait_for(lock, timeout, [&] { return read() || gone(); }) && read();
}

std::optional<selection_content> clipboard_owner_content(Display *dpy, selection_kind kind)
{
    owner_ptr o = current_owner(false);
    if (!o)
        return std::nullopt;
    auto k = static_cast<size_t>(kind);
    if (XGetSelectionOwner(dpy, o->atom.selections[k]) != o->window)
        return std::nullopt;
    std::lock_guard lock(o->mutex);
    if (!o->content[k])
        return std::nullopt;
    return *o->content[k];
}
