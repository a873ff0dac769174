// Power and control: power off, restart and sleep. A script of the user's, or one shipped beside
// the server, runs first; the system's command runs when the script does not succeed.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/host.h"
#include "zu_event.h"
#include "zu_event_params.h"
#include "zu_log_fold.h"
#include "zu_logger.h"
#include "zu_server_handler.h"
#include "zu_utils.h"

extern char **environ;

namespace {

struct power_row {
    const char *script;
    host_power_action action;
    const char *trace;
    const char *failure;  // WARN format for a failed system command
};

constexpr power_row k_poweroff = {"poweroff", HOST_POWER_OFF, "Power (shutdown) request received",
                                  "Shutdown command returned code %d"};
constexpr power_row k_restart = {"restart", HOST_RESTART, "Restart request received",
                                 "Restart command returned code %d"};
constexpr power_row k_sleep = {"sleep", HOST_SLEEP, "Sleep request received", "Sleep command returned code %d"};

std::string script_path(const char *name)
{
    std::string dir = zu_app_dir();
    if (!dir.empty()) {
        std::string user_script = dir + "/scripts/" + name + ".sh";
        struct stat st;
        if (stat(user_script.c_str(), &st) == 0)
            return user_script;
    }
    char exe[1024];
    std::string exe_dir = ".";
    if (zu_get_executable_path(exe, sizeof exe) == 0 && zu_get_dir_path(exe) != nullptr)
        exe_dir = exe;
    return exe_dir + "/../Resources/scripts/" + name + ".sh";
}

void run_power(const power_row &row)
{
    if (zu_run_power_script(row.script) != 0) {
        int status = system(host_power_command(row.action));
        if (status != 0)
            ZU_LOG(ZU_LOG_WARN, row.failure, status);
    }
}

// The script or command runs on a thread of its own, so the loop goes on serving; the answer is
// sent once it has returned.
zu_event *run_power_action(const power_row &row, zu_event *request)
{
    ZU_LOG(ZU_LOG_TRACE, "%s", row.trace);
    zu_event *response = assign_response(request, 0);
    if (response == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to allocate response event");
        return nullptr;
    }
    try {
        std::thread([&row, response, route = zu_current_reply_route()] {
            run_power(row);
            zu_send_later(route, response);
        }).detach();
    } catch (const std::system_error &) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to start the power action");
        zu_free_event(response);
    }
    return nullptr;
}

}  // namespace

int zu_run_power_script(const char *name)
{
    // The path goes to the shell as an argument, never inside a command line, so no character of
    // a home or install folder can change what runs.
    std::string path = script_path(name);
    char sh[] = "/bin/sh";
    char *argv[] = {sh, path.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

zu_event *handle_poweroff(bufferevent *, zu_event *request)
{
    return run_power_action(k_poweroff, request);
}

zu_event *handle_restart(bufferevent *, zu_event *request)
{
    return run_power_action(k_restart, request);
}

zu_event *handle_sleep(bufferevent *, zu_event *request)
{
    return run_power_action(k_sleep, request);
}

zu_event *handle_control(bufferevent *bev, zu_event *request)
{
    if (request == nullptr || request->params == nullptr) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, zu_current_peer(), "CONTROL event missing parameters");
        return nullptr;
    }
    int32_t op = static_cast<const zu_common_request *>(request->params)->lparam;
    switch (op) {
    case 1: return handle_poweroff(bev, request);
    case 2: return handle_restart(bev, request);
    case 3: return handle_sleep(bev, request);
    default: break;
    }
    ZU_LOG_FOLDED(ZU_LOG_WARN, zu_current_peer(), "Unknown CONTROL op: %d", op);
    return assign_response(request, 0);
}
