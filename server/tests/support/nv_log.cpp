// Test support: a file logger whose lines the test reads back.
#include "nv_log.h"

#include <fstream>

namespace nv_test {

log_capture::log_capture(zu_log_level level) : path_(dir_.file("test.log"))
{
    // The logger writes to path_ at `level`. The handle is kept so the destructor can destroy it.
    zu_logger_settings settings{level, path_.c_str(), 0, 0, UINT64_MAX, 0};
    logger_ = zu_logger_init(&settings);
}

log_capture::~log_capture()
{
    zu_logger_destroy(logger_);
}

std::vector<std::string> log_capture::lines() const
{
    std::vector<std::string> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) {
        // Cuts up to the "] [" after the timestamp: "[ts] [INFO] ready" becomes "[INFO] ready".
        // Lines without it are kept whole.
        size_t level = line.find("] [");
        out.push_back(level == std::string::npos ? line : line.substr(level + 2));
    }
    return out;
}

size_t log_capture::count(const std::string &text) const
{
    size_t n = 0;
    for (const auto &line : lines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

void log_capture::clear() const
{
    // Opening with trunc empties the file. The temporary stream closes at the end of the
    // statement.
    std::ofstream(path_, std::ios::trunc);
}

}  // namespace nv_test
