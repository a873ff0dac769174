// The interactive mode: one session, one command per line from standard input.
#include "remote_interactive.h"

#include "remote_actions.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nvremote {

namespace {

constexpr const char *k_line_help =
    "One command per line, as on the command line without the program's options:\n"
    "  move 100 -20 --duration 200 | click right | scroll down 3 | key ctrl+a | type Hello there\n"
    "  get | heartbeat | power sleep --confirm\n"
    "  wait MS (pause) | help | quit\n";

// The words of a line; for "type" the rest of the line is one word, spaces kept.
std::vector<std::string> split_line(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    // When the first word is "type", the rest of the line after leading whitespace becomes one
    // word, inner spaces kept: "type  Hello  there" gives {"type", "Hello  there"}. A bare "type"
    // stays a single word for parse_action to judge.
    for (std::string w; in >> w;) {
        words.push_back(w);
        if (words.size() == 1 && w == "type") {
            std::string rest;
            std::getline(in >> std::ws, rest);
            if (!rest.empty()) {
                words.push_back(rest);
            }
            break;
        }
    }
    return words;
}

// Runs one line's words. NR_OK, NR_CLOSED when the session is gone, else NR_FAILED with the reason.
int run_line(session &s, const std::vector<std::string> &words, std::ostream &out, std::string *error)
{
    // help and wait belong to the interactive mode only; every other line goes through
    // parse_action.
    if (words[0] == "help") {
        out << k_line_help;
        return NR_OK;
    }
    if (words[0] == "wait") {
        char *end = nullptr;
        // Exactly one argument is required. Otherwise ms is -1, and the short-circuit at ms < 0
        // keeps the null end from being read.
        const long ms = words.size() == 2 ? std::strtol(words[1].c_str(), &end, 10) : -1;
        // *end must be the terminator, so trailing text such as "200ms" is rejected; the upper
        // limit is 10 minutes.
        if (ms < 0 || ms > 600000 || *end != '\0') {
            *error = "usage: wait MS (0 to 600000)";
            return NR_FAILED;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return NR_OK;
    }
    action a;
    if (parse_action(words, &a, error) != NR_OK) {
        return NR_FAILED;
    }
    return run_action(s, a, out, error);
}

} // namespace

int run_interactive(session &s, std::istream &in, std::ostream &out, std::ostream &err, bool prompt)
{
    int status = 0;
    std::string line;
    // The prompt is flushed before each read. The loop ends at end of input, and number counts
    // every line, blank and comment lines included, so error messages match the input.
    for (int number = 1; (prompt ? out << "> " << std::flush : out) && std::getline(in, line); ++number) {
        const std::vector<std::string> words = split_line(line);
        // Words are never empty, so words[0][0] exists; lines whose first word starts with "#" are
        // comments.
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        if (words[0] == "quit" || words[0] == "exit") {
            break;
        }
        std::string error;
        const int rc = run_line(s, words, out, &error);
        // Output is flushed before any error goes to err, so the two streams stay in order.
        out << std::flush;
        if (rc != NR_OK) {
            err << "norvane-remote: line " << number << ": " << error << std::endl;
            // One failure makes the result 1, but later lines still run unless the session closed.
            status = 1;
        }
        if (rc == NR_CLOSED) {
            break;
        }
    }
    return status;
}

} // namespace nvremote
