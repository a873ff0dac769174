// norvane-remote: drives a Norvane server from a terminal or a script, the way a phone does.
#include "remote_cli.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char **argv)
{
    return nvremote::remote_main(argc, argv, std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0);
}
