// Restore token file: one line, mode 0600, replaced whole.
#include "restore_token.h"

#include "bridge_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

std::optional<std::string> restore_token_read(const std::string &path)
{
    if (path.empty())
        return std::nullopt;
    std::ifstream in(path);
    std::string token;
    if (!in || !std::getline(in, token) || token.empty())
        return std::nullopt;
    return token;
}

void restore_token_write(const std::string &path, const std::string &token)
{
    if (path.empty())
        return;
    if (token.empty()) {
        std::remove(path.c_str());
        return;
    }
    std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string line = token + "\n";
    bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    int error = ok ? 0 : errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        bridge_log_write(k_log_simulate, spdlog::level::err, "cannot keep the portal's restore token in {}: {}",
                         path, std::strerror(error));
    }
}
