// Power and control: power off, restart and sleep. A script of the user's, or one shipped beside
// the server, runs first; the system's command runs when the script does not succeed. Actions run
// in order on one worker thread of this module's, so the loop goes on serving while they do; the
// stop waits for them up to a deadline.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/host.h"
#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"
#include "core/zu_log_fold.h"
#include "core/zu_logger.h"
#include "dispatch/zu_server_handler.h"
#include "session/zu_client_manager.h"
#include "app/zu_server.h"
#include "core/zu_utils.h"

extern char **environ;

namespace {

struct power_row {
    const char *script;
    host_power_action action;
    const char *request;  // names the action in the INFO line that names the phone asking for it
    const char *failure;  // WARN format for a failed system command
};

constexpr power_row k_poweroff = {"poweroff", HOST_POWER_OFF, "Power off", "Shutdown command returned code %d"};
constexpr power_row k_restart = {"restart", HOST_RESTART, "Restart", "Restart command returned code %d"};
constexpr power_row k_sleep = {"sleep", HOST_SLEEP, "Sleep", "Sleep command returned code %d"};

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

struct power_job {
    const power_row *row;
    zu_event *response;  // sent once the action has returned
    zu_reply_route route;
};

// What the loop and the worker share. The worker holds it too, so one still running after the stop
// deadline never reads a freed queue.
struct power_queue {
    std::mutex mutex;
    std::condition_variable changed;  // a job added, one finished, or the stop asked
    std::deque<power_job> jobs;
    bool busy = false;  // a job is running
    bool stopping = false;
};

struct power_worker {
    std::shared_ptr<power_queue> queue;
    std::thread thread;
    // A process that ends without the stop (a test of the handlers alone) leaves the worker to the
    // exit, as any other thread.
    ~power_worker()
    {
        if (thread.joinable())
            thread.detach();
    }
};

// Loop thread only.
power_worker g_power;

// How long the stop waits for the actions already asked for.
constexpr std::chrono::seconds k_stop_deadline{5};

// The worker: runs the jobs in order, and ends once the stop was asked and none is left.
void work(const std::shared_ptr<power_queue> &queue)
{
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->changed.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
        if (queue->jobs.empty())
            return;
        power_job job = queue->jobs.front();
        queue->jobs.pop_front();
        queue->busy = true;
        lock.unlock();
        run_power(*job.row);
        zu_send_later(job.route, job.response);
        lock.lock();
        queue->busy = false;
        queue->changed.notify_all();
    }
}

// Hands the job to the worker, started at the first one. False when no thread could be started.
bool post_power_job(const power_job &job)
{
    if (!g_power.thread.joinable()) {
        auto queue = std::make_shared<power_queue>();
        try {
            g_power.thread = std::thread(work, queue);
        } catch (const std::system_error &) {
            return false;
        }
        g_power.queue = queue;
    }
    std::lock_guard lock(g_power.queue->mutex);
    g_power.queue->jobs.push_back(job);
    g_power.queue->changed.notify_all();
    return true;
}

zu_event *run_power_action(const power_row &row, zu_event *request)
{
    // Said at INFO with the phone: an action that ends the user's work must be traceable to who asked.
    const zu_client *client = get_client_by_id(request->uid);
    ZU_LOG(ZU_LOG_INFO, "%s requested by phone %s at %s (client %u)", row.request,
           client != nullptr ? client->identity : "?", client != nullptr ? client->address : zu_current_peer(),
           request->uid);
    zu_event *response = assign_response(request, 0);
    if (response == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to allocate response event");
        return nullptr;
    }
    if (!post_power_job({&row, response, zu_current_reply_route()})) {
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

void zu_power_stop()
{
    if (!g_power.thread.joinable())
        return;
    power_queue &queue = *g_power.queue;
    std::deque<power_job> left;
    bool drained = false;
    {
        std::unique_lock lock(queue.mutex);
        queue.stopping = true;
        queue.changed.notify_all();
        drained = queue.changed.wait_for(lock, k_stop_deadline, [&] { return queue.jobs.empty() && !queue.busy; });
        left.swap(queue.jobs);
    }
    for (const power_job &job : left)
        zu_free_event(job.response);
    if (drained) {
        g_power.thread.join();
    } else {
        ZU_LOG(ZU_LOG_WARN, "A power action still runs at the stop; %zu more not started", left.size());
        g_power.thread.detach();
    }
    g_power.queue.reset();
}
