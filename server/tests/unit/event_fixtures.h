// Frames, evbuffers and parameter blocks as the codec tests build and compare them.
#pragma once

#include "hex_bytes.h"
#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"

#include <event2/buffer.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using unique_evbuffer = std::unique_ptr<evbuffer, decltype(&evbuffer_free)>;

// The four bytes of value, most significant first; each shift is cast to char, which keeps only
// its low byte. For example, 0x0000000C gives 00 00 00 0C.
inline std::string be32(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A whole frame: both length words, then the header and parameter sections given in hex.
inline std::string frame(const char *header_hex, const char *params_hex)
{
    const std::string header = hex_bytes(header_hex);
    const std::string params = hex_bytes(params_hex);
    const auto h = static_cast<uint32_t>(header.size());
    // The first word counts everything after itself: the 4 bytes of the header-length word, then
    // the header, then the parameters. For example, header "01 02" and params "03" give h = 2 and
    // a first word of 4 + 2 + 1 = 7, so the frame is 00000007 00000002 01 02 03, eleven bytes in
    // all.
    return be32(static_cast<uint32_t>(4 + h + params.size())) + be32(h) + header + params;
}

inline unique_evbuffer buffer_of(const std::string &bytes)
{
    // The returned handle frees the buffer with evbuffer_free when it goes out of scope.
    // evbuffer_add copies the bytes, so the string may go away after the call.
    unique_evbuffer buffer(evbuffer_new(), evbuffer_free);
    evbuffer_add(buffer.get(), bytes.data(), bytes.size());
    return buffer;
}

inline std::string contents(evbuffer *buffer)
{
    std::string bytes(evbuffer_get_length(buffer), '\0');
    // evbuffer_copyout copies without draining, so the buffer still holds the same bytes
    // afterwards. The string is sized to the whole length first.
    evbuffer_copyout(buffer, bytes.data(), bytes.size());
    return bytes;
}

// The block as text, so one table column can hold every layout: "<layout>/<size> <fields>".
inline std::string block_text(const zu_event &event)
{
    // An event without a parameter block reads as "none", so a table row can expect that as well.
    if (event.params == nullptr) {
        return "none";
    }
    // snprintf cuts any text past 127 characters. The text layout below builds a std::string
    // instead and has no such limit.
    char text[128];
    const void *p = event.params;
    const auto size = static_cast<unsigned>(event.params_size);
    switch (event.type) {
    case KEYBOARD: {
        const auto *k = static_cast<const zu_keyboard_request *>(p);
        snprintf(text, sizeof text, "keyboard/%u %d %d %u", size, k->key, k->op, k->modifiers);
        break;
    }
    case INPUT_TEXT:
    case INPUT_GET:
        return "text/" + std::to_string(size) + " \"" + static_cast<const zu_text_params *>(p)->text + "\"";
    case DISCOVER:
        snprintf(text, sizeof text, "discover/%u 0x%X", size, static_cast<const zu_discover_request *>(p)->magic);
        break;
    case AUTHORIZE: {
        const auto *a = static_cast<const zu_authorize_request *>(p);
        snprintf(text, sizeof text, "authorize/%u %u %u", size, a->client_type, a->version);
        break;
    }
    case SESSION_OPTION:
        snprintf(text, sizeof text, "option/%u %g", size, static_cast<const zu_session_option *>(p)->pointer_scale);
        break;
    // Every type not named above is read as a zu_common_request, so it prints its first fields as
    // lparam and rparam.
    default: {
        const auto *c = static_cast<const zu_common_request *>(p);
        snprintf(text, sizeof text, "common/%u %d %d", size, c->lparam, c->rparam);
    }
    }
    return text;
}
