// sd-bus connection set-up and error text for the Wayland backends.
#include "dbus_call.h"

#include <cstring>

bus_ptr bus_open_session(std::string &reason)
{
    sd_bus *bus = nullptr;
    // sd-bus reports failure as a negative errno, hence the negation for strerror.
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        reason = std::string("cannot reach the session bus: ") + std::strerror(-r);
        return nullptr;
    }
    return bus_ptr(bus);
}

std::string bus_error_text(const sd_bus_error &error, int result)
{
    // The bus error's name, with ": message" when there is one, is preferred over the bare errno
    // text of `result`.
    if (sd_bus_error_is_set(&error))
        return std::string(error.name) + (error.message != nullptr ? std::string(": ") + error.message : "");
    return std::strerror(-result);
}

bool bus_pump(sd_bus *bus)
{
    int r = 0;
    // Each call returns more than 0 while it handled something; the loop stops at 0 (nothing
    // pending) or an error, and the flush then sends what is queued.
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    return r >= 0 && sd_bus_flush(bus) >= 0;
}
