// Restore token file: one line, mode 0600, replaced whole.
#include "restore_token.h"

#include "bridge_log.h"
#include "nv_file_write.h"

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
    if (nv_write_file_atomic(path, token + "\n", 0600, true) != 0)
        bridge_log_write(k_log_simulate, spdlog::level::err, "cannot keep the portal's restore token in {}: {}",
                         path, std::strerror(errno));
}
