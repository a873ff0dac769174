// The interactive mode: one session, one command per line from standard input.
#pragma once

#include "remote_session.h"

#include <istream>
#include <ostream>

namespace nvremote {

// Runs the actions read line by line ("move 10 0", "type hello world", "wait 200", "quit"). A line
// that fails is reported on err and the next one runs; a lost session ends the loop. With `prompt`,
// "> " is shown before each line. 0 when every line succeeded, 1 otherwise.
int run_interactive(session &s, std::istream &in, std::ostream &out, std::ostream &err, bool prompt);

} // namespace nvremote
