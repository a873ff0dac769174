// The configuration of a server started without an argument, and the one a user's first start writes.
#pragma once

#include <string>

// server.conf beside the executable (a build tree, or a set-up of the user's own) when there is one,
// else server.conf in the user's app folder. When the app folder has none yet it is written from the
// default installed with the server (`installed_default`), logging to server.log in the app folder as
// the desktop application's first start does. Empty when there is no such file and none could be
// written; `why` then says what was looked for.
std::string zu_config_default_path(const std::string &exe_dir, const std::string &installed_default,
                                   std::string &why);

// Writes `target` with the entries of the configuration at `shipped`, "[logger] file" set to
// `log_file` (added after the shipped logger entries). 0, or -1 when `shipped` cannot be read or
// `target` written; an existing `target` is left as it was then.
[[nodiscard]] int zu_config_write_first(const char *shipped, const char *target, const char *log_file);
