// One phone's session with a server: connect, authorize, then send requests and wait for responses.
#include "remote_session.h"

#include "protocol/zu_event_types.h"

namespace nvremote {

namespace {

// Unknown types are named "event" in timeout messages.
const char *type_name(uint32_t type)
{
    const zu_event_type_row *row = zu_event_type_find(type);
    return row != nullptr ? row->name : "event";
}

} // namespace

const char *refusal_reason(uint32_t client_type, uint32_t version)
{
    // Version 0 is checked first, so it gives "too low" whatever the client type. Otherwise, types
    // 1 and 2 give "Unknown error" and any other type gives "Invalid client type".
    if (version == 0) {
        return "Client version too low, upgrade please.";
    }
    return client_type == 1 || client_type == 2 ? "Unknown error" : "Invalid client type";
}

int session::open(const session_options &options, std::string *error)
{
    // Stored first because authorize and receive read the protocol, client type and timeout from
    // options_.
    options_ = options;
    sockaddr_in addr{};
    if (resolve_ipv4(options.host, options.port, &addr, error) != NR_OK) {
        return NR_FAILED;
    }
    // Set before connecting so that later errors can name the server.
    server_ = address_text(addr);
    const int rc = stream_.connect_stream(addr, after(options.timeout), error);
    if (rc != NR_OK) {
        return rc;
    }
    if (const int refused = authorize(error); refused != NR_OK) {
        return refused;
    }
    if (!options.udp) {
        return NR_OK;
    }
    // The command channel uses the same host, on the port named in the authorization reply.
    addr.sin_port = htons(admission_.command_port);
    return command_.connect_datagram(addr, error);
}

int session::authorize(std::string *error)
{
    // The authorization goes out with uid 0, because admission_ has no uid until the reply
    // arrives.
    const uint32_t index = next_index_++;
    const std::string params = authorize_params(options_.client_type, options_.protocol);
    frame reply;
    int rc = stream_.send(encode_frame(0, AUTHORIZE, ZU_KIND_REQUEST, index, params), error);
    if (rc == NR_OK) {
        rc = await(stream_, AUTHORIZE, index, &reply, error);
    }
    if (rc != NR_OK) {
        return rc;
    }
    if (!decode_authorize_reply(reply, &admission_)) {
        *error = server_ + ": malformed AUTHORIZE response";
        return NR_FAILED;
    }
    // A well-formed reply can still refuse. The wire gives no reason, so it is derived from what
    // was sent.
    if (!admission_.result) {
        *error = "authorization refused by " + server_ + ": " + refusal_reason(options_.client_type, options_.protocol);
        return NR_FAILED;
    }
    return NR_OK;
}

int session::send(uint32_t type, const void *block, uint64_t size, std::string *error, uint32_t *index)
{
    // The index is used up even when the send fails, so indices are never reused.
    const uint32_t sent = next_index_++;
    if (index != nullptr) {
        *index = sent;
    }
    return route().send(encode_request(admission_.uid, type, sent, block, size), error);
}

int session::receive(frame_link &link, uint32_t type, frame *reply, deadline until, std::string *error)
{
    const int rc = link.receive(reply, until, error);
    if (rc == NR_TIMEOUT) {
        *error = server_ + ": no answer to " + type_name(type) + " within " +
                 std::to_string(options_.timeout.count()) + " ms";
    }
    return rc;
}

int session::await(frame_link &link, uint32_t type, uint32_t index, frame *reply, std::string *error)
{
    // One deadline covers the whole wait, so a steady flow of unrelated frames cannot stretch it
    // past the timeout.
    const deadline until = after(options_.timeout);
    int rc;
    while ((rc = receive(link, type, reply, until, error)) == NR_OK) {
        // Heartbeats, events and responses to other requests are read and dropped until the
        // matching one arrives.
        if (reply->kind == ZU_KIND_RESPONSE && reply->type == type && reply->index == index) {
            break;
        }
    }
    return rc;
}

int session::request(uint32_t type, const void *block, uint64_t size, frame *reply, std::string *error)
{
    // The server answers once the work is done (a text fetch, a power script), after any heartbeat
    // sent meanwhile; an answer it never sends ends in the timeout.
    uint32_t asked = 0;
    const int rc = send(type, block, size, error, &asked);
    return rc == NR_OK ? await(route(), type, asked, reply, error) : rc;
}

int session::sync(std::string *error)
{
    uint32_t index = 0;
    frame reply;
    // A heartbeat has no block. Because it waits on route(), it orders after requests sent on the
    // same channel.
    const int rc = send(HEARTBEAT, nullptr, 0, error, &index);
    return rc == NR_OK ? await(route(), HEARTBEAT, index, &reply, error) : rc;
}

} // namespace nvremote
