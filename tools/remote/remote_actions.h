// What a phone does, written as words: "move 10 -5 --duration 200", "click right", "key ctrl+a",
// "type hello", "get", "power sleep --confirm", "heartbeat". The one-shot commands and the lines of
// the interactive mode are both parsed and run here.
#pragma once

#include "remote_keys.h"
#include "remote_session.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace nvremote {

struct action {
    std::string verb;
    int32_t first = 0;  // move: x in hundredths; clicks: button; scroll: steps; power: operation
    int32_t second = 0; // move: y in hundredths; clicks: operation; scroll: direction
    std::chrono::milliseconds duration{0}; // move: how long the finger takes
    std::vector<key_stroke> keys;
    int32_t key_op = 2; // 0 press, 1 release, 2 press and release
    std::string text;
};

struct verb_help {
    const char *name;
    const char *usage;
    const char *summary;
};

// Every action's usage line and summary, in the order of the help text.
const std::vector<verb_help> &action_help();

// True when the word names an action.
bool is_action(const std::string &word);

// Parses one action from its words (the verb first). NR_OK, or NR_FAILED with a usage error.
[[nodiscard]] int parse_action(const std::vector<std::string> &words, action *out, std::string *error);

// Runs the action on an open session; what it fetched (a text, a round-trip time) goes to out.
// NR_OK, or an error code with the reason.
[[nodiscard]] int run_action(session &s, const action &a, std::ostream &out, std::string *error);

// A whole number from min to max; NR_FAILED with an error naming `what` otherwise.
[[nodiscard]] int parse_integer(const std::string &text, int32_t min, int32_t max, const char *what, int32_t *out,
                                std::string *error);

// The hundredths of each frame of a move of (x, y) hundredths spread over `frames` frames.
std::vector<std::pair<int32_t, int32_t>> spread_move(int32_t x, int32_t y, int frames, uint32_t protocol);

} // namespace nvremote
