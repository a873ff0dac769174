// Test support: makes the process logger write to a temporary file the test can read back.
#pragma once

#include <string>
#include <vector>

#include "nv_process.h"
#include "core/zu_logger.h"

namespace nv_test {

class log_capture {
public:
    explicit log_capture(zu_log_level level = ZU_LOG_TRACE);
    ~log_capture();
    log_capture(const log_capture &) = delete;
    log_capture &operator=(const log_capture &) = delete;

    // The messages written so far, without timestamps, as "[LEVEL] message".
    std::vector<std::string> lines() const;
    // How many lines contain the text.
    size_t count(const std::string &text) const;
    void clear() const;

private:
    temp_dir dir_;
    std::string path_;
    zu_logger *logger_;
};

}  // namespace nv_test
