// Server lifecycle: start-up of the components on one event loop, the loop, teardown, and the
// lifecycle state, component readiness and counters kept in the context.
#include "app/zu_server.h"

#include <event2/event.h>
#include <event2/listener.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "input/facade.h"
#include "input/input_queue.h"
#include "input/keyboard/clipboard.h"
#include "config/zu_config.h"
#include "config/zu_config_check.h"
#include "core/zu_logger.h"
#include "core/zu_loop_post.h"
#include "core/zu_loop_thread.h"
#include "protocol/zu_msgpack.h"
#include "net/zu_server_command.h"
#include "net/zu_server_discover.h"
#include "dispatch/zu_server_handler.h"
#include "http/zu_server_http.h"
#include "net/zu_server_session.h"
#include "core/zu_utils.h"

zu_svr_context svr_context;

namespace {

constexpr const char *k_state_names[] = {"INIT", "RUNNING", "STOPPING", "STOPPED"};

uint8_t *component_byte(zu_server_components *components, const char *name)
{
    if (strcmp(name, "session") == 0)
        return &components->session;
    if (strcmp(name, "command") == 0)
        return &components->command;
    if (strcmp(name, "http") == 0)
        return &components->http;
    if (strcmp(name, "discovery") == 0)
        return &components->discovery;
    return nullptr;
}

// The HTTP text is parsed again here; a failure is logged and start-up goes on.
void reparse_http_listener()
{
    const char *text = zu_config_get(&config, "http", "listener");
    if (text == nullptr)
        return;
    svr_context.http_listener = text;
    if (!zu_parse_listener(text, true, &svr_context.http_addr))
        ZU_LOG(ZU_LOG_ERROR, "Failed to parse HTTP listen address: %s", text);
}

// The command listener, the discovery responder and the HTTP interface, each marked ready once it
// runs. False when one the server cannot do without failed to start.
bool start_endpoints()
{
    reparse_http_listener();
    if (run_command_server() != 0)
        return false;
    zu_server_set_component_ready(&svr_context.components, "command", 1);
    if (run_discovery_server() == 0)
        zu_server_set_component_ready(&svr_context.components, "discovery", 1);
    if (run_http_server() < 0) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to start HTTP server");
        return false;
    }
    zu_server_set_component_ready(&svr_context.components, "http", 1);
    return true;
}

// SIGINT from a terminal and SIGTERM from the desktop application both stop the server in order,
// so that held keys are released and borrowed keys given back.
bool add_signal_event(zu_ev_event_ptr &slot, int signal)
{
    slot.reset(event_new(svr_context.base.get(), signal, EV_SIGNAL | EV_PERSIST, signal_cb, nullptr));
    return slot && event_add(slot.get(), nullptr) == 0;
}

// Gives back the keys a server that ended abruptly left borrowed and releases the keys and buttons
// it left down, then starts recording both.
void record_borrowed_keys()
{
    std::string dir = zu_app_dir();
    if (dir.empty() || zu_ensure_dir(dir.c_str()) != 0) {
        ZU_LOG(ZU_LOG_WARN, "No app folder: borrowed and held keys are not recorded");
        return;
    }
    std::string path = dir + "/borrowed-keys";
    if (input_record_borrowed_keys(path.c_str()) != 0)
        ZU_LOG(ZU_LOG_WARN, "Could not give back the keys recorded in %s", path.c_str());
    path = dir + "/held-input";
    int32_t released = input_record_held_input(path.c_str());
    if (released < 0)
        ZU_LOG(ZU_LOG_WARN, "Could not release the keys and buttons recorded in %s", path.c_str());
    else if (released > 0)
        ZU_LOG(ZU_LOG_WARN, "Released %d keys and buttons that a server which ended abruptly left down", released);
}

// The backend's display or compositor left or came back (called on a thread of the bridge's). Input
// is dropped meanwhile; once it is back the input thread makes its connection now, so that the first
// input after the return does not wait for it.
void input_backend_changed(int32_t active, void *)
{
    if (!active) {
        ZU_LOG(ZU_LOG_ERROR, "Input stopped: the display or compositor of the %s input backend is gone (it stopped "
               "or restarted); phones stay connected and their input is dropped until it is back",
               input_backend_name());
        return;
    }
    input_queue_post([] {
        bool made = input_prepare() == 1;
        ZU_LOG(ZU_LOG_INFO, "Input is possible again: the display or compositor of the %s input backend is back%s",
               input_backend_name(), made ? " and a new input session was made" : "");
    });
}

// The platform backend, chosen before the input thread's first input ([input] backend was checked
// at start-up). The display scale is read here first; later reads run on the input thread.
void select_input_backend()
{
    const char *name = zu_config_value(&config, "input", "backend");
    std::string dir = zu_app_dir();
    if (input_select_backend(name, dir.c_str()) != 0)
        ZU_LOG(ZU_LOG_WARN, "Input backend '%s' is not offered on this platform", name);
    input_backend_watch(input_backend_changed);
    zu_primary_scale_refresh();
    ZU_LOG(ZU_LOG_INFO, "Input backend: %s (display scale %.2f)", input_backend_name(), zu_primary_scale());
    if (!host_has_display()) {
        ZU_LOG(ZU_LOG_ERROR, "No display to send input to: the server was started outside a desktop session "
               "(neither DISPLAY nor WAYLAND_DISPLAY is set); phones can connect, but their input is dropped");
        input_queue_drop_input();
    }
}

// The input thread, and the loop's way of taking its answers back.
bool start_input()
{
    select_input_backend();
    record_borrowed_keys();
    if (zu_loop_post_start(svr_context.base.get()) != 0 || input_queue_start() != 0) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to start the input thread");
        return false;
    }
    return true;
}

}  // namespace

int start_server()
{
    svr_context.components = {};
    svr_context.stats = {};
    svr_context.macs = nullptr;
    zu_server_set_state(ZU_SERVER_INIT);
    // A phone that resets its connection while answers wait must cost only that session: a write
    // to it then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    clipboard_helper_init();
    event_enable_debug_mode();
    event_set_fatal_callback(fatal_cb);
    svr_context.base.reset(event_base_new());
    if (!svr_context.base)
        return -1;
    zu_loop_thread_begin();
    zu_client_manager_init(&svr_context.clients);
    if (!add_signal_event(svr_context.sigint_event, SIGINT))
        ZU_LOG(ZU_LOG_WARN, "Failed to register the SIGINT handler");
    if (!add_signal_event(svr_context.sigterm_event, SIGTERM))
        ZU_LOG(ZU_LOG_WARN, "Failed to register the SIGTERM handler");
    if (!start_input()) {
        stop();
        return -1;
    }
    svr_context.macs = zu_get_macs_csv();
    if (svr_context.macs == nullptr)
        ZU_LOG(ZU_LOG_WARN, "No MAC addresses found or failed to get MACs");
    ZU_LOG(ZU_LOG_TRACE, "MACs %s", svr_context.macs != nullptr ? svr_context.macs : "(null)");
    if (run_session_server() < 0) {
        stop();
        return -1;
    }
    zu_server_set_component_ready(&svr_context.components, "session", 1);
    if (!start_endpoints()) {
        stop();
        return -1;
    }

    event_base_dispatch(svr_context.base.get());

    zu_server_set_state(ZU_SERVER_STOPPING);
    stop();
    zu_server_set_state(ZU_SERVER_STOPPED);
    return 0;
}

void signal_cb(evutil_socket_t, short, void *)
{
    ZU_LOG(ZU_LOG_DEBUG, "Stopping...");
    event_base_loopexit(svr_context.base.get(), nullptr);
}

void stop()
{
    stop_session_server();
    stop_command_server();
    stop_http_server();
    stop_discovery_server();
    zu_client_manager_cleanup(&svr_context.clients);
    input_queue_stop();
    zu_power_stop();
    zu_loop_post_stop();
    svr_context.sigint_event.reset();
    svr_context.sigterm_event.reset();
    svr_context.base.reset();
    zu_loop_thread_end();
    safe_free(&svr_context.macs);
    ZU_LOG(ZU_LOG_DEBUG, "Stopped");
}

void fatal_cb(int)
{
    puts("Event fatal error");
}

zu_client *get_client_by_id(uint32_t uid)
{
    return zu_client_find_by_uid(&svr_context.clients, uid);
}

zu_client *get_client_by_fd(int32_t fd)
{
    return zu_client_find_by_fd(&svr_context.clients, fd);
}

void remove_client(uint32_t uid)
{
    zu_client_remove(&svr_context.clients, uid);
}

void zu_server_set_state(zu_server_state state)
{
    zu_server_state old = svr_context.state;
    svr_context.state = state;
    ZU_LOG(ZU_LOG_INFO, "Server state changed: %s -> %s", zu_server_state_to_string(old),
           zu_server_state_to_string(state));
}

const char *zu_server_state_to_string(zu_server_state state)
{
    return state <= ZU_SERVER_STOPPED ? k_state_names[state] : "UNKNOWN";
}

zu_server_state zu_server_get_state()
{
    return svr_context.state;
}

void zu_server_set_component_ready(zu_server_components *components, const char *name, uint8_t ready)
{
    uint8_t *byte = component_byte(components, name);
    if (byte != nullptr)
        *byte = ready;
    if (ready != 0 && zu_server_all_components_ready(components) == 1)
        zu_server_set_state(ZU_SERVER_RUNNING);
}

int zu_server_all_components_ready(const zu_server_components *components)
{
    bool others = components->session == 1 && components->command == 1 && components->http == 1;
    return others ? components->discovery : 0;
}

int zu_server_is_component_ready(const zu_server_components *components, const char *name)
{
    const uint8_t *byte = component_byte(const_cast<zu_server_components *>(components), name);
    return byte != nullptr ? *byte : 0;
}

void zu_server_stats_inc_connections()
{
    ++svr_context.stats.total_connections;
    ++svr_context.stats.active_connections;
}

void zu_server_stats_dec_connections()
{
    if (svr_context.stats.active_connections > 0)
        --svr_context.stats.active_connections;
}

void zu_server_stats_inc_commands(int32_t success)
{
    ++svr_context.stats.total_commands;
    if (success == 0)
        ++svr_context.stats.failed_commands;
}

size_t zu_server_stats_pack(const zu_server_stats *stats, char *buf, size_t size)
{
    zu_msgpack_writer w(buf, size);
    zu_msgpack_start_map(&w, 4);
    zu_msgpack_write_cstr(&w, "total_connections");
    zu_msgpack_write_uint(&w, stats->total_connections);
    zu_msgpack_write_cstr(&w, "active_connections");
    zu_msgpack_write_uint(&w, stats->active_connections);
    zu_msgpack_write_cstr(&w, "total_commands");
    zu_msgpack_write_uint(&w, stats->total_commands);
    zu_msgpack_write_cstr(&w, "failed_commands");
    zu_msgpack_write_uint(&w, stats->failed_commands);
    return w.error ? 0 : w.size;
}
