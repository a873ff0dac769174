// Calls of the input bridge from the command line, for the Wayland tests to drive what the server
// never asks for (absolute positions) and to end an instance with keys still held:
//   bridge_call BACKEND [move X Y MODE | button CODE DIRECTION | key CODE DIRECTION | text TEXT]...
// Exits 0 when every call returned 0, else 1 after naming the first that did not.
#include "inputbridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int32_t number(const char *text)
{
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// Runs the call at argv[at]; the index of the next one, or 0 when the call is unknown or failed.
int run(int argc, char **argv, int at)
{
    std::string_view name = argv[at];
    int32_t result = -1;
    int next = 0;
    if (name == "move" && at + 3 < argc) {
        result = move_mouse(number(argv[at + 1]), number(argv[at + 2]), number(argv[at + 3]));
        next = at + 4;
    } else if (name == "button" && at + 2 < argc) {
        result = mouse_button(static_cast<uint32_t>(number(argv[at + 1])), number(argv[at + 2]));
        next = at + 3;
    } else if (name == "key" && at + 2 < argc) {
        result = key_action(static_cast<uint32_t>(number(argv[at + 1])), number(argv[at + 2]));
        next = at + 3;
    } else if (name == "text" && at + 1 < argc) {
        result = enter_text(argv[at + 1]);
        next = at + 2;
    }
    if (result != 0) {
        std::fprintf(stderr, "bridge_call: %s at argument %d gave %d\n", argv[at], at, result);
        return 0;
    }
    return next;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || select_backend(argv[1], "") != 0) {
        std::fprintf(stderr, "usage: bridge_call BACKEND [move X Y MODE | button CODE DIRECTION | key CODE DIRECTION | text TEXT]...\n");
        return 1;
    }
    for (int at = 2; at < argc;)
        if ((at = run(argc, argv, at)) == 0)
            return 1;
    return 0;
}
