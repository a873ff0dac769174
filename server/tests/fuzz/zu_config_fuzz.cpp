// libFuzzer target: arbitrary bytes as the configuration file. Whatever the parser reads is saved and
// read again: the HTTP interface saves the whole store, so an entry the save cannot carry would change
// at the next start although nobody asked for it.
#include "config_fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The input as a file the parser opens by its name, kept in memory.
class input_file {
public:
    input_file() : fd_(memfd_create("nv-config-fuzz", 0)), path_("/proc/self/fd/" + std::to_string(fd_))
    {
        if (fd_ < 0)
            abort();
    }
    ~input_file() { close(fd_); }
    input_file(const input_file &) = delete;
    input_file &operator=(const input_file &) = delete;

    // Replaces the file's content; its path to open.
    const std::string &hold(const uint8_t *data, size_t size)
    {
        if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))
            abort();
        return path_;
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const config_fuzz::fixture fixture;
    static input_file input;
    config_fuzz::store read;
    if (zu_config_parse(input.hold(data, size).c_str(), &read.entries) != 0)
        return 0;
    if (zu_config_save(&read.entries, fixture.saved().c_str()) != 0)
        abort();
    config_fuzz::expect_reads_back(fixture.saved(), read.entries);
    return 0;
}
