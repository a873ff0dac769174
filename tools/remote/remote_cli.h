// The norvane-remote command line: options, commands, help texts and exit statuses.
#pragma once

#include <istream>
#include <ostream>

namespace nvremote {

// Exit statuses of norvane-remote.
constexpr int NR_EXIT_OK = 0;
constexpr int NR_EXIT_FAILED = 1; // the server refused, failed or did not answer
constexpr int NR_EXIT_USAGE = 2;  // wrong arguments; nothing was sent

// Runs the command line; standard streams are passed in so the whole tool can be driven from a test.
int remote_main(int argc, const char *const *argv, std::istream &in, std::ostream &out, std::ostream &err,
                bool interactive_terminal);

} // namespace nvremote
