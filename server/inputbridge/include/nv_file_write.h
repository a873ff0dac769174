// Replacing a file whole, shared by the bridge's record files and by the server that links the
// bridge (its configuration and trusted phones): one routine, so every such file gets the same care.
// Not part of the bridge's C API.
#pragma once

#include <string>

// Replaces the file at `path` whole with `content`, created with `mode`, through a new temporary file
// in the same folder that is renamed over it: a crash of the process leaves the old file or the new
// one, never a part, and a file or link already at a temporary name is never written through.
// `durable` syncs the data before the rename, so that a power loss cannot leave an empty file either:
// for what the user made (configuration, trusted phones), not for records that mean nothing once the
// machine is off and are rewritten while input is made. 0, or -1 with errno set and `path` as it was.
[[nodiscard]] int nv_write_file_atomic(const std::string &path, const std::string &content, unsigned mode,
                                       bool durable);
