// What a phone does, written as words, parsed into requests and run on a session.
#include "remote_actions.h"

#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <thread>

namespace nvremote {

namespace {

using std::chrono::milliseconds;
using args_t = std::vector<std::string>;

// A touch screen reports about every 8 ms; a spread move sends one frame per report.
constexpr milliseconds k_frame_interval{8};
// These are the limits of a move per axis in pixels, of scroll steps and of a move's duration in
// milliseconds. The error texts quote the same numbers.
constexpr double k_max_pixels = 100000;
constexpr int32_t k_max_scroll = 1000;
constexpr int32_t k_max_duration_ms = 600000;

// A word the user types, paired with the value sent for it.
struct word_value {
    const char *word;
    int32_t value;
};

// A word's value is its position in the table, except for power operations, which start at 1.
constexpr word_value k_buttons[] = {{"left", 0}, {"right", 1}, {"middle", 2}};
constexpr word_value k_click_ops[] = {{"press", 0}, {"release", 1}, {"click", 2}, {"double", 3}};
constexpr word_value k_directions[] = {{"up", 0}, {"down", 1}, {"left", 2}, {"right", 3}};
constexpr word_value k_power_ops[] = {{"off", 1}, {"restart", 2}, {"sleep", 3}};

// This is a linear search by exact text. It gives -1 for an unknown word, and callers test for a
// negative result.
template <size_t N>
int32_t find_word(const word_value (&table)[N], const std::string &word)
{
    for (const word_value &w : table) {
        if (word == w.word) {
            return w.value;
        }
    }
    return -1;
}

// This stores the message and gives NR_FAILED, so a parser can report and return in one statement.
int fail(std::string *error, const std::string &text)
{
    *error = text;
    return NR_FAILED;
}

// Removes a flag from the arguments; true when it was there.
bool take_flag(args_t &args, const std::string &name)
{
    // Only the first copy is removed. A repeated flag stays in args, and expect_count then rejects
    // it as an unknown option.
    const auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) {
        return false;
    }
    args.erase(it);
    return true;
}

// Removes "--name VALUE", "--name=VALUE" or "-s VALUE" and stores the value (left as it was when the
// option is absent). NR_FAILED when the value is missing.
int take_option(args_t &args, const std::string &name, const std::string &short_name, std::string *value,
                std::string *error)
{
    for (auto it = args.begin(); it != args.end(); ++it) {
        // rfind at position 0 is a prefix test, so "--duration=250" gives "250".
        if (it->rfind(name + "=", 0) == 0) {
            *value = it->substr(name.size() + 1);
            args.erase(it);
            return NR_OK;
        }
        // The next word is taken as the value even when it starts with '-'. Only the first
        // occurrence is removed, so a second copy later fails as an unknown option.
        if (*it == name || *it == short_name) {
            if (it + 1 == args.end()) {
                return fail(error, name + " needs a value");
            }
            *value = *(it + 1);
            args.erase(it, it + 2);
            return NR_OK;
        }
    }
    return NR_OK;
}

int parse_hundredths(const std::string &text, int32_t *out, std::string *error)
{
    char *end = nullptr;
    // A move is kept in hundredths of a pixel, rounded to the nearest one. "0.5" gives 50 and
    // "-1.234" gives -123. strtod also accepts forms such as "1e2". The 100000 bound keeps the
    // result (at most 10000000) well inside int32.
    const double pixels = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(pixels) || std::fabs(pixels) > k_max_pixels) {
        return fail(error, "a move is a number of pixels from -100000 to 100000, not '" + text + "'");
    }
    *out = static_cast<int32_t>(std::lround(pixels * 100));
    return NR_OK;
}

int expect_count(const args_t &args, size_t min, size_t max, const char *usage, std::string *error)
{
    for (const std::string &a : args) {
        // A word starting with '-' counts as an option unless its second character is a digit or
        // '.'. This lets negative numbers such as "-5" and "-.5" through as arguments.
        if (a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1])) && a[1] != '.') {
            return fail(error, "unknown option " + a + "; usage: " + usage);
        }
    }
    if (args.size() < min || args.size() > max) {
        return fail(error, std::string("usage: ") + usage);
    }
    return NR_OK;
}

int parse_move(args_t &args, action *a, std::string *error)
{
    std::string duration;
    // The option is removed before the count, so "move 3 4 -d 100" and "move -d 100 3 4" both
    // leave two arguments. The first failing step's message is kept.
    if (take_option(args, "--duration", "-d", &duration, error) != NR_OK ||
        expect_count(args, 2, 2, "move DX DY [--duration MS]", error) != NR_OK ||
        parse_hundredths(args[0], &a->first, error) != NR_OK || parse_hundredths(args[1], &a->second, error) != NR_OK) {
        return NR_FAILED;
    }
    int32_t ms = 0;
    // No duration, or an empty one, means 0 ms, which run_move turns into a single frame.
    if (!duration.empty() && parse_integer(duration, 0, k_max_duration_ms, "--duration", &ms, error) != NR_OK) {
        return NR_FAILED;
    }
    a->duration = milliseconds(ms);
    return NR_OK;
}

int parse_button(args_t &args, action *a, std::string *error)
{
    if (expect_count(args, 0, 1, "click|double|press|release [left|right|middle]", error) != NR_OK) {
        return NR_FAILED;
    }
    // Without an argument the button is left. The verb itself picks the operation, so "double
    // right" gives button 1 and operation 3.
    a->first = args.empty() ? 0 : find_word(k_buttons, args[0]);
    a->second = find_word(k_click_ops, a->verb);
    // args[0] is read only when the lookup failed, which needs an argument.
    return a->first >= 0 ? NR_OK : fail(error, "unknown button '" + args[0] + "' (left, right or middle)");
}

int parse_scroll(args_t &args, action *a, std::string *error)
{
    if (expect_count(args, 1, 2, "scroll up|down|left|right [STEPS]", error) != NR_OK) {
        return NR_FAILED;
    }
    a->second = find_word(k_directions, args[0]);
    if (a->second < 0) {
        return fail(error, "unknown direction '" + args[0] + "' (up, down, left or right)");
    }
    // The default is 1 step. An explicit STEPS must be from 1 to 1000.
    a->first = 1;
    return args.size() < 2 ? NR_OK : parse_integer(args[1], 1, k_max_scroll, "STEPS", &a->first, error);
}

int parse_keys(args_t &args, action *a, std::string *error)
{
    // The flags are removed before counting, so they may stand anywhere among the keys.
    const bool press = take_flag(args, "--press");
    const bool release = take_flag(args, "--release");
    if (press && release) {
        return fail(error, "--press and --release exclude each other");
    }
    // The operation is 0 (press), 1 (release) or 2 (press and release), and it applies to every
    // key of the action.
    a->key_op = press ? 0 : release ? 1 : 2;
    // A maximum of args.size() sets no upper bound. Only an empty key list fails the count.
    if (expect_count(args, 1, args.size(), "key [--press|--release] KEY...", error) != NR_OK) {
        return NR_FAILED;
    }
    for (const std::string &chord : args) {
        key_stroke stroke;
        if (parse_key(chord, &stroke, error) != NR_OK) {
            return NR_FAILED;
        }
        a->keys.push_back(stroke);
    }
    return NR_OK;
}

int parse_text(args_t &args, action *a, std::string *error)
{
    if (args.empty()) {
        return fail(error, "usage: type TEXT...");
    }
    for (const std::string &word : args) {
        // The words are joined by single spaces, so spacing inside one shell-quoted word is kept
        // but spacing between words becomes one space.
        a->text += (a->text.empty() ? "" : " ") + word;
    }
    // run_text hands the text over as a C string pointer, where a zero byte would end it early.
    return a->text.find('\0') == std::string::npos ? NR_OK : fail(error, "a text cannot hold a zero byte");
}

int parse_nothing(args_t &args, action *a, std::string *error)
{
    // The same parser serves both verbs, and its usage text is picked by the verb.
    return expect_count(args, 0, 0, a->verb == "get" ? "get" : "heartbeat", error);
}

int parse_power(args_t &args, action *a, std::string *error)
{
    const bool confirmed = take_flag(args, "--confirm");
    if (expect_count(args, 1, 1, "power off|restart|sleep --confirm", error) != NR_OK) {
        return NR_FAILED;
    }
    // The operation word is checked before the confirmation, so a misspelt operation is reported
    // first.
    a->first = find_word(k_power_ops, args[0]);
    if (a->first < 0) {
        return fail(error, "unknown power operation '" + args[0] + "' (off, restart or sleep)");
    }
    return confirmed ? NR_OK
                     : fail(error, "power " + args[0] + " acts on the whole computer; add --confirm to really do it");
}

int send_and_sync(session &s, uint32_t type, const void *block, uint64_t size, std::string *error)
{
    // The server is synced only after a successful send. A failed send returns its own code.
    const int rc = s.send(type, block, size, error);
    return rc == NR_OK ? s.sync(error) : rc;
}

int run_move(session &s, const action &a, std::ostream &, std::string *error)
{
    // There is one frame per 8 ms of duration, and at least one. For example, 100 ms gives 12
    // frames and 0 ms gives 1.
    const int frames = std::max<int>(1, static_cast<int>(a.duration / k_frame_interval));
    const auto start = std::chrono::steady_clock::now();
    int i = 0;
    for (const auto &[x, y] : spread_move(a.first, a.second, frames, s.options().protocol)) {
        // Each frame waits until start + 8 ms × its index. The first frame goes at once, and a
        // slow send does not push the later frames back.
        std::this_thread::sleep_until(start + k_frame_interval * i++);
        const zu_common_request step{x, y};
        // The first failed send ends the move, and no MOUSE_STOP is sent.
        if (const int rc = s.send(MOUSE_MOVE, &step, sizeof step, error); rc != NR_OK) {
            return rc;
        }
    }
    // MOUSE_STOP follows the last frame, then one sync.
    return send_and_sync(s, MOUSE_STOP, nullptr, 0, error);
}

int run_click(session &s, const action &a, std::ostream &, std::string *error)
{
    // first is the button and second the operation, both as parse_button set them.
    const zu_common_request click{a.first, a.second};
    return send_and_sync(s, MOUSE_CLICK, &click, sizeof click, error);
}

int run_scroll(session &s, const action &a, std::ostream &, std::string *error)
{
    // first is the step count and second the direction.
    const zu_common_request scroll{a.first, a.second};
    return send_and_sync(s, MOUSE_SCROLL, &scroll, sizeof scroll, error);
}

int run_keys(session &s, const action &a, std::ostream &, std::string *error)
{
    for (const key_stroke &k : a.keys) {
        // Each key goes in its own KEYBOARD request with the shared operation. The server is
        // synced once after all of them.
        const zu_keyboard_request key{k.key, a.key_op, k.modifiers};
        if (const int rc = s.send(KEYBOARD, &key, sizeof key, error); rc != NR_OK) {
            return rc;
        }
    }
    return s.sync(error);
}

int run_text(session &s, const action &a, std::ostream &, std::string *error)
{
    // The encoder only reads the text.
    const zu_text_params text{const_cast<char *>(a.text.c_str())};
    return send_and_sync(s, INPUT_TEXT, &text, sizeof text, error);
}

int run_get(session &s, const action &, std::ostream &out, std::string *error)
{
    frame reply;
    std::string text;
    // INPUT_GET waits for a reply frame, and its text is decoded and printed on its own line.
    const int rc = s.request(INPUT_GET, nullptr, 0, &reply, error);
    if (rc != NR_OK) {
        return rc;
    }
    if (!decode_text_reply(reply, &text)) {
        return fail(error, "malformed INPUT_GET response");
    }
    out << text << "\n";
    return NR_OK;
}

int run_power(session &s, const action &a, std::ostream &, std::string *error)
{
    // The power operation goes in first, with 0 as the second value. Only the request's result
    // code is returned, and the reply's content is not read.
    const zu_common_request control{a.first, 0};
    frame reply;
    return s.request(CONTROL, &control, sizeof control, &reply, error);
}

int run_heartbeat(session &s, const action &, std::ostream &out, std::string *error)
{
    const auto start = std::chrono::steady_clock::now();
    const int rc = s.sync(error);
    // This measures the round trip of one sync. It is printed in milliseconds with three decimals,
    // and only when the sync succeeded.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (rc == NR_OK) {
        out << "heartbeat answered in " << std::fixed << std::setprecision(3) << took.count() << " ms\n";
    }
    return rc;
}

// One row per verb: its help text, the parser that fills an action, and the runner that sends it.
struct verb_entry {
    verb_help help;
    int (*parse)(args_t &args, action *a, std::string *error);
    int (*run)(session &s, const action &a, std::ostream &out, std::string *error);
};

// The order here is the order action_help lists them. click, double, press and release share one
// parser and one runner, which tell them apart by the verb word.
const verb_entry k_verbs[] = {
    {{"move", "move DX DY [--duration MS]",
      "move the pointer by DX, DY pixels (0.5 allowed), over MS like a finger"},
     parse_move, run_move},
    {{"click", "click [left|right|middle]", "click a button (left by default)"}, parse_button, run_click},
    {{"double", "double [left|right|middle]", "double-click a button"}, parse_button, run_click},
    {{"press", "press [left|right|middle]", "press a button and keep it down (for drags)"}, parse_button, run_click},
    {{"release", "release [left|right|middle]", "release a pressed button"}, parse_button, run_click},
    {{"scroll", "scroll up|down|left|right [STEPS]", "turn the wheel by STEPS (1 by default, at most 1000)"},
     parse_scroll, run_scroll},
    {{"key", "key [--press|--release] KEY...", "strike keys: a, A, é, return, f5, ctrl+shift+t, volume-up"},
     parse_keys, run_keys},
    {{"type", "type TEXT...", "type a text into the focused window (words are joined by spaces)"}, parse_text,
     run_text},
    {{"get", "get", "print the text of the focused field (it selects all and copies it)"}, parse_nothing, run_get},
    {{"power", "power off|restart|sleep --confirm", "power the computer off, restart it or put it to sleep"},
     parse_power, run_power},
    {{"heartbeat", "heartbeat", "check that the server answers, and how fast"}, parse_nothing, run_heartbeat},
};

// The lookup is an exact, linear match on the verb's name. It gives nullptr when no verb has that
// name.
const verb_entry *find_verb(const std::string &name)
{
    for (const verb_entry &v : k_verbs) {
        if (name == v.help.name) {
            return &v;
        }
    }
    return nullptr;
}

} // namespace

int parse_integer(const std::string &text, int32_t min, int32_t max, const char *what, int32_t *out,
                  std::string *error)
{
    char *end = nullptr;
    // strtol is read in base 10, and the whole text must be used. A value past the range of long
    // comes back clamped to LONG_MAX or LONG_MIN, so it still fails the bounds. The check is done
    // on long before narrowing to int32.
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < min || value > max) {
        return fail(error, std::string(what) + " must be a whole number from " + std::to_string(min) + " to " +
                               std::to_string(max) + ", not '" + text + "'");
    }
    *out = static_cast<int32_t>(value);
    return NR_OK;
}

const std::vector<verb_help> &action_help()
{
    // The list is built on the first call and shared by every later call.
    static const std::vector<verb_help> help = [] {
        std::vector<verb_help> out;
        for (const verb_entry &v : k_verbs) {
            out.push_back(v.help);
        }
        return out;
    }();
    return help;
}

bool is_action(const std::string &word)
{
    return find_verb(word) != nullptr;
}

int parse_action(const std::vector<std::string> &words, action *out, std::string *error)
{
    // A missing or unknown first word fails before any argument is looked at.
    const verb_entry *verb = words.empty() ? nullptr : find_verb(words[0]);
    if (verb == nullptr) {
        return fail(error, words.empty() ? "no action given" : "unknown action '" + words[0] + "'");
    }
    action a;
    a.verb = words[0];
    args_t args(words.begin() + 1, words.end());
    // *out is written only after the verb's parser succeeded, so a failed parse leaves it as it
    // was.
    if (verb->parse(args, &a, error) != NR_OK) {
        return NR_FAILED;
    }
    *out = std::move(a);
    return NR_OK;
}

int run_action(session &s, const action &a, std::ostream &out, std::string *error)
{
    // a.verb must name a known verb, as parse_action ensures, because the lookup result is used
    // without a check.
    return find_verb(a.verb)->run(s, a, out, error);
}

std::vector<std::pair<int32_t, int32_t>> spread_move(int32_t x, int32_t y, int frames, uint32_t protocol)
{
    // Steps of whole quarters of a pixel add up exactly in the server's binary floating-point
    // remainders; the older protocol rounds every frame to whole pixels, so its steps are whole pixels.
    const int64_t quantum = protocol >= 3 ? 25 : 100;
    // This gives the total that should be reached by frame i, rounded to a whole quantum, and the
    // exact total on the last frame. Example: 1000 over 3 frames on protocol 3 reaches 325, 675
    // and 1000. On an older protocol it reaches 300, 700 and 1000.
    auto reached = [&](int32_t total, int i) {
        return i == frames ? total : static_cast<int32_t>(std::llround(double(total) * i / frames / quantum) * quantum);
    };
    std::vector<std::pair<int32_t, int32_t>> steps;
    for (int i = 1; i <= frames; ++i) {
        // Each step is the difference between two reached totals, so the steps always add up to
        // the requested total. In the example above they are 325, 350 and 325.
        steps.emplace_back(reached(x, i) - reached(x, i - 1), reached(y, i) - reached(y, i - 1));
    }
    return steps;
}

} // namespace nvremote
