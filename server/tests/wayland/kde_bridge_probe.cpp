// Places the pointer through the input bridge's kde backend: absolute motion, which the server
// (relative only) never asks for. Prints move_mouse's result.
// Usage: kde_bridge_probe X Y
#include "inputbridge.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3 || select_backend("kde", nullptr) != 0) {
        std::fprintf(stderr, "usage: kde_bridge_probe X Y\n");
        return 2;
    }
    int32_t result = move_mouse(std::atoi(argv[1]), std::atoi(argv[2]), 0);
    std::printf("%d\n", result);
    return result == 0 ? 0 : 1;
}
