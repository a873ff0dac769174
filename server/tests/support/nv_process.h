// Test support: temporary folders, free loopback ports, and the built server run as a child process
// whose output the test can wait on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nv_test {

using namespace std::chrono_literals;

// A fresh folder under the system's temporary folder, removed with its content at the end.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &content);
std::string read_file(const std::string &path);

// A port the system just handed out on 127.0.0.1 and took back (SOCK_STREAM or SOCK_DGRAM).
int free_port(int type);

// Polls `done` until it holds or the timeout passes; true when it held.
bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s);

// A program run as a child with its standard output and error collected.
class child_process {
public:
    // Starts argv[0] with the given arguments; `env` entries are added to (or replace) the
    // test's environment.
    explicit child_process(const std::vector<std::string> &argv,
                           const std::map<std::string, std::string> &env = {});
    ~child_process();  // kills the child if it still runs
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    pid_t pid() const { return pid_; }
    std::string output() const;  // everything written so far
    bool wait_for_output(const std::string &text, std::chrono::milliseconds timeout = 10s) const;
    void signal(int sig) const;
    // True once the child has installed a handler for the signal (it is safe to send it then).
    bool catches(int sig) const;
    // The raw wait status once the child ended, or -1 when it did not end in time.
    int wait_exit(std::chrono::milliseconds timeout = 10s);

private:
    void collect(int fd);

    pid_t pid_ = -1;
    int status_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::string output_;
};

// The built server with a configuration of its own in a temporary folder. `config` is the file's
// text; "{session}", "{command}" and "{http}" in it are replaced by free loopback ports.
class server_process {
public:
    // `binary` is the server executable to run (a copy may sit in a folder of the test's own).
    explicit server_process(const std::string &config,
                            const std::map<std::string, std::string> &env = {},
                            const std::string &binary = NV_SERVER_BIN);
    child_process &proc() { return *proc_; }
    int session_port() const { return session_port_; }
    int command_port() const { return command_port_; }
    int http_port() const { return http_port_; }
    const std::string &config_path() const { return config_path_; }
    const temp_dir &dir() const { return dir_; }

private:
    temp_dir dir_;
    int session_port_;
    int command_port_;
    int http_port_;
    std::string config_path_;
    std::unique_ptr<child_process> proc_;
};

// A configuration with every listener on a free loopback port, logging at `level` to the console.
std::string loopback_config(const std::string &level = "INFO");

}  // namespace nv_test
