// The server context, its lifecycle (start, loop, stop) and its state, readiness and counters.
#pragma once

#include <event2/util.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "session/zu_client_manager.h"
#include "core/zu_ev.h"

enum zu_server_state : uint32_t {
    ZU_SERVER_INIT = 0,
    ZU_SERVER_RUNNING = 1,
    ZU_SERVER_STOPPING = 2,
    ZU_SERVER_STOPPED = 3,
};

// Readiness of the four components, 1 when ready.
struct zu_server_components {
    uint8_t session;
    uint8_t command;
    uint8_t http;
    uint8_t discovery;
};

struct zu_server_stats {
    uint32_t total_connections;
    uint32_t active_connections;
    uint32_t total_commands;
    uint32_t failed_commands;
};

struct zu_svr_context {
    std::string config_path;  // absolute path of the configuration file
    zu_event_base_ptr base;   // the one event base of the main thread
    zu_ev_event_ptr sigint_event;
    zu_ev_event_ptr sigterm_event;
    std::string session_listener;  // copies of the configured texts: the store may move its entries
    sockaddr_in session_addr;
    zu_evconnlistener_ptr session_evlistener;
    std::string command_listener;
    sockaddr_in command_addr;
    int32_t command_sock;  // 0: none
    std::string http_listener;
    sockaddr_storage http_addr;
    zu_client_manager clients;
    zu_server_state state;
    zu_server_components components;
    zu_server_stats stats;
    char *macs;  // owned comma-separated MAC list, or none
};

extern zu_svr_context svr_context;

// Starts every component, runs the event loop until SIGINT or SIGTERM and tears down.
// 0 after an orderly stop, -1 when start-up failed.
[[nodiscard]] int start_server();
// Releases whatever start-up created; safe with any subset created.
void stop();
void signal_cb(evutil_socket_t fd, short events, void *arg);
void fatal_cb(int err);

// The context's registry, for the listeners and handlers.
zu_client *get_client_by_id(uint32_t uid);
zu_client *get_client_by_fd(int32_t fd);
void remove_client(uint32_t uid);

void zu_server_set_state(zu_server_state state);
const char *zu_server_state_to_string(zu_server_state state);
zu_server_state zu_server_get_state();
// Stores the byte for the named component; with all four ready the state becomes RUNNING.
void zu_server_set_component_ready(zu_server_components *components, const char *name, uint8_t ready);
int zu_server_all_components_ready(const zu_server_components *components);
int zu_server_is_component_ready(const zu_server_components *components, const char *name);
void zu_server_stats_inc_connections();
void zu_server_stats_dec_connections();
void zu_server_stats_inc_commands(int32_t success);
// Encodes the counters as a MessagePack map into buf. Bytes written, or 0 when they do not fit.
size_t zu_server_stats_pack(const zu_server_stats *stats, char *buf, size_t size);
