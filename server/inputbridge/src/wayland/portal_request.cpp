// Portal requests on sd-bus: the Response is subscribed to before the call, so that a quick answer
// is never missed.
#include "portal_request.h"

#include "dbus_call.h"

#include <atomic>
#include <cstring>

namespace {

struct response {
    bool done = false;
    uint32_t code = 2;
    portal_results results;
};

// Reads an a{sv} of results, keeping the strings we use.
int read_results(sd_bus_message *m, portal_results &out)
{
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char *key = nullptr;
        const char *contents = nullptr;
        r = sd_bus_message_read(m, "s", &key);
        if (r >= 0)
            r = sd_bus_message_peek_type(m, nullptr, &contents);
        // The session handle comes as a string, though the interface describes an object path.
        bool text = r >= 0 && (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0);
        std::string *wanted = !text ? nullptr
                              : std::strcmp(key, "session_handle") == 0 ? &out.session_handle
                              : std::strcmp(key, "restore_token") == 0  ? &out.restore_token
                                                                        : nullptr;
        const char *value = nullptr;
        if (r >= 0)
            r = wanted != nullptr ? sd_bus_message_read(m, "v", contents, &value) : sd_bus_message_skip(m, "v");
        if (r >= 0 && wanted != nullptr && value != nullptr)
            *wanted = value;
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
    }
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

int on_response(sd_bus_message *m, void *data, sd_bus_error *)
{
    auto *answer = static_cast<response *>(data);
    answer->done = true;
    if (sd_bus_message_read(m, "u", &answer->code) < 0 || read_results(m, answer->results) < 0)
        answer->code = 2;
    return 0;
}

int append_options(sd_bus_message *m, const std::vector<portal_option> &options)
{
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    for (const auto &option : options) {
        if (r >= 0)
            r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append(m, "s", option.key);
        if (r >= 0)
            r = std::holds_alternative<uint32_t>(option.value)
                    ? sd_bus_message_append(m, "v", "u", std::get<uint32_t>(option.value))
                    : sd_bus_message_append(m, "v", "s", std::get<std::string>(option.value).c_str());
        if (r >= 0)
            r = sd_bus_message_close_container(m);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// The request object the portal will answer on: our unique name without ':' and with '.' as '_'.
std::string request_path(sd_bus *bus, const std::string &token)
{
    const char *unique = nullptr;
    std::string sender = sd_bus_get_unique_name(bus, &unique) >= 0 && unique != nullptr ? unique + 1 : "";
    for (char &c : sender)
        if (c == '.')
            c = '_';
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

} // namespace

std::optional<portal_results> portal_request_run(const portal_call &call, const char *member,
                                                 const std::vector<std::string> &leading,
                                                 const std::vector<portal_option> &options,
                                                 std::chrono::milliseconds timeout, std::string &reason)
{
    static std::atomic<unsigned> counter{0};
    std::string token = "norvane" + std::to_string(++counter);
    response answer;
    sd_bus_slot *raw_slot = nullptr;
    int r = sd_bus_match_signal(call.bus, &raw_slot, nullptr, request_path(call.bus, token).c_str(),
                                "org.freedesktop.portal.Request", "Response", on_response, &answer);
    slot_ptr slot(raw_slot);
    sd_bus_message *raw = nullptr;
    if (r >= 0)
        r = sd_bus_message_new_method_call(call.bus, &raw, call.service, call.path, call.iface, member);
    message_ptr message(raw);
    for (size_t i = 0; i < leading.size() && r >= 0; ++i)
        r = sd_bus_message_append(raw, i == 0 ? "o" : "s", leading[i].c_str());
    std::vector<portal_option> all = options;
    all.push_back({"handle_token", token});
    if (r >= 0)
        r = append_options(raw, all);
    sd_bus_error error{};
    if (r >= 0)
        r = sd_bus_call(call.bus, raw, 0, &error, nullptr);
    if (r < 0) {
        reason = std::string(call.iface) + "." + member + ": " + bus_error_text(error, r);
        sd_bus_error_free(&error);
        return std::nullopt;
    }
    if (!bus_wait(call.bus, timeout, [&] { return answer.done; })) {
        reason = std::string("no answer to ") + member + " from the portal";
        return std::nullopt;
    }
    if (answer.code != 0) {
        reason = answer.code == 1 ? k_portal_refusal : std::string("the portal ended ") + member;
        return std::nullopt;
    }
    return answer.results;
}
