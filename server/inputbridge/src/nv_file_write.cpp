// Replacing a file whole through a temporary file and a rename.
#include "nv_file_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

int nv_write_file_atomic(const std::string &path, const std::string &content, unsigned mode, bool durable)
{
    // The temporary sits beside the target, so the rename replaces it in one step and readers see
    // the old content or the new, never part of either.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return -1;
    bool written = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    for (size_t done = 0; written && done < content.size();) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        // EINTR retries the write; a write of 0 bytes ends the loop as a failure.
        written = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    written = written && (!durable || fsync(fd) == 0);
    // The first failure's errno is kept, because close and unlink may change errno before it is
    // returned; when every step up to close succeeded, the rename's errno is reported instead.
    int saved = errno;
    written = close(fd) == 0 && written;
    if (written && rename(temp.c_str(), path.c_str()) == 0)
        return 0;
    saved = written ? errno : saved;
    unlink(temp.c_str());
    errno = saved;
    return -1;
}
