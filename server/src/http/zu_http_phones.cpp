// GET and POST /phones: the phones waiting for the user's answer and the trusted ones, and the
// user's answers (allow, allow once, deny, forget) and the pause switch.
#include <string>
#include <vector>

#include "input/facade.h"
#include "input/input_queue.h"
#include "admission/zu_admission.h"
#include "session/zu_client_manager.h"
#include "core/zu_logger.h"
#include "protocol/zu_msgpack.h"
#include "app/zu_server.h"
#include "http/zu_server_http.h"

namespace {

// In the order they began to wait, so that the one who asked first is answered first.
void write_pending(zu_msgpack_writer *w)
{
    std::vector<const zu_client *> pending = zu_admission_pending();
    zu_msgpack_start_array(w, static_cast<uint32_t>(pending.size()));
    for (const zu_client *c : pending) {
        zu_msgpack_start_map(w, 6);
        zu_http_write_pair(w, "identity", c->identity);
        zu_http_write_pair(w, "address", c->address);
        zu_msgpack_write_cstr(w, "uid");
        zu_msgpack_write_uint(w, c->uid);
        zu_msgpack_write_cstr(w, "since");
        zu_msgpack_write_uint(w, static_cast<uint64_t>(c->pending_since));
        zu_msgpack_write_cstr(w, "client_type");
        zu_msgpack_write_uint(w, c->client_type);
        zu_http_write_pair(w, "reason", c->reason);
    }
}

void write_trusted(zu_msgpack_writer *w)
{
    const auto &phones = zu_admission_trusted().phones;
    zu_msgpack_start_array(w, static_cast<uint32_t>(phones.size()));
    for (const zu_trusted_phone &p : phones) {
        zu_msgpack_start_map(w, 3);
        zu_http_write_pair(w, "identity", p.identity.c_str());
        zu_http_write_pair(w, "address", p.address.c_str());
        zu_msgpack_write_cstr(w, "allowed_at");
        zu_msgpack_write_uint(w, static_cast<uint64_t>(p.allowed_at));
    }
}

// {action, identity} in any order; other keys are skipped. False for anything but such a map.
bool read_answer(const char *body, size_t length, std::string &action, std::string &identity)
{
    zu_msgpack_reader r(body, length);
    zu_msgpack_tag tag = zu_msgpack_read_tag(&r);
    if (r.error || tag.type != zu_msgpack_type::map)
        return false;
    for (uint32_t i = 0; i < tag.count && !r.error; ++i) {
        char key[32], value[64];
        zu_msgpack_expect_utf8_cstr(&r, key, sizeof key);
        zu_msgpack_expect_utf8_cstr(&r, value, sizeof value);
        if (std::string(key) == "action")
            action = value;
        else if (std::string(key) == "identity")
            identity = value;
    }
    return !r.error && !action.empty();
}

}  // namespace

void handle_get_phones(const char *, size_t, zu_msgpack_writer *writer)
{
    zu_msgpack_start_map(writer, 2);
    zu_msgpack_write_cstr(writer, "pending");
    write_pending(writer);
    zu_msgpack_write_cstr(writer, "trusted");
    write_trusted(writer);
}

void handle_post_phones(const char *body, size_t length, zu_msgpack_writer *writer)
{
    std::string action, identity;
    if (!read_answer(body, length, action, identity)) {
        zu_http_write_result(writer, "Failed to parse request data.");
        return;
    }
    if (action == "ask-again") {
        // The refusal is the input thread's to forget, like every state of the bridge; an operation of
        // the server's own, never dropped as a phone's input is while the refusal holds.
        input_queue_post(input_consent_ask_again);
        ZU_LOG(ZU_LOG_INFO, "The desktop is asked again for remote input at the next input");
        zu_http_write_result(writer, nullptr);
        return;
    }
    std::string error = zu_admission_answer(action, identity);
    zu_http_write_result(writer, error.empty() ? nullptr : error.c_str());
}
