// Small owning wrappers over sd-bus, the D-Bus library of the Wayland backends: a connection, a
// message and a match slot, each released by its owner, and method calls that report failures as text.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <string>

struct bus_closer {
    void operator()(sd_bus *bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
struct message_unref {
    void operator()(sd_bus_message *m) const noexcept { sd_bus_message_unref(m); }
};
struct slot_unref {
    void operator()(sd_bus_slot *s) const noexcept { sd_bus_slot_unref(s); }
};
using bus_ptr = std::unique_ptr<sd_bus, bus_closer>;
using message_ptr = std::unique_ptr<sd_bus_message, message_unref>;
using slot_ptr = std::unique_ptr<sd_bus_slot, slot_unref>;

// The user's session bus, or null with the reason.
bus_ptr bus_open_session(std::string &reason);

// The text of an sd-bus failure: the D-Bus error when there is one, else the errno's.
std::string bus_error_text(const sd_bus_error &error, int result);

// Calls a method and waits for its answer. Null on failure, with the reason in `reason`.
template <typename... Args>
message_ptr bus_call(sd_bus *bus, const char *dest, const char *path, const char *iface, const char *member,
                     std::string &reason, const char *types, Args... args)
{
    sd_bus_error error{}; // SD_BUS_ERROR_NULL, without the C compound literal
    sd_bus_message *reply = nullptr;
    int r = sd_bus_call_method(bus, dest, path, iface, member, &error, &reply, types, args...);
    if (r < 0)
        reason = std::string(iface) + "." + member + ": " + bus_error_text(error, r);
    sd_bus_error_free(&error);
    return message_ptr(r < 0 ? nullptr : reply);
}

// Sends what is queued and handles what arrived, without waiting, so that signals do not pile up
// between calls. False once the connection is gone.
bool bus_pump(sd_bus *bus);

// Handles messages until `done()` or the timeout; false when the timeout passed or the bus failed.
template <typename Done>
bool bus_wait(sd_bus *bus, std::chrono::milliseconds timeout, Done done)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return false;
        if (r > 0)
            continue;
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        if (sd_bus_wait(bus, static_cast<uint64_t>(us)) < 0)
            return false;
    }
    return true;
}
