// Stands in for the server in the shutdown tests: named "server", started with a configuration path,
// says "ready" once its handler is set, and exits 0 only on SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

int main()
{
    struct sigaction action = {};
    action.sa_handler = [](int) { _exit(0); };
    sigaction(SIGTERM, &action, nullptr);
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        pause();
}
