// Admission of phones: identities, the settings of [admission], the decision for each new session,
// the gate on input, and the user's answers.
#include "admission/zu_admission.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "host/host.h"
#include "input/input_queue.h"
#include "session/zu_client_manager.h"
#include "config/zu_config.h"
#include "config/zu_config_schema.h"
#include "protocol/zu_event_types.h"
#include "session/zu_held_input.h"
#include "core/zu_log_fold.h"
#include "core/zu_logger.h"
#include "core/zu_loop_thread.h"
#include "app/zu_server.h"

namespace {

constexpr uint32_t k_max_sessions_per_address = 4;
// A phone needs one session to be asked about; a second covers a reconnect while the first is
// still open. More only take places from other phones.
constexpr uint32_t k_max_pending_per_identity = 2;
constexpr uint32_t k_max_pending = 32;
constexpr time_t k_deny_seconds = 600;

// An address or a network: the address's bytes (4 or 16) and how many leading bits count.
struct network {
    int family;
    uint8_t bytes[16];
    int prefix;
};

struct admission {
    bool ask = true;
    bool trust_local = true;
    std::vector<network> allow;
    zu_trusted_phones trusted;
    // Identities and addresses -> end of their refusal: a denied phone that takes a new hardware
    // address keeps its IP address, and the other way round.
    std::map<std::string, time_t> denied;
    uint64_t arrivals = 0;  // pending sessions so far, for their order
    bool paused = false;
};

admission g_admission;

std::optional<network> parse_network(std::string text)
{
    network n{};
    size_t slash = text.find('/');
    std::string host = text.substr(0, slash);
    n.family = host.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    int bits = n.family == AF_INET6 ? 128 : 32;
    if (inet_pton(n.family, host.c_str(), n.bytes) != 1)
        return std::nullopt;
    n.prefix = bits;
    if (slash != std::string::npos) {
        std::string prefix = text.substr(slash + 1);
        if (prefix.empty() || prefix.size() > 3 || prefix.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(prefix) > bits)
            return std::nullopt;
        n.prefix = std::stoi(prefix);
    }
    return n;
}

// The entries of a list separated by commas and white space.
std::vector<std::string> list_entries(const char *list)
{
    std::vector<std::string> out;
    std::string text = list != nullptr ? list : "";
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream words(text);
    for (std::string word; words >> word;)
        out.push_back(word);
    return out;
}

// The peer's address bytes as a network of its full length; IPv4-mapped IPv6 reads as IPv4.
network peer_network(const sockaddr *peer)
{
    network n{};
    if (peer->sa_family == AF_INET6) {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(peer)->sin6_addr;
        if (!IN6_IS_ADDR_V4MAPPED(&a)) {
            n = {AF_INET6, {}, 128};
            memcpy(n.bytes, &a, 16);
            return n;
        }
        n = {AF_INET, {}, 32};
        memcpy(n.bytes, a.s6_addr + 12, 4);
        return n;
    }
    n = {AF_INET, {}, 32};
    memcpy(n.bytes, &reinterpret_cast<const sockaddr_in *>(peer)->sin_addr, 4);
    return n;
}

bool contains(const network &net, const network &addr)
{
    if (net.family != addr.family)
        return false;
    for (int bit = 0; bit < net.prefix; ++bit) {
        uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        if ((net.bytes[bit / 8] & mask) != (addr.bytes[bit / 8] & mask))
            return false;
    }
    return true;
}

bool is_loopback(const network &addr)
{
    static const network v4 = *parse_network("127.0.0.0/8"), v6 = *parse_network("::1");
    return contains(v4, addr) || contains(v6, addr);
}

std::string address_text(const network &addr)
{
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(addr.family, addr.bytes, text, sizeof text);
    return text;
}

// Closes a new connection over a limit, with a folded WARN per address.
bool refuse(const std::string &address, const char *why)
{
    ZU_LOG_FOLDED(ZU_LOG_WARN, address.c_str(), "Closing a new session from %s: %s", address.c_str(), why);
    return false;
}

bool denied(const std::string &key)
{
    auto it = g_admission.denied.find(key);
    return it != g_admission.denied.end() && it->second > time(nullptr);
}

uint32_t decide(const network &addr, const std::string &identity)
{
    if (!g_admission.ask)
        return ZU_ADMISSION_OPEN;
    if (g_admission.trust_local && is_loopback(addr))
        return ZU_ADMISSION_LOCAL;
    for (const network &net : g_admission.allow)
        if (contains(net, addr))
            return ZU_ADMISSION_ALLOWED;
    return zu_trusted_phones_find(g_admission.trusted, identity) != nullptr ? ZU_ADMISSION_TRUSTED
                                                                                : ZU_ADMISSION_PENDING;
}

void start_waiting(zu_client *client)
{
    client->admission = ZU_ADMISSION_PENDING;
    client->pending_since = time(nullptr);
    client->arrival = ++g_admission.arrivals;
}

// The address a phone known by `identity` was last seen at: another live session of it, else where
// it was when the user trusted it. "" when neither says.
std::string known_address(const zu_client *client)
{
    std::string seen;
    zu_client_for_each_live(&svr_context.clients, [&](zu_client *other) {
        if (other != client && strcmp(other->identity, client->identity) == 0 &&
            strcmp(other->address, client->address) != 0)
            seen = other->address;
    });
    const zu_trusted_phone *trusted = zu_trusted_phones_find(g_admission.trusted, client->identity);
    if (seen.empty() && trusted != nullptr && trusted->address != client->address)
        seen = trusted->address;
    return seen;
}

// An identity is a hardware address anyone on the network can see and copy: a phone known by it
// that shows up at a new address waits for the user again, and the user is told why.
void hold_if_cloned(zu_client *client)
{
    if (client->admission != ZU_ADMISSION_TRUSTED && client->admission != ZU_ADMISSION_PENDING)
        return;
    std::string was = known_address(client);
    if (was.empty())
        return;
    snprintf(client->reason, sizeof client->reason, "Phone %s now also connects from %s (it was at %s): held until you allow it again",
             client->identity, client->address, was.c_str());
    ZU_LOG_FOLDED(ZU_LOG_WARN, client->address, "%s", client->reason);
    client->admission = ZU_ADMISSION_PENDING;
}

struct pending_counts {
    uint32_t same_address = 0;   // sessions of any admission from the client's address
    uint32_t same_identity = 0;  // pending sessions of the client's identity
    uint32_t pending = 0;        // pending sessions in all
};

pending_counts count_others(const zu_client *client)
{
    pending_counts n;
    zu_client_for_each_live(&svr_context.clients, [&](zu_client *other) {
        if (other == client)
            return;
        bool waits = other->admission == ZU_ADMISSION_PENDING;
        n.same_address += strcmp(other->address, client->address) == 0;
        n.same_identity += waits && strcmp(other->identity, client->identity) == 0;
        n.pending += waits;
    });
    return n;
}

// The pending session to close for a new phone when the waiting places are full: from the address
// that holds the most of them, the one that has waited longest. None when there is none.
zu_client *eviction_candidate(const zu_client *newcomer)
{
    std::map<std::string, uint32_t> per_address;
    zu_client_for_each_live(&svr_context.clients, [&](zu_client *c) {
        if (c != newcomer && c->admission == ZU_ADMISSION_PENDING)
            ++per_address[c->address];
    });
    zu_client *victim = nullptr;
    zu_client_for_each_live(&svr_context.clients, [&](zu_client *c) {
        if (c == newcomer || c->admission != ZU_ADMISSION_PENDING)
            return;
        if (victim == nullptr || per_address[c->address] > per_address[victim->address] ||
            (per_address[c->address] == per_address[victim->address] && c->arrival < victim->arrival))
            victim = c;
    });
    return victim;
}

// Makes room among the phones waiting for a phone not yet among them. False when there is none.
bool make_room(const zu_client *newcomer)
{
    zu_client *victim = eviction_candidate(newcomer);
    if (victim == nullptr)
        return false;
    ZU_LOG_FOLDED(ZU_LOG_WARN, newcomer->address,
                  "%u phones wait for an answer: closing the session of phone %s at %s, which waited longest, "
                  "for a new phone at %s",
                  k_max_pending, victim->identity, victim->address, newcomer->address);
    zu_client_close_session(victim->bev);
    return true;
}

}  // namespace

const char *zu_admission_name(uint32_t kind)
{
    static constexpr const char *names[] = {"pending", "local", "allowed", "trusted", "once", "open"};
    return kind < std::size(names) ? names[kind] : "pending";
}

std::string zu_admission_bad_allow_entry(const char *list)
{
    for (const std::string &entry : list_entries(list))
        if (!parse_network(entry))
            return entry;
    return "";
}

bool zu_admission_init(const std::string &app_dir, std::string &error)
{
    g_admission = admission{};
    g_admission.ask = strcmp(zu_config_value(&config, "admission", "mode"), "open") != 0;
    g_admission.trust_local = zu_config_number(&config, "admission", "trust_local") != 0;
    const char *allow = zu_config_value(&config, "admission", "allow");
    for (const std::string &entry : list_entries(allow)) {
        auto net = parse_network(entry);
        if (!net) {
            error = "admission.allow: '" + entry + "' is neither an address nor a network";
            return false;
        }
        g_admission.allow.push_back(*net);
    }
    zu_trusted_phones_load(g_admission.trusted, app_dir.empty() ? "" : app_dir + "/trusted-phones");
    return true;
}

bool zu_admission_accept(zu_client *client, const sockaddr *peer)
{
    network addr = peer_network(peer);
    std::string address = address_text(addr);
    std::string hardware = is_loopback(addr) ? "" : host_neighbour_address(address);
    std::string identity = hardware.empty() ? address : hardware;
    snprintf(client->identity, sizeof client->identity, "%s", identity.c_str());
    snprintf(client->address, sizeof client->address, "%s", address.c_str());
    if (denied(identity) || denied(address))
        return refuse(address, "the phone was denied a moment ago");
    client->admission = decide(addr, identity);
    hold_if_cloned(client);
    pending_counts others = count_others(client);
    bool local = g_admission.trust_local && is_loopback(addr);
    if (!local && others.same_address >= k_max_sessions_per_address)
        return refuse(address, "too many sessions from this address");
    if (client->admission != ZU_ADMISSION_PENDING)
        return true;
    if (others.same_identity >= k_max_pending_per_identity)
        return refuse(address, "this phone already waits for an answer");
    if (others.pending >= k_max_pending && (others.same_identity > 0 || !make_room(client)))
        return refuse(address, "too many phones wait for an answer");
    start_waiting(client);
    return true;
}

std::vector<const zu_client *> zu_admission_pending()
{
    std::vector<const zu_client *> out;
    zu_client_for_each_live(&svr_context.clients, [&](zu_client *c) {
        if (c->admission == ZU_ADMISSION_PENDING)
            out.push_back(c);
    });
    std::sort(out.begin(), out.end(), [](const zu_client *a, const zu_client *b) { return a->arrival < b->arrival; });
    return out;
}

bool zu_admission_lets_through(const zu_client *client, uint32_t type)
{
    ZU_ASSERT_LOOP_THREAD();
    return zu_event_type_has(type, ZU_TYPE_WHILE_PENDING) ||
           (!g_admission.paused && client->admission != ZU_ADMISSION_PENDING);
}

void zu_admission_announce(const zu_client *client)
{
    ZU_ASSERT_LOOP_THREAD();
    if (client->admission != ZU_ADMISSION_PENDING)
        return;
    ZU_LOG(ZU_LOG_WARN,
           "Phone %s at %s asks to control this computer; allow it in Norvane or with: norvane-remote phones allow %s",
           client->identity, client->address, client->identity);
}

const char *zu_admission_mode()
{
    return g_admission.ask ? "ask" : "open";
}

bool zu_admission_paused()
{
    return g_admission.paused;
}

const zu_trusted_phones &zu_admission_trusted()
{
    return g_admission.trusted;
}

namespace {

std::vector<zu_client *> sessions_of(const std::string &identity)
{
    std::vector<zu_client *> out;
    zu_client_for_each_live(&svr_context.clients, [&](zu_client *c) {
        if (identity == c->identity)
            out.push_back(c);
    });
    return out;
}

// Nothing the client sent before this moment acts any more, and nothing it pressed stays down.
void stop_input_of(zu_client *client)
{
    input_queue_cancel(client->uid);
    zu_held_input_release_all(client);
}

// The address the user allows a phone at: where it waits (the latest of its waiting sessions),
// else where it is, else where it was trusted.
std::string address_to_trust(const std::vector<zu_client *> &sessions, const std::string &identity)
{
    const zu_client *latest = nullptr;
    for (const zu_client *c : sessions)
        if (c->admission == ZU_ADMISSION_PENDING && (latest == nullptr || c->arrival > latest->arrival))
            latest = c;
    if (latest == nullptr && !sessions.empty())
        latest = sessions.front();
    if (latest != nullptr)
        return latest->address;
    const zu_trusted_phone *trusted = zu_trusted_phones_find(g_admission.trusted, identity);
    return trusted != nullptr ? trusted->address : "";
}

std::string allow(const std::string &identity, bool once)
{
    auto sessions = sessions_of(identity);
    bool pending = std::any_of(sessions.begin(), sessions.end(), [](auto *c) { return c->admission == ZU_ADMISSION_PENDING; });
    if (once && !pending)
        return "No session of phone " + identity + " waits for an answer.";
    if (!once && sessions.empty() && zu_trusted_phones_find(g_admission.trusted, identity) == nullptr)
        return "Unknown phone: " + identity;
    std::string error;
    if (!once && zu_trusted_phones_add(g_admission.trusted, {identity, address_to_trust(sessions, identity), time(nullptr)}) != 0)
        error = "Phone " + identity + " is allowed for this run only: the trusted phones could not be saved to " +
                g_admission.trusted.path + ".";
    for (zu_client *c : sessions) {
        if (c->admission == ZU_ADMISSION_PENDING || (!once && c->admission == ZU_ADMISSION_ONCE)) {
            c->admission = once ? ZU_ADMISSION_ONCE : ZU_ADMISSION_TRUSTED;
            c->reason[0] = '\0';
            zu_client_limit_reading(c, false);
        }
    }
    ZU_LOG(ZU_LOG_INFO, "Phone %s allowed%s", identity.c_str(), once ? " for this session" : "");
    return error;
}

std::string deny(const std::string &identity)
{
    auto sessions = sessions_of(identity);
    if (sessions.empty())
        return "Unknown phone: " + identity;
    time_t until = time(nullptr) + k_deny_seconds;
    g_admission.denied[identity] = until;
    std::vector<bufferevent *> connections;
    for (zu_client *c : sessions) {
        g_admission.denied[c->address] = until;
        input_queue_cancel(c->uid);
        connections.push_back(c->bev);
    }
    for (bufferevent *bev : connections)
        zu_client_close_session(bev);
    ZU_LOG(ZU_LOG_INFO, "Phone %s denied: its sessions are closed and new ones refused for %ld s", identity.c_str(),
           static_cast<long>(k_deny_seconds));
    return "";
}

std::string forget(const std::string &identity)
{
    if (zu_trusted_phones_find(g_admission.trusted, identity) == nullptr)
        return "Unknown phone: " + identity;
    // Its input stops before the file is saved, which takes long enough for a running text to type
    // hundreds of keys more.
    std::vector<zu_client *> waiting;
    for (zu_client *c : sessions_of(identity)) {
        if (c->admission == ZU_ADMISSION_TRUSTED) {
            start_waiting(c);
            zu_client_limit_reading(c, true);
            stop_input_of(c);
            waiting.push_back(c);
        }
    }
    int removed = zu_trusted_phones_remove(g_admission.trusted, identity);
    for (const zu_client *c : waiting)
        zu_admission_announce(c);
    if (removed != 0)
        return "Phone " + identity + " is forgotten for this run only: the trusted phones could not be saved to " +
               g_admission.trusted.path + ".";
    return "";
}

void set_paused(bool paused)
{
    g_admission.paused = paused;
    if (paused) {
        input_queue_cancel(0);
        zu_client_for_each_live(&svr_context.clients, zu_held_input_release_all);
    }
    ZU_LOG(ZU_LOG_INFO, "Phone input %s", paused ? "paused" : "resumed");
}

}  // namespace

std::string zu_admission_answer(const std::string &action, const std::string &identity)
{
    ZU_ASSERT_LOOP_THREAD();
    if (action == "pause" || action == "resume") {
        set_paused(action == "pause");
        return "";
    }
    if (action != "allow" && action != "allow_once" && action != "deny" && action != "forget")
        return "Unknown action: " + action;
    if (identity.empty())
        return "No phone named.";
    if (action == "deny")
        return deny(identity);
    if (action == "forget")
        return forget(identity);
    return allow(identity, action == "allow_once");
}
