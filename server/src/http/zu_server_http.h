// The HTTP control interface: "/status", "/config", "/phones" and "/command" with MessagePack
// bodies, for a controlling program on this machine. Main thread only.
#pragma once

#include <cstddef>

#include "core/zu_ev.h"

struct evhttp_request;
struct zu_msgpack_writer;

// The interface while it runs, else none.
extern zu_evhttp_ptr g_http_server;

// Writes the reply body for a request body (none for GET, or a POST without one) of `length` bytes.
using zu_http_body_handler = void (*)(const char *body, size_t length, zu_msgpack_writer *writer);

// Binds the configured HTTP address and registers the three paths. 0, or -1 when the server cannot
// be created or bound.
[[nodiscard]] int run_http_server();
// Frees the interface if it runs.
void stop_http_server();

void handle_command_request(evhttp_request *req, void *arg);
void handle_status_request(evhttp_request *req, void *arg);
void handle_config_request(evhttp_request *req, void *arg);
void handle_phones_request(evhttp_request *req, void *arg);
// Runs the handler on the request's body and answers 200 with its MessagePack reply, or 500.
void process_request(evhttp_request *req, zu_http_body_handler handler);

// {"result": "success"}.
void handle_command(const char *body, size_t length, zu_msgpack_writer *writer);
// Server state, listener texts, live clients and the log path.
void handle_status(const char *body, size_t length, zu_msgpack_writer *writer);
// Every configuration entry in store order, as {"section", "key", "value"} maps.
void handle_get_config(const char *body, size_t length, zu_msgpack_writer *writer);
// Sets the entries of an array of three-pair maps and saves the file; the reply tells the outcome.
void handle_post_config(const char *body, size_t length, zu_msgpack_writer *writer);
// Phones waiting for an answer and the trusted ones (zu_http_phones.cpp).
void handle_get_phones(const char *body, size_t length, zu_msgpack_writer *writer);
// The user's answer about a phone, or pause / resume; the reply tells the outcome.
void handle_post_phones(const char *body, size_t length, zu_msgpack_writer *writer);

// {"result": "success"} for no error, else {"result": "error", "message": error}.
void zu_http_write_result(zu_msgpack_writer *writer, const char *error);
void zu_http_write_pair(zu_msgpack_writer *writer, const char *key, const char *value);
