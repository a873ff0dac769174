// libFuzzer target: arbitrary bytes as the body of POST /config, handled as the HTTP interface handles
// it, against a store of the shipped entries and a file of the target's own. The reply must be one
// MessagePack map with a result; a success must leave a file that reads back as the store, and a
// refusal must leave the store as it was.
#include "config_fuzz_support.h"
#include "protocol/zu_msgpack.h"
#include "app/zu_server.h"
#include "http/zu_server_http.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const zu_config_entry k_shipped[] = {
    {"logger", "level", "INFO"},
    {"logger", "use_console", "1"},
    {"session", "listener", "0.0.0.0:45102"},
    {"command", "listener", "0.0.0.0:45103"},
    {"http", "listener", "127.0.0.1:45104"},
    {"input", "clipboard_paste_key", "ctrl_v"},
};

void fill(zu_config *cfg)
{
    zu_config_free(cfg);
    for (const zu_config_entry &e : k_shipped)
        if (zu_config_set(cfg, e.section, e.key, e.value) != 0)
            abort();
}

std::string read_text(zu_msgpack_reader *r)
{
    uint32_t length = zu_msgpack_expect_str(r);
    const char *bytes = zu_msgpack_read_bytes_inplace(r, length);
    return bytes != nullptr ? std::string(bytes, length) : std::string();
}

// The reply's "result"; aborts unless the reply is exactly one map of texts holding "success" or
// "error" there.
std::string reply_result(const zu_msgpack_writer &reply)
{
    zu_msgpack_reader r(reply.data, reply.size);
    std::string result;
    for (uint32_t pairs = zu_msgpack_expect_map(&r); pairs > 0; --pairs) {
        std::string key = read_text(&r);
        std::string value = read_text(&r);
        if (key == "result")
            result = value;
    }
    if (reply.error || r.error || r.pos != r.end || (result != "success" && result != "error")) {
        fprintf(stderr, "the reply (%zu bytes) is no map with a result\n", reply.size);
        abort();
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const config_fuzz::fixture fixture;
    static const bool ready = (svr_context.config_path = fixture.saved(), true);
    (void)ready;
    config_fuzz::store before;
    fill(&before.entries);
    fill(&config);

    zu_msgpack_writer reply;
    handle_post_config(reinterpret_cast<const char *>(data), size, &reply);
    if (reply_result(reply) == "success")
        config_fuzz::expect_reads_back(fixture.saved(), config);
    else
        config_fuzz::expect_same(config, before.entries, "store after a refusal");
    return 0;
}
