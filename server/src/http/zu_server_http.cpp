// The HTTP control interface on evhttp. It rewrites the configuration, so it is meant for this
// machine only: requests naming a host other than an IP address or localhost are refused (a web
// page's host name resolved to this machine must not reach it), a configuration change must come as
// application/x-msgpack (a type a browser cannot send across sites without a preflight, which is
// never granted), and slow or large requests are cut off by timeouts and size limits.
#include "http/zu_server_http.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "input/facade.h"
#include "admission/zu_admission.h"
#include "session/zu_client_manager.h"
#include "config/zu_config.h"
#include "config/zu_config_check.h"
#include "config/zu_config_schema.h"
#include "http/zu_http_guard.h"
#include "core/zu_logger.h"
#include "core/zu_loop_thread.h"
#include "protocol/zu_msgpack.h"
#include "app/zu_server.h"
#include "net/zu_server_discover.h"
#include "core/zu_utils.h"

zu_evhttp_ptr g_http_server;

namespace {

constexpr int k_timeout_seconds = 10;
constexpr ev_ssize_t k_max_headers_size = 8 * 1024;
constexpr ev_ssize_t k_max_body_size = 64 * 1024;  // a whole configuration is a few KiB
constexpr const char *k_msgpack_type = "application/x-msgpack";

bool is_loopback(const sockaddr_storage &addr)
{
    if (addr.ss_family == AF_INET)
        return ntohl(reinterpret_cast<const sockaddr_in *>(&addr)->sin_addr.s_addr) >> 24 == 127;
    return addr.ss_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6 *>(&addr)->sin6_addr);
}

// True for a Host header naming an IP address literal or localhost, with or without a port. A
// request without one (HTTP/1.0) names no other host and passes.
bool host_allowed(const char *header)
{
    if (header == nullptr)
        return true;
    std::string host = header;
    in6_addr ip6;
    if (host.starts_with('[')) {
        size_t close = host.find(']');
        return close != std::string::npos && inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), &ip6) == 1;
    }
    host = host.substr(0, host.find(':'));
    in_addr ip4;
    return strcasecmp(host.c_str(), "localhost") == 0 || inet_pton(AF_INET, host.c_str(), &ip4) == 1;
}

// The media type without its parameters, compared without regard to case.
bool is_msgpack(const char *content_type)
{
    if (content_type == nullptr)
        return false;
    size_t length = strcspn(content_type, "; \t");
    return length == strlen(k_msgpack_type) && strncasecmp(content_type, k_msgpack_type, length) == 0;
}

// Answers 403 to a request for another host name. True when the request may go on.
bool admit(evhttp_request *req)
{
    zu_http_guard_request_done(req);
    const char *host = evhttp_find_header(evhttp_request_get_input_headers(req), "Host");
    if (host_allowed(host))
        return true;
    ZU_LOG(ZU_LOG_WARN, "Refused HTTP request for %s: host '%s' is neither an IP address nor localhost",
           evhttp_request_get_uri(req), host);
    evhttp_send_error(req, 403, "Forbidden");
    return false;
}

// A path that takes one method: the other allowed one is answered 405 with `refusal`.
void serve_one_method(evhttp_request *req, evhttp_cmd_type method, const char *refusal, zu_http_body_handler handler)
{
    if (!admit(req))
        return;
    if (evhttp_request_get_command(req) != method)
        evhttp_send_error(req, 405, refusal);
    else
        process_request(req, handler);
}

// "schema=1" in the query: the plain reply stays exactly what every caller reads and sends back.
bool asks_for_schema(evhttp_request *req)
{
    const char *query = evhttp_uri_get_query(evhttp_request_get_evhttp_uri(req));
    evkeyvalq fields;
    if (query == nullptr || evhttp_parse_query_str(query, &fields) != 0)
        return false;
    const char *schema = evhttp_find_header(&fields, "schema");
    bool asked = schema != nullptr && strcmp(schema, "1") == 0;
    evhttp_clear_headers(&fields);
    return asked;
}

// A path read with GET and changed with POST, whose body must be MessagePack.
void serve_get_and_post(evhttp_request *req, zu_http_body_handler get, zu_http_body_handler post)
{
    if (!admit(req))
        return;
    if (evhttp_request_get_command(req) == EVHTTP_REQ_GET) {
        process_request(req, get);
        return;
    }
    const char *type = evhttp_find_header(evhttp_request_get_input_headers(req), "Content-Type");
    if (!is_msgpack(type)) {
        ZU_LOG(ZU_LOG_WARN, "Refused POST %s with Content-Type '%s'", evhttp_request_get_uri(req),
               type != nullptr ? type : "");
        evhttp_send_error(req, 415, "Unsupported Media Type");
        return;
    }
    process_request(req, post);
}

// No white space at either end (the reader trims it) and none of `forbidden`.
bool holdable(const char *text, const char *forbidden)
{
    size_t length = strlen(text);
    if (length > 0 && (isspace(static_cast<unsigned char>(text[0])) || isspace(static_cast<unsigned char>(text[length - 1]))))
        return false;
    return strpbrk(text, forbidden) == nullptr;
}

// True when the file, once read back, yields this very entry: a line break would split it, `]` ends
// a section name, `=` ends a key, a key starting with `[`, `#` or `;` reads as a header or comment,
// `;` and `#` start a comment in a value, and a value in double quotes loses them.
bool fits_file(const zu_config_entry &entry)
{
    bool lost_key = entry.key[0] != '\0' && strchr("[#;", entry.key[0]) != nullptr;
    bool quoted = entry.value[0] == '"' && strchr(entry.value + 1, '"') != nullptr;
    return holdable(entry.section, "\r\n]") && holdable(entry.key, "\r\n=") && !lost_key &&
           holdable(entry.value, "\r\n;#") && !quoted;
}

// One {section, key, value} map; only the values count, whatever the keys say.
bool read_entry(zu_msgpack_reader *r, zu_config_entry *entry)
{
    char scratch[64];
    zu_msgpack_expect_map(r);
    zu_msgpack_expect_utf8_cstr(r, scratch, sizeof scratch);
    zu_msgpack_expect_utf8_cstr(r, entry->section, sizeof entry->section);
    zu_msgpack_expect_utf8_cstr(r, scratch, sizeof scratch);
    zu_msgpack_expect_utf8_cstr(r, entry->key, sizeof entry->key);
    zu_msgpack_expect_utf8_cstr(r, scratch, sizeof scratch);
    zu_msgpack_expect_utf8_cstr(r, entry->value, sizeof entry->value);
    return !r->error && fits_file(*entry);
}

// Why the entries may not be set: a value the server could not start with, or more entries than
// the store holds. "" when they may.
std::string first_refusal(const std::vector<zu_config_entry> &entries)
{
    size_t added = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const zu_config_entry &e = entries[i];
        std::string refusal = zu_config_refusal(e.section, e.key, e.value);
        if (!refusal.empty())
            return refusal;
        bool earlier = std::any_of(entries.begin(), entries.begin() + static_cast<ptrdiff_t>(i), [&](const auto &o) {
            return strcmp(o.section, e.section) == 0 && strcmp(o.key, e.key) == 0;
        });
        if (!earlier && zu_config_get(&config, e.section, e.key) == nullptr)
            ++added;
    }
    if (config.count + added > ZU_CONFIG_MAX_ENTRIES)
        return "Too many configuration entries (at most " + std::to_string(ZU_CONFIG_MAX_ENTRIES) + ").";
    return "";
}

void write_listeners(zu_msgpack_writer *w)
{
    zu_msgpack_start_map(w, 3);
    zu_http_write_pair(w, "session", svr_context.session_listener.c_str());
    zu_http_write_pair(w, "command", svr_context.command_listener.c_str());
    zu_http_write_pair(w, "http", svr_context.http_listener.c_str());
}

// Live clients, the longest connected first.
void write_clients(zu_msgpack_writer *w)
{
    std::vector<const zu_client *> live;
    zu_client_for_each_live(&svr_context.clients, [&](zu_client *client) { live.push_back(client); });
    std::sort(live.begin(), live.end(), [](const zu_client *a, const zu_client *b) {
        return a->connected_at != b->connected_at ? a->connected_at < b->connected_at : a->uid < b->uid;
    });
    zu_msgpack_start_array(w, static_cast<uint32_t>(live.size()));
    for (const zu_client *client : live) {
        char address[16] = "unknown";
        zu_get_peer_addr(client->fd, address, sizeof address);
        zu_msgpack_start_map(w, 5);
        zu_msgpack_write_cstr(w, "uid");
        zu_msgpack_write_uint(w, client->uid);
        zu_http_write_pair(w, "address", address);
        zu_msgpack_write_cstr(w, "connected_at");
        zu_msgpack_write_uint(w, static_cast<uint64_t>(client->connected_at));
        zu_http_write_pair(w, "identity", client->identity);
        zu_http_write_pair(w, "admission", zu_admission_name(client->admission));
    }
}

}  // namespace

int run_http_server()
{
    g_http_server.reset(evhttp_new(svr_context.base.get()));
    if (!g_http_server) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to create HTTP server");
        return -1;
    }
    if (zu_http_guard_bind(g_http_server.get(), svr_context.base.get(), svr_context.http_addr) != 0) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to bind HTTP server to %s", svr_context.http_listener.c_str());
        g_http_server.reset();
        return -1;
    }
    evhttp_set_timeout(g_http_server.get(), k_timeout_seconds);
    evhttp_set_max_headers_size(g_http_server.get(), k_max_headers_size);
    evhttp_set_max_body_size(g_http_server.get(), k_max_body_size);
    evhttp_set_allowed_methods(g_http_server.get(), EVHTTP_REQ_GET | EVHTTP_REQ_POST);
    evhttp_set_cb(g_http_server.get(), "/command", handle_command_request, nullptr);
    evhttp_set_cb(g_http_server.get(), "/status", handle_status_request, nullptr);
    evhttp_set_cb(g_http_server.get(), "/config", handle_config_request, nullptr);
    evhttp_set_cb(g_http_server.get(), "/phones", handle_phones_request, nullptr);
    ZU_LOG(ZU_LOG_INFO, "HTTP server listening on %s", svr_context.http_listener.c_str());
    if (!is_loopback(svr_context.http_addr))
        ZU_LOG(ZU_LOG_WARN, "HTTP server on %s is not on a loopback address: other hosts can read and change "
               "the configuration", svr_context.http_listener.c_str());
    return 0;
}

void stop_http_server()
{
    if (!g_http_server)
        return;
    g_http_server.reset();
    zu_http_guard_stop();
    ZU_LOG(ZU_LOG_INFO, "HTTP server stopped.");
}

void handle_command_request(evhttp_request *req, void *)
{
    serve_one_method(req, EVHTTP_REQ_POST, "Only POST method is allowed", handle_command);
}

void handle_status_request(evhttp_request *req, void *)
{
    serve_one_method(req, EVHTTP_REQ_GET, "Only GET method is allowed", handle_status);
}

void handle_config_request(evhttp_request *req, void *)
{
    serve_get_and_post(req, asks_for_schema(req) ? handle_get_config_described : handle_get_config, handle_post_config);
}

void handle_phones_request(evhttp_request *req, void *)
{
    serve_get_and_post(req, handle_get_phones, handle_post_phones);
}

void process_request(evhttp_request *req, zu_http_body_handler handler)
{
    ZU_ASSERT_LOOP_THREAD();
    evbuffer *input = evhttp_request_get_input_buffer(req);
    size_t length = evhttp_request_get_command(req) == EVHTTP_REQ_POST ? evbuffer_get_length(input) : 0;
    const char *body = nullptr;
    if (length > 0 && (body = reinterpret_cast<const char *>(evbuffer_pullup(input, -1))) == nullptr) {
        evhttp_send_error(req, 500, "Failed to allocate memory for request body");
        return;
    }
    zu_msgpack_writer writer;
    handler(body, length, &writer);
    if (writer.error) {
        evhttp_send_error(req, 500, "Failed to encode response");
        return;
    }
    if (evbuffer_add(evhttp_request_get_output_buffer(req), writer.data, writer.size) != 0) {
        evhttp_send_error(req, 500, "Failed to create response buffer");
        return;
    }
    evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", k_msgpack_type);
    evhttp_send_reply(req, 200, "OK", nullptr);
}

void zu_http_write_pair(zu_msgpack_writer *w, const char *key, const char *value)
{
    zu_msgpack_write_cstr(w, key);
    zu_msgpack_write_cstr(w, value);
}

void zu_http_write_result(zu_msgpack_writer *w, const char *error)
{
    zu_msgpack_start_map(w, error == nullptr ? 1 : 2);
    zu_http_write_pair(w, "result", error == nullptr ? "success" : "error");
    if (error != nullptr)
        zu_http_write_pair(w, "message", error);
}

void handle_command(const char *, size_t, zu_msgpack_writer *writer)
{
    zu_http_write_result(writer, nullptr);
}

void handle_status(const char *, size_t, zu_msgpack_writer *writer)
{
    const char *log_path = zu_config_get(&config, "logger", "file");
    zu_msgpack_start_map(writer, 11);
    zu_http_write_pair(writer, "server_status", zu_server_state_to_string(zu_server_get_state()));
    zu_msgpack_write_cstr(writer, "discovery");
    zu_msgpack_write_bool(writer, zu_discovery_bound());
    zu_http_write_pair(writer, "admission_mode", zu_admission_mode());
    zu_msgpack_write_cstr(writer, "input_paused");
    zu_msgpack_write_bool(writer, zu_admission_paused());
    zu_http_write_pair(writer, "input_backend", input_backend_name());
    zu_msgpack_write_cstr(writer, "input_active");
    zu_msgpack_write_bool(writer, host_has_display() && input_backend_active());
    zu_msgpack_write_cstr(writer, "listeners");
    write_listeners(writer);
    zu_msgpack_write_cstr(writer, "connected_clients");
    write_clients(writer);
    zu_http_write_pair(writer, "log_path", log_path != nullptr ? log_path : "");
    // The desktop application signals only a server that says it is the process reading its folder's file.
    zu_msgpack_write_cstr(writer, "pid");
    zu_msgpack_write_int(writer, getpid());
    zu_http_write_pair(writer, "config_path", svr_context.config_path.c_str());
}

void handle_get_config(const char *, size_t, zu_msgpack_writer *writer)
{
    zu_config_write_listing(&config, false, writer);
}

void handle_get_config_described(const char *, size_t, zu_msgpack_writer *writer)
{
    zu_config_write_listing(&config, true, writer);
}

void handle_post_config(const char *body, size_t length, zu_msgpack_writer *writer)
{
    zu_msgpack_reader r(body, length);
    zu_msgpack_tag tag = zu_msgpack_read_tag(&r);
    if (r.error || tag.type != zu_msgpack_type::array) {
        zu_http_write_result(writer, "Invalid request format: expected an array.");
        return;
    }
    // Every element is read and checked before any is set, so a refused request changes nothing.
    std::vector<zu_config_entry> entries;
    for (uint32_t i = 0; i < tag.count; ++i) {
        zu_config_entry entry;
        if (!read_entry(&r, &entry)) {
            zu_http_write_result(writer, "Failed to parse request data.");
            return;
        }
        entries.push_back(entry);
    }
    std::string refusal = first_refusal(entries);
    if (!refusal.empty()) {
        ZU_LOG(ZU_LOG_WARN, "Refused POST /config: %s", refusal.c_str());
        zu_http_write_result(writer, refusal.c_str());
        return;
    }
    for (const zu_config_entry &e : entries)
        if (zu_config_set(&config, e.section, e.key, e.value) != 0)
            ZU_LOG(ZU_LOG_WARN, "Failed to set config: %s.%s = %s", e.section, e.key, e.value);
    if (zu_config_save(&config, svr_context.config_path.c_str()) != 0)
        zu_http_write_result(writer, "Failed to save configuration file.");
    else
        zu_http_write_result(writer, nullptr);
}
