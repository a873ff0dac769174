// Admission of phones: identities, the settings of [admission], the decision for each new session,
// the gate on input, and the user's answers.
#include "zu_admission.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "zu_client_manager.h"
#include "zu_config.h"
#include "zu_event.h"
#include "zu_logger.h"
#include "zu_server.h"
#include "zu_server_session.h"

namespace {

// Counts other live sessions from the same IP address: with 4 already there a fifth is refused,
// unless it comes from loopback while trust_local is on.
constexpr uint32_t k_max_sessions_per_address = 4;
// Cap on other sessions waiting for the user's answer, applied only when the new session would
// wait too.
constexpr uint32_t k_max_pending = 32;
// Ten minutes during which new sessions of a denied identity are refused.
constexpr time_t k_deny_seconds = 600;
// At most one refusal WARN per address in this many seconds.
constexpr time_t k_warning_interval = 60;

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
    std::map<std::string, time_t> denied;        // identity -> end of its refusal
    std::map<std::string, time_t> last_warning;  // address -> last refusal WARN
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
        // A mapped address (::ffff:a.b.c.d) is read from its last 4 bytes as IPv4, so IPv4 allow
        // entries and the IPv4 loopback network match it.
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

// The hardware address the kernel's neighbour table holds for an IPv4 peer on a local link.
std::string neighbour_hardware_address(const std::string &ip)
{
    std::ifstream table("/proc/net/arp");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string address, type, flags, hardware;
        // Columns are IP address, hardware type, flags and hardware address; entries with flags
        // 0x0 or a zero hardware address are skipped. An IPv6 peer, a peer off the link or an
        // unreadable table gives an empty result.
        if (fields >> address >> type >> flags >> hardware && address == ip && flags != "0x0" &&
            hardware != "00:00:00:00:00:00")
            return hardware;
    }
    return "";
}

template <typename F>
void for_each_live_client(F &&visit)
{
    for (zu_client *head : svr_context.clients.buckets)
        for (zu_client *client = head; client != nullptr; client = client->next)
            if (client->state == ZU_CLIENT_LIVE)
                visit(client);
}

// Closes a new connection over a limit, with a WARN a minute per address.
bool refuse(const std::string &address, const char *why)
{
    time_t now = time(nullptr);
    // operator[] starts a new address at 0, so its first refusal always warns; refusals at t, t+30
    // and t+61 warn at t and t+61.
    time_t &last = g_admission.last_warning[address];
    if (now - last >= k_warning_interval) {
        ZU_LOG(ZU_LOG_WARN, "Closing a new session from %s: %s", address.c_str(), why);
        last = now;
    }
    return false;
}

uint32_t decide(const network &addr, const std::string &identity)
{
    // The first rule that holds wins: open mode admits everything, then loopback when trusted,
    // then any allow network, then the trusted list by identity, else the session waits.
    if (!g_admission.ask)
        return ZU_ADMISSION_OPEN;
    if (g_admission.trust_local && is_loopback(addr))
        return ZU_ADMISSION_LOCAL;
    for (const network &net : g_admission.allow)
        if (contains(net, addr))
            return ZU_ADMISSION_ALLOWED;
    return zu_trusted_phones_has(g_admission.trusted, identity) ? ZU_ADMISSION_TRUSTED : ZU_ADMISSION_PENDING;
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
    // Resetting drops earlier allow entries, trusted phones, denials and the pause, so init starts
    // from the configuration alone.
    g_admission = admission{};
    const char *mode = zu_config_get(&config, "admission", "mode");
    // Only the exact text open turns asking off; any other value, or none, asks.
    g_admission.ask = mode == nullptr || strcmp(mode, "open") != 0;
    if (mode != nullptr && strcmp(mode, "ask") != 0 && strcmp(mode, "open") != 0)
        ZU_LOG(ZU_LOG_WARN, "admission.mode '%s' is neither ask nor open: asking", mode);
    const char *trust_local = zu_config_get(&config, "admission", "trust_local");
    // Missing, or text atoi reads as nonzero, trusts loopback; "0" or non-numeric text such as
    // "no" turns it off.
    g_admission.trust_local = trust_local == nullptr || atoi(trust_local) != 0;
    const char *allow = zu_config_get(&config, "admission", "allow");
    for (const std::string &entry : list_entries(allow)) {
        auto net = parse_network(entry);
        // One bad entry fails the whole initialisation, named in error.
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
    // A phone on the local link is known by its hardware address, keeping its identity when its IP
    // changes; loopback and peers not in the table fall back to the IP address.
    std::string hardware = is_loopback(addr) ? "" : neighbour_hardware_address(address);
    std::string identity = hardware.empty() ? address : hardware;
    snprintf(client->identity, sizeof client->identity, "%s", identity.c_str());
    snprintf(client->address, sizeof client->address, "%s", address.c_str());
    // The decision and the wait's start are set before the limits are checked, so a refused record
    // still carries them.
    client->admission = decide(addr, identity);
    client->pending_since = time(nullptr);
    auto denied = g_admission.denied.find(identity);
    // A denial holds against the identity for its whole 600 s whatever the decision, even from
    // loopback or an allowed network.
    if (denied != g_admission.denied.end() && denied->second > time(nullptr))
        return refuse(address, "the phone was denied a moment ago");
    uint32_t same_address = 0, pending = 0;
    // The counts leave out this client itself, so it never counts against its own limits.
    for_each_live_client([&](const zu_client *other) {
        same_address += other != client && strcmp(other->address, client->address) == 0;
        pending += other != client && other->admission == ZU_ADMISSION_PENDING;
    });
    bool local = g_admission.trust_local && is_loopback(addr);
    if (!local && same_address >= k_max_sessions_per_address)
        return refuse(address, "too many sessions from this address");
    if (client->admission == ZU_ADMISSION_PENDING && pending >= k_max_pending)
        return refuse(address, "too many phones wait for an answer");
    return true;
}

bool zu_admission_lets_through(const zu_client *client, uint32_t type)
{
    // Control frames pass for a waiting or paused session, so a phone can still discover,
    // authorize, keep alive and set options; every other type needs input not paused and an
    // admission other than pending.
    bool control = type == DISCOVER || type == AUTHORIZE || type == HEARTBEAT || type == SESSION_OPTION;
    return control || (!g_admission.paused && client->admission != ZU_ADMISSION_PENDING);
}

void zu_admission_announce(const zu_client *client)
{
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
    for_each_live_client([&](zu_client *c) {
        if (identity == c->identity)
            out.push_back(c);
    });
    return out;
}

std::string allow(const std::string &identity, bool once)
{
    auto sessions = sessions_of(identity);
    bool pending = std::any_of(sessions.begin(), sessions.end(), [](auto *c) { return c->admission == ZU_ADMISSION_PENDING; });
    // Allowing once needs a session waiting now; allowing for good also takes a trusted phone with
    // no live session, which is passed to zu_trusted_phones_add again.
    if (once && !pending)
        return "No session of phone " + identity + " waits for an answer.";
    if (!once && sessions.empty() && !zu_trusted_phones_has(g_admission.trusted, identity))
        return "Unknown phone: " + identity;
    if (!once) {
        // The entry's address is the first session's, else that of a trusted entry with this
        // identity, else empty.
        std::string address = sessions.empty() ? "" : sessions.front()->address;
        for (const auto &p : g_admission.trusted.phones)
            if (p.identity == identity && address.empty())
                address = p.address;
        if (zu_trusted_phones_add(g_admission.trusted, {identity, address, time(nullptr)}) != 0)
            return "Failed to save the trusted phones.";
    }
    // Only waiting sessions change, and a permanent allow also turns earlier once sessions
    // trusted; local, allowed, open and trusted ones keep their kind.
    for (zu_client *c : sessions)
        if (c->admission == ZU_ADMISSION_PENDING || (!once && c->admission == ZU_ADMISSION_ONCE))
            c->admission = once ? ZU_ADMISSION_ONCE : ZU_ADMISSION_TRUSTED;
    ZU_LOG(ZU_LOG_INFO, "Phone %s allowed%s", identity.c_str(), once ? " for this session" : "");
    return "";
}

std::string deny(const std::string &identity)
{
    auto sessions = sessions_of(identity);
    if (sessions.empty())
        return "Unknown phone: " + identity;
    g_admission.denied[identity] = time(nullptr) + k_deny_seconds;
    // All connections are gathered before the first close, so no record is read once closing has
    // begun.
    std::vector<bufferevent *> connections;
    for (zu_client *c : sessions)
        connections.push_back(c->bev);
    for (bufferevent *bev : connections)
        zu_session_close(bev);
    ZU_LOG(ZU_LOG_INFO, "Phone %s denied: its sessions are closed and new ones refused for %ld s", identity.c_str(),
           static_cast<long>(k_deny_seconds));
    return "";
}

std::string forget(const std::string &identity)
{
    int removed = zu_trusted_phones_remove(g_admission.trusted, identity);
    // A result of 1 is answered as an unknown phone, 0 as success, any other as a failed save;
    // sessions are demoted in both latter cases.
    if (removed == 1)
        return "Unknown phone: " + identity;
    for (zu_client *c : sessions_of(identity)) {
        // Only trusted sessions go back to waiting, restarting their wait and announced again;
        // local, allowed, once and open ones stay.
        if (c->admission == ZU_ADMISSION_TRUSTED) {
            c->admission = ZU_ADMISSION_PENDING;
            c->pending_since = time(nullptr);
            zu_admission_announce(c);
        }
    }
    return removed == 0 ? "" : "Failed to save the trusted phones.";
}

}  // namespace

std::string zu_admission_answer(const std::string &action, const std::string &identity)
{
    if (action == "pause" || action == "resume") {
        g_admission.paused = action == "pause";
        ZU_LOG(ZU_LOG_INFO, "Phone input %s", g_admission.paused ? "paused" : "resumed");
        return "";
    }
    // Pause and resume need no identity; the action is checked first, so an unknown action is
    // reported even without one.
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
