// Test support: a plain HTTP/1.1 client for the control interface, and MessagePack bodies decoded by
// python3-msgpack into JSON text.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "nv_process.h"

namespace nv_test {

struct http_reply {
    int status = 0;  // 0: no reply in time, or the connection was refused or closed without one
    std::string reason;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct http_request {
    explicit http_request(std::string method_ = "GET", std::string path_ = "/status", std::string body_ = "",
                          std::string content_type_ = "application/x-msgpack")
        : method(std::move(method_)), path(std::move(path_)), body(std::move(body_)),
          content_type(std::move(content_type_))
    {
    }

    std::string method;
    std::string path;
    std::string body;
    std::string content_type;  // "": no Content-Type header
    std::string host;          // the Host header; "": the address and port asked for
};

// Sends the request with "Connection: close" to ip:port (an IPv4 or IPv6 literal) and reads the reply.
http_reply http_send(int port, const http_request &request, const std::string &ip = "127.0.0.1");
// Sends bytes as they are and reads the reply to the end.
http_reply http_raw(int port, const std::string &bytes, const std::string &ip = "127.0.0.1",
                    std::chrono::milliseconds timeout = 10s);

// The MessagePack value as JSON (maps keep their order), decoded by python3-msgpack; a text starting
// with "error:" when it does not decode as exactly one value.
std::string msgpack_json(const std::string &bytes);

// The body of POST /phones: {action} or {action, identity}.
std::string phones_answer(const std::string &action, const std::string &identity = "");

}  // namespace nv_test
