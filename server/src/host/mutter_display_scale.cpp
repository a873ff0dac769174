// org.gnome.Mutter.DisplayConfig.GetCurrentState: the logical monitors' scales, read over sd-bus.
#include "host/mutter_display_scale.h"

#include <systemd/sd-bus.h>

#include <memory>

namespace {

// Flushes, closes and unreferences the bus, so the connection is released on every return path of
// mutter_display_scale.
struct bus_closer {
    void operator()(sd_bus *bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
struct message_unref {
    void operator()(sd_bus_message *m) const noexcept { sd_bus_message_unref(m); }
};

// The logical monitors are (x, y, scale, transform, primary, monitors, properties): the primary
// one's scale, else the first one's.
double primary_scale(sd_bus_message *m)
{
    double chosen = 0.0;
    if (sd_bus_message_enter_container(m, 'a', "(iiduba(ssss)a{sv})") < 0)
        return 0.0;
    while (sd_bus_message_enter_container(m, 'r', "iiduba(ssss)a{sv}") > 0) {
        int32_t x = 0, y = 0;
        double scale = 0.0;
        uint32_t transform = 0;
        int primary = 0;
        // Any read failure returns 0, even when a scale was already chosen, so the caller treats
        // it as if the compositor said nothing.
        if (sd_bus_message_read(m, "iidub", &x, &y, &scale, &transform, &primary) < 0 ||
            sd_bus_message_skip(m, "a(ssss)a{sv}") < 0 || sd_bus_message_exit_container(m) < 0)
            return 0.0;
        // The first monitor's scale holds until a primary one replaces it: for 1.0, then 2.0
        // (primary), 1.0 is taken, then 2.0.
        if (primary != 0 || chosen == 0.0)
            chosen = scale;
    }
    return chosen;
}

} // namespace

float mutter_display_scale()
{
    sd_bus *raw = nullptr;
    if (sd_bus_open_user(&raw) < 0)
        return 0.0f;
    std::unique_ptr<sd_bus, bus_closer> bus(raw);
    sd_bus_message *reply = nullptr;
    int r = sd_bus_call_method(raw, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                               "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, &reply, "");
    // The reply is adopted only when the call succeeded, so it is unreferenced on every later
    // return.
    std::unique_ptr<sd_bus_message, message_unref> owned(r < 0 ? nullptr : reply);
    uint32_t serial = 0;
    // The serial and the physical monitors are read past, leaving the reader at the logical
    // monitors' array that primary_scale enters.
    if (!owned || sd_bus_message_read(reply, "u", &serial) < 0 ||
        sd_bus_message_skip(reply, "a((ssss)a(siiddada{sv})a{sv})") < 0)
        return 0.0f;
    return static_cast<float>(primary_scale(reply));
}
