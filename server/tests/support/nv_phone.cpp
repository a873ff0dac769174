// Test support: a phone that controls an X server of the test's own.
#include "nv_phone.h"

#include "protocol/zu_msgpack.h"

namespace nv_test {

namespace {

// Event types passed to session.send. fetch_text also matches replies by k_input_get.
constexpr uint32_t k_mouse_click = 2, k_keyboard = 4, k_input_text = 5, k_input_get = 6;

}  // namespace

std::string text_params(const std::string &text)
{
    zu_msgpack_writer w;
    // One MessagePack string whose length is the text's byte size.
    zu_msgpack_write_str(&w, text.data(), static_cast<uint32_t>(text.size()));
    return std::string(w.data, w.size);
}

std::string int_params(std::initializer_list<int32_t> values)
{
    zu_msgpack_writer w;
    // An array whose element count is the number of values, written in the order given.
    zu_msgpack_start_array(&w, static_cast<uint32_t>(values.size()));
    for (int32_t v : values)
        zu_msgpack_write_int(&w, v);
    return std::string(w.data, w.size);
}

phone_on_display::phone_on_display(const private_display &display, const std::string &app_dir,
                                   const std::string &config)
    : server(config, {{"DISPLAY", display.name()}, {"NV_APP_DIR", app_dir}})
{
}

void phone_on_display::type(const std::string &text)
{
    // Every event takes the next index from the counter that authorize and fetch_text also
    // advance.
    session.send(k_input_text, index++, text_params(text), session.uid());
}

void phone_on_display::key(int32_t key, uint32_t modifiers, int32_t op)
{
    // The block's order is key, op, modifiers, which is not the parameter order.
    session.send(k_keyboard, index++, int_params({key, op, static_cast<int32_t>(modifiers)}), session.uid());
}

void phone_on_display::button(int32_t button, int32_t direction)
{
    session.send(k_mouse_click, index++, int_params({button, direction}), session.uid());
}

std::optional<std::string> phone_on_display::fetch_text(std::chrono::milliseconds timeout)
{
    // The index is kept so the matching reply can be picked out below.
    uint32_t asked = index++;
    session.send(k_input_get, asked, "", session.uid());
    // Frames of other types or indexes are skipped. Each receive may wait the full timeout, so
    // several skips can wait longer than `timeout` in total.
    for (;;) {
        auto reply = session.receive(timeout);
        if (!reply)
            return std::nullopt;
        if (reply->type != k_input_get || reply->index != asked)
            continue;
        zu_msgpack_reader r(reply->params.data(), reply->params.size());
        uint32_t size = zu_msgpack_expect_str(&r);
        const char *bytes = zu_msgpack_read_bytes_inplace(&r, size);
        // A string whose bytes cannot be read gives an empty text, not nullopt.
        return bytes != nullptr ? std::string(bytes, size) : std::string();
    }
}

}  // namespace nv_test
