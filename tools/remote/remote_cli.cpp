// The norvane-remote command line: options, commands, help texts and exit statuses.
#include "remote_cli.h"

#include "remote_actions.h"
#include "remote_discover.h"
#include "remote_http.h"
#include "remote_interactive.h"
#include "remote_render.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace nvremote {

namespace {

using std::chrono::milliseconds;

// Which commands an option applies to.
enum scope : unsigned { SC_SESSION = 1, SC_HTTP = 2, SC_DISCOVER = 4, SC_ALL = 7 };

// One recognised program option. Only the long name is stored once it is parsed. The short name is
// matched only as a whole token, so "-p 5" works but "-p=5" does not. `scope` is a mask of the
// commands the option may be used with.
struct option_spec {
    const char *name;
    const char *short_name;
    bool takes_value;
    unsigned scope;
};

// Options missing from this table, such as --duration or --confirm, are never taken as program
// options. They stay among the command's words and parse_action reads them.
constexpr option_spec k_options[] = {
    {"--host", "-H", true, SC_SESSION | SC_HTTP}, {"--port", "-p", true, SC_SESSION},
    {"--udp", "", false, SC_SESSION},             {"--protocol", "", true, SC_SESSION},
    {"--client-type", "", true, SC_SESSION},      {"--timeout", "-t", true, SC_ALL},
    {"--http-port", "", true, SC_HTTP},           {"--json", "", false, SC_HTTP},
    {"--to", "", true, SC_DISCOVER},              {"--wait", "", true, SC_DISCOVER},
    {"--help", "-h", false, SC_ALL},
};

// Only the head of the main help. main_help appends one line per action from action_help() after
// the discover line, then k_usage_end.
constexpr const char *k_usage = R"(Usage: norvane-remote [OPTIONS] COMMAND [ARGS]

Drives a Norvane server the way a phone does: finds it on the network, opens a session and sends
pointer, keyboard, text and power requests; over HTTP, reads its status and configuration, admits
phones and pauses their input.

Commands:
  discover                           list the servers that answer a broadcast (or --to ADDR)
)";

// The rest of the command list, the options, the examples and the exit statuses. The text must
// match k_options, k_commands and the defaults used in read_settings, because nothing checks them
// against each other.
constexpr const char *k_usage_end = R"(  interactive                        run commands read from standard input, one per line, on one session
  status                             show the server's state, listeners and connected phones
  phones                             list the phones waiting to be admitted and the trusted ones
  phones allow|allow-once|deny|forget IDENTITY
                                     admit a phone for good or this once, turn it away, stop trusting it
  pause | resume                     stop acting on the phones' input, or act on it again
  config get [SECTION.KEY]           show the configuration file's entries, or one value
  config set SECTION.KEY=VALUE...    change entries (the server reads them at its next start)
  config keys                        the keys the server reads: value, default and what each takes
  help [COMMAND]                     show this help, or a command's

Options:
  -H, --host ADDR       server address (default 127.0.0.1)
  -p, --port PORT       session port (default 45102)
      --udp             send requests over the command channel (UDP) instead of the session
      --protocol N      protocol version to speak: 3 (default) or 2
      --client-type N   client type sent when authorizing (default 1)
  -t, --timeout MS      how long to wait for the server (default 3000)
      --http-port PORT  port of the HTTP interface (default 45104)
      --json            status, phones, config get, config keys: print JSON
      --to ADDR[:PORT]  discover: ask this address (and port) instead of broadcasting to 45101
      --wait MS         discover: how long to collect answers (default 1000)
  -h, --help            show help

Examples:
  norvane-remote discover
  norvane-remote -H 192.168.1.20 move 200 -50 --duration 300
  norvane-remote key ctrl+shift+t
  norvane-remote type "Hello, world"
  norvane-remote get
  printf 'move 100 0\nclick\ntype hi\n' | norvane-remote interactive
  norvane-remote status --json
  norvane-remote phones allow 192.168.1.31
  norvane-remote config set logger.level=DEBUG

Exit status: 0 done, 1 the server refused, failed or did not answer, 2 wrong arguments.
)";

// What split_arguments produces. A repeated option keeps only its last value, because later
// entries overwrite earlier ones in the map.
struct command_line {
    std::map<std::string, std::string> options; // long name to value ("" for flags)
    std::vector<std::string> words;             // the command and its arguments
};

// Option values after conversion. `to` and `discovery_port` keep their broadcast defaults unless
// --to is given. Unset numeric options get their fallbacks in read_settings, not from these
// initialisers.
struct settings {
    session_options session;
    uint16_t http_port = NR_HTTP_PORT;
    bool json = false;
    std::string to = "255.255.255.255";
    uint16_t discovery_port = NR_DISCOVERY_PORT;
    milliseconds wait{1000};
};

// The streams every command writes to. `terminal` is only passed on to run_interactive.
struct streams {
    std::istream &in;
    std::ostream &out;
    std::ostream &err;
    bool terminal;
};

// The part before '=' is compared with the long name, so "--timeout=500" finds --timeout. The
// short name is compared with the whole token. The empty short names are skipped so they can never
// match.
const option_spec *find_option(const std::string &token)
{
    // With no '=', find returns npos and substr keeps the whole token.
    const std::string name = token.substr(0, token.find('='));
    for (const option_spec &o : k_options) {
        if (name == o.name || (token == o.short_name && *o.short_name != '\0')) {
            return &o;
        }
    }
    return nullptr;
}

// Splits the program's options from the command's words; options the command parses itself
// (--duration, --confirm, ...) and negative numbers stay among the words.
int split_arguments(int argc, const char *const *argv, command_line *out, std::string *error)
{
    // argv[0] is the program name and is skipped.
    for (int i = 1; i < argc; ++i) {
        const std::string token = argv[i];
        // A lone "-" and negative numbers such as "-5" find no option and become words. This lets
        // "move 10 -5" keep its -5.
        const option_spec *o = token.size() > 1 && token[0] == '-' ? find_option(token) : nullptr;
        // Everything after "--" is taken as a word unchanged, even tokens that look like options.
        if (token == "--") {
            out->words.insert(out->words.end(), argv + i + 1, argv + argc);
            break;
        }
        if (o == nullptr) {
            out->words.push_back(token);
        } else if (token.find('=') != std::string::npos) {
            out->options[o->name] = token.substr(token.find('=') + 1);
        } else if (o->takes_value && i + 1 >= argc) {
            *error = std::string(o->name) + " needs a value";
            return NR_FAILED;
        } else {
            // A value option takes the next token whatever it looks like. For example, "--host
            // --json" makes "--json" the host.
            out->options[o->name] = o->takes_value ? argv[++i] : "";
        }
    }
    return NR_OK;
}

// --to ADDR[:PORT]
int read_destination(const std::string &to, settings *s, std::string *error)
{
    const size_t colon = to.find(':');
    int32_t port = NR_DISCOVERY_PORT;
    s->to = to.substr(0, colon);
    if (colon != std::string::npos && parse_integer(to.substr(colon + 1), 1, 65535, "the port of --to", &port, error) != NR_OK) {
        return NR_FAILED;
    }
    s->discovery_port = static_cast<uint16_t>(port);
    return NR_OK;
}

// Converts the option values; NR_FAILED with the first one that does not fit.
int read_settings(const command_line &cl, settings *s, std::string *error)
{
    // Sets the fallback first, so an option that is absent leaves the default and returns NR_OK. A
    // given value must parse within [min, max], and the error names the option.
    auto number = [&](const char *name, int32_t min, int32_t max, int32_t fallback, int32_t *value) {
        const auto it = cl.options.find(name);
        *value = fallback;
        return it == cl.options.end() ? NR_OK : parse_integer(it->second, min, max, name, value, error);
    };
    int32_t port, http_port, protocol, client_type, timeout, wait;
    // The || chain stops at the first bad value, so only that one is reported. A --timeout of 0 or
    // more than 600000 ms is refused, for example.
    if (number("--port", 1, 65535, NR_SESSION_PORT, &port) != NR_OK ||
        number("--http-port", 1, 65535, NR_HTTP_PORT, &http_port) != NR_OK ||
        number("--protocol", 2, 3, 3, &protocol) != NR_OK ||
        number("--client-type", 0, INT32_MAX, 1, &client_type) != NR_OK ||
        number("--timeout", 1, 600000, 3000, &timeout) != NR_OK || number("--wait", 1, 600000, 1000, &wait) != NR_OK) {
        return NR_FAILED;
    }
    // Without --host, the host keeps whatever session_options starts with.
    s->session.host = cl.options.contains("--host") ? cl.options.at("--host") : s->session.host;
    s->session.port = static_cast<uint16_t>(port);
    s->session.protocol = static_cast<uint32_t>(protocol);
    s->session.client_type = static_cast<uint32_t>(client_type);
    s->session.udp = cl.options.contains("--udp");
    s->session.timeout = milliseconds(timeout);
    s->http_port = static_cast<uint16_t>(http_port);
    s->json = cl.options.contains("--json");
    s->wait = milliseconds(wait);
    // --to is converted only when it is given, so the broadcast address and NR_DISCOVERY_PORT stay
    // the defaults.
    return cl.options.contains("--to") ? read_destination(cl.options.at("--to"), s, error) : NR_OK;
}

// Returns the status it was given, so callers can write `return fail(...)`. The pointer to --help
// is printed only for usage errors (NR_EXIT_USAGE).
int fail(const streams &io, const std::string &error, int status)
{
    io.err << "norvane-remote: " << error << "\n";
    if (status == NR_EXIT_USAGE) {
        io.err << "Try 'norvane-remote --help' for more information.\n";
    }
    return status;
}

// Answers are printed one per line as address, a tab, then the session port. If nobody answers,
// the command fails with exit status 1 even though the lookup itself worked.
int run_discover(const command_line &cl, const settings &s, const streams &io)
{
    std::vector<found_server> found;
    std::string error;
    if (cl.words.size() != 1) {
        return fail(io, "usage: discover [--to ADDR[:PORT]] [--wait MS]", NR_EXIT_USAGE);
    }
    if (discover(s.to, s.discovery_port, s.wait, &found, &error) != NR_OK) {
        return fail(io, error, NR_EXIT_FAILED);
    }
    for (const found_server &f : found) {
        io.out << f.address << "\tsession port " << f.session_port << "\n";
    }
    return found.empty() ? fail(io, "no server answered within " + std::to_string(s.wait.count()) + " ms",
                                NR_EXIT_FAILED)
                         : NR_EXIT_OK;
}

// Serves both "interactive" and every action verb; remote_main sends action verbs here. The
// arguments are checked before the session is opened, so a usage error never contacts the server.
int run_session_command(const command_line &cl, const settings &s, const streams &io)
{
    action a;
    std::string error;
    const bool interactive = cl.words[0] == "interactive";
    // "interactive" takes no arguments. Any other word must parse as an action, and parse_action
    // supplies the usage message.
    if (interactive ? cl.words.size() != 1 : parse_action(cl.words, &a, &error) != NR_OK) {
        return fail(io, interactive ? "usage: interactive" : error, NR_EXIT_USAGE);
    }
    session phone;
    if (phone.open(s.session, &error) != NR_OK) {
        return fail(io, error, NR_EXIT_FAILED);
    }
    if (interactive) {
        // The interactive loop's own result becomes the exit status.
        return run_interactive(phone, io.in, io.out, io.err, io.terminal);
    }
    return run_action(phone, a, io.out, &error) == NR_OK ? NR_EXIT_OK : fail(io, error, NR_EXIT_FAILED);
}

// One HTTP exchange whose reply must be 200 with a MessagePack body.
int http_fetch(const settings &s, const std::string &method, const std::string &path, const std::string &body,
               mp_value *reply, std::string *error)
{
    // The HTTP interface uses the same --host as the session, but on --http-port. Its deadline is
    // derived from --timeout.
    sockaddr_in addr{};
    http_reply http;
    if (resolve_ipv4(s.session.host, s.http_port, &addr, error) != NR_OK ||
        http_request(addr, method, path, body, after(s.session.timeout), &http, error) != NR_OK) {
        return NR_FAILED;
    }
    // Any status other than 200 fails. For example, a 404 becomes "GET /status: HTTP 404" followed
    // by the server's reason phrase.
    if (http.status != 200) {
        *error = method + " " + path + ": HTTP " + std::to_string(http.status) + " " + http.reason;
        return NR_FAILED;
    }
    if (!decode_msgpack(http.body, reply)) {
        *error = method + " " + path + ": the reply is not MessagePack";
        return NR_FAILED;
    }
    return NR_OK;
}

// GETs the path and prints the reply as JSON with --json, or as `render` writes it for a person.
int show(const settings &s, const std::string &path, std::string (*render)(const mp_value &, uint64_t),
         const streams &io)
{
    mp_value reply;
    std::string error;
    if (http_fetch(s, "GET", path, "", &reply, &error) != NR_OK) {
        return fail(io, error, NR_EXIT_FAILED);
    }
    // The renderer receives the current Unix time in whole seconds, so the plain-text output can
    // relate the reply's timestamps to now.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    io.out << (s.json ? to_json(reply) + "\n"
                      : render(reply, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count())));
    return NR_EXIT_OK;
}

// POSTs the body; the reply must be {result: "success"}, or the server's message is reported.
int post(const settings &s, const std::string &path, const std::string &body, const streams &io)
{
    mp_value reply;
    std::string error;
    if (http_fetch(s, "POST", path, body, &reply, &error) != NR_OK) {
        return fail(io, error, NR_EXIT_FAILED);
    }
    // Any "result" other than "success" counts as a refusal, and the server's "message" is passed
    // on in the error.
    return reply["result"].text() == "success" ? NR_EXIT_OK
                                                : fail(io, "the server refused: " + reply["message"].text(), NR_EXIT_FAILED);
}

int run_status(const command_line &cl, const settings &s, const streams &io)
{
    // Accepts no arguments besides "status"; --json only changes how the reply is printed.
    return cl.words.size() == 1 ? show(s, "/status", status_text, io)
                                : fail(io, "usage: status [--json]", NR_EXIT_USAGE);
}

int run_phones(const command_line &cl, const settings &s, const streams &io)
{
    // The only decisions accepted; anything else is a usage error before any request is made.
    static const std::vector<std::string> verbs = {"allow", "allow-once", "deny", "forget"};
    if (cl.words.size() == 1) {
        return show(s, "/phones", phones_text, io);
    }
    // A decision needs exactly the verb and one identity. --json is refused here because a POST
    // prints nothing to format.
    if (cl.words.size() != 3 || s.json || std::find(verbs.begin(), verbs.end(), cl.words[1]) == verbs.end()) {
        return fail(io, "usage: phones [--json] | phones allow|allow-once|deny|forget IDENTITY", NR_EXIT_USAGE);
    }
    std::string action = cl.words[1];
    // For example, "allow-once" is sent as "allow_once". The other verbs have no hyphen and are
    // sent as typed.
    std::replace(action.begin(), action.end(), '-', '_'); // the server's name of allow-once
    return post(s, "/phones", fields_body({{"action", action}, {"identity", cl.words[2]}}), io);
}

// pause, resume and ask-again: the words are the server's actions.
int run_pause(const command_line &cl, const settings &s, const streams &io)
{
    // Serves pause, resume and ask-again. The command word is sent unchanged as the action, and
    // any extra word or --json is a usage error.
    return cl.words.size() == 1 && !s.json ? post(s, "/phones", fields_body({{"action", cl.words[0]}}), io)
                                           : fail(io, "usage: " + cl.words[0], NR_EXIT_USAGE);
}

int config_get(const command_line &cl, const settings &s, const streams &io)
{
    mp_value entries;
    std::string error, text;
    // "config get" alone leaves the name empty, and "config get logger.level" asks for that one
    // entry.
    const std::string name = cl.words.size() == 3 ? cl.words[2] : "";
    if (http_fetch(s, "GET", "/config", "", &entries, &error) != NR_OK) {
        return fail(io, error, NR_EXIT_FAILED);
    }
    // Raw JSON is printed only for the whole file. With a name, --json is ignored and config_text
    // prints the single value.
    if (s.json && name.empty()) {
        io.out << to_json(entries) << "\n";
        return NR_EXIT_OK;
    }
    // config_text returns false when the named entry is absent. The message then names what was
    // asked for.
    if (!config_text(entries, name, &text)) {
        return fail(io, "the configuration has no entry " + name, NR_EXIT_FAILED);
    }
    io.out << text;
    return NR_EXIT_OK;
}

int config_set(const command_line &cl, const settings &s, const streams &io)
{
    std::vector<config_entry> entries;
    for (size_t n = 2; n < cl.words.size(); ++n) {
        const std::string &w = cl.words[n];
        const size_t dot = w.find('.');
        const size_t eq = w.find('=');
        // The section must be non-empty, and '=' must come at least two characters after the first
        // dot, so the key is non-empty. "a.=1" (dot 1, '=' at 2) and "a=b.c" are refused. The
        // value may be empty.
        if (dot == std::string::npos || eq == std::string::npos || dot == 0 || eq < dot + 2) {
            return fail(io, "'" + w + "' is not SECTION.KEY=VALUE", NR_EXIT_USAGE);
        }
        // "logger.level=DEBUG" has its dot at 6 and '=' at 12, giving section "logger", key
        // "level" and value "DEBUG". With "a.b.c=1" the key is "b.c".
        entries.push_back({w.substr(0, dot), w.substr(dot + 1, eq - dot - 1), w.substr(eq + 1)});
    }
    // Every word is checked before anything is sent, so one bad entry aborts the whole change. The
    // valid ones then go in a single POST.
    return post(s, "/config", config_body(entries), io);
}

int run_config(const command_line &cl, const settings &s, const streams &io)
{
    const std::string verb = cl.words.size() >= 2 ? cl.words[1] : "";
    // "get" takes at most one name. "set" needs at least one entry and refuses --json. "keys"
    // takes nothing and fetches the schema view.
    if (verb == "get" && cl.words.size() <= 3) {
        return config_get(cl, s, io);
    }
    if (verb == "set" && cl.words.size() >= 3 && !s.json) {
        return config_set(cl, s, io);
    }
    if (verb == "keys" && cl.words.size() == 2) {
        return show(s, "/config?schema=1", config_keys_text, io);
    }
    return fail(io, "usage: config get [SECTION.KEY] | config set SECTION.KEY=VALUE... | config keys", NR_EXIT_USAGE);
}

// `usage` holds the usage on its first line and an explanation on the following lines. run_help
// prints all of it after "Usage: norvane-remote [OPTIONS] ".
struct command_entry {
    const char *name;
    const char *usage;
    unsigned scope;
    int (*run)(const command_line &, const settings &, const streams &);
};

// The commands that are not actions. Action verbs are absent here and are recognised through
// is_action instead. Three of the words share run_pause, which sends the word itself.
const command_entry k_commands[] = {
    {"discover", "discover [--to ADDR[:PORT]] [--wait MS]\n  List the Norvane servers that answer a discovery request on UDP "
                 "port 45101: each address\n  with its session port.",
     SC_DISCOVER, run_discover},
    {"interactive", "interactive\n  Open one session and run the commands read from standard input, one per line:\n"
                    "  move 100 -20 --duration 200 | click right | key ctrl+a | type Hello there | get |\n"
                    "  heartbeat | wait MS | help | quit",
     SC_SESSION, run_session_command},
    {"status", "status [--json]\n  Show the server's state, listeners, log file and connected phones.", SC_HTTP,
     run_status},
    {"phones", "phones [--json] | phones allow|allow-once|deny|forget IDENTITY\n  List the phones waiting to be "
               "admitted and the trusted ones, or decide about one:\n  allow admits it and trusts it from now on, "
               "allow-once admits it for this session,\n  deny turns it away, forget stops trusting it.",
     SC_HTTP, run_phones},
    {"pause", "pause\n  Make the server ignore every phone's input until resume.", SC_HTTP, run_pause},
    {"resume", "resume\n  Make the server act on the phones' input again after pause.", SC_HTTP, run_pause},
    {"ask-again", "ask-again\n  Have the desktop ask again for remote input after its dialog was refused.", SC_HTTP,
     run_pause},
    {"config", "config get [SECTION.KEY] [--json] | config set SECTION.KEY=VALUE... | config keys [--json]\n  Read the "
               "configuration file through the server, change entries in it, or list the keys the server reads with "
               "their defaults and what they take.",
     SC_HTTP, run_config},
};

const command_entry *find_command(const std::string &name)
{
    for (const command_entry &c : k_commands) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

std::string main_help()
{
    std::string text = k_usage;
    for (const verb_help &v : action_help()) {
        std::string usage = v.usage;
        // Pads each usage to 35 characters so that short usages share a summary column. A longer
        // usage still gets one space before its summary.
        usage.resize(std::max<size_t>(usage.size() + 1, 35), ' ');
        text += "  " + usage + v.summary + "\n";
    }
    return text + k_usage_end;
}

// Commands are looked up before action verbs. Help for "key" also lists the key names it accepts.
int run_help(const std::string &topic, const streams &io)
{
    if (topic.empty()) {
        io.out << main_help();
        return NR_EXIT_OK;
    }
    if (const command_entry *c = find_command(topic)) {
        io.out << "Usage: norvane-remote [OPTIONS] " << c->usage << "\n";
        return NR_EXIT_OK;
    }
    for (const verb_help &v : action_help()) {
        if (topic == v.name) {
            io.out << "Usage: norvane-remote [OPTIONS] " << v.usage << "\n  " << v.summary << "\n"
                   << (topic == "key" ? key_names() + "\n" : "");
            return NR_EXIT_OK;
        }
    }
    return fail(io, "no help for '" + topic + "'", NR_EXIT_USAGE);
}

// Every option given must apply to the command.
int check_scope(const command_line &cl, unsigned scope, const streams &io)
{
    // The map holds only long names stored by split_arguments, so find_option always finds them.
    // For example, --json (SC_HTTP) with discover (SC_DISCOVER) gives a zero mask, while --timeout
    // and --help (SC_ALL) pass everywhere.
    for (const auto &[name, value] : cl.options) {
        if ((find_option(name)->scope & scope) == 0) {
            return fail(io, name + " does not apply to " + cl.words[0], NR_EXIT_USAGE);
        }
    }
    return NR_EXIT_OK;
}

} // namespace

int remote_main(int argc, const char *const *argv, std::istream &in, std::ostream &out, std::ostream &err,
                bool interactive_terminal)
{
    const streams io{in, out, err, interactive_terminal};
    command_line cl;
    settings s;
    std::string error;
    // Option values are converted before anything else. A bad value therefore ends with exit
    // status 2 even with --help, or when the option does not apply to the command.
    if (split_arguments(argc, argv, &cl, &error) != NR_OK || read_settings(cl, &s, &error) != NR_OK) {
        return fail(io, error, NR_EXIT_USAGE);
    }
    const std::string command = cl.words.empty() ? "" : cl.words[0];
    // Help comes before the scope check, so --help works next to any option.
    if (command == "help" || cl.options.contains("--help")) {
        // "help" gives the main help and "help move" gives the help for move. "move --help" gives
        // move's help, and a lone "--help" gives the main help because the command is empty.
        return run_help(command == "help" && cl.words.size() > 1 ? cl.words[1] : command == "help" ? "" : command, io);
    }
    const command_entry *c = find_command(command);
    if (c == nullptr && !is_action(command)) {
        return fail(io, command.empty() ? "no command given" : "unknown command '" + command + "'", NR_EXIT_USAGE);
    }
    // Action verbs accept only session options; --json with "click", for example, is a usage
    // error.
    const unsigned scope = c != nullptr ? c->scope : SC_SESSION;
    if (const int rc = check_scope(cl, scope, io); rc != NR_EXIT_OK) {
        return rc;
    }
    return c != nullptr ? c->run(cl, s, io) : run_session_command(cl, s, io);
}

} // namespace nvremote
