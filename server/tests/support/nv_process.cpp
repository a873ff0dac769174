// Test support: temporary folders, free ports and child processes with collected output.
#include "nv_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace nv_test {

temp_dir::temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "nv-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the created folder's path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string &path, const std::string &content)
{
    // The temporary stream writes and closes by the end of the statement, so the file is complete
    // on return.
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int free_port(int type)
{
    // Binding port 0 on loopback lets the kernel pick a free port, read back by getsockname. The
    // socket is closed, so the port is only likely to stay free.
    int fd = socket(AF_INET, type, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return ntohs(addr.sin_port);
}

bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // done is checked before the deadline, so a condition already true succeeds even with zero
    // timeout. Otherwise it is polled every 5 ms.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

child_process::child_process(const std::vector<std::string> &argv,
                             const std::map<std::string, std::string> &env)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    // In the child, stdout and stderr both go into the pipe. env is set on top of the inherited
    // environment.
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // execv does no PATH search: argv[0] must be a path. Exit code 127 marks a failed exec.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent closes its write end, so the reader sees end of file once the child side closes
    // it.
    close(out[1]);
    reader_ = std::thread(&child_process::collect, this, out[0]);
}

child_process::~child_process()
{
    // A status_ still -1 means the child was never reaped, so it is killed and reaped here.
    if (status_ == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // The reader is joined last, after the child's end of the pipe has closed.
    if (reader_.joinable())
        reader_.join();
}

void child_process::collect(int fd)
{
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard<std::mutex> hold(lock_);
        // Appending and notifying under the lock lets wait_for_output see each chunk as it
        // arrives.
        output_.append(buf, static_cast<size_t>(n));
        changed_.notify_all();
    }
    close(fd);
}

std::string child_process::output() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return output_;
}

bool child_process::wait_for_output(const std::string &text, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate searches all output so far, so text split across two reads is still found.
    return changed_.wait_for(hold, timeout, [&] { return output_.find(text) != std::string::npos; });
}

void child_process::signal(int sig) const
{
    kill(pid_, sig);
}

bool child_process::catches(int sig) const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    // SigCgt is a hex mask of caught signals with signal n at bit n-1. SIGTERM (15) is bit 14. No
    // such line, such as for a gone process, gives false.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0;
    return false;
}

int child_process::wait_exit(std::chrono::milliseconds timeout)
{
    // WNOHANG keeps each poll from blocking. On timeout status_ is left as it was.
    wait_until([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, timeout);
    // Once the child is reaped, the reader is joined so output() holds everything it wrote.
    if (status_ != -1 && reader_.joinable())
        reader_.join();
    return status_;
}

std::string loopback_config(const std::string &level)
{
    // The {session}, {command} and {http} placeholders are filled with ports by server_process.
    return "[logger]\nlevel=" + level +
           "\nuse_console=1\nuse_system_log=0\n\n"
           "[session]\nlistener=127.0.0.1:{session}\n\n"
           "[command]\nlistener=127.0.0.1:{command}\n\n"
           "[http]\nlistener=127.0.0.1:{http}\n";
}

namespace {

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text, so a replacement containing `from` is not
    // rescanned. For example, "{http}" becomes "45104" once.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// The command port is UDP and the other two are TCP, each chosen by free_port.
server_process::server_process(const std::string &config, const std::map<std::string, std::string> &env,
                               const std::string &binary)
    : session_port_(free_port(SOCK_STREAM)),
      command_port_(free_port(SOCK_DGRAM)),
      http_port_(free_port(SOCK_STREAM)),
      config_path_(dir_.file("server.conf"))
{
    // Every placeholder is replaced before the file is written, so the server reads real ports.
    std::string text = config;
    replace_all(text, "{session}", std::to_string(session_port_));
    replace_all(text, "{command}", std::to_string(command_port_));
    replace_all(text, "{http}", std::to_string(http_port_));
    write_file(config_path_, text);
    std::map<std::string, std::string> full_env = {{"HOME", dir_.path()}};
    // map::insert skips keys already present, so HOME always stays the temporary folder. Other
    // entries from env are added.
    full_env.insert(env.begin(), env.end());
    // Servers of parallel tests must not compete for the fixed discovery port: each answers on one of
    // its own unless the test names a port.
    full_env.try_emplace("NV_DISCOVERY_PORT", std::to_string(free_port(SOCK_DGRAM)));
    // The server keeps state in its app folder: never the real one of the user running the tests.
    full_env.try_emplace("NV_APP_DIR", dir_.file("app"));
    // The server is started with the config file's path as its only argument.
    proc_ = std::make_unique<child_process>(std::vector<std::string>{binary, config_path_}, full_env);
}

}  // namespace nv_test
