// The portal's restore token: the user's earlier consent, which spares the dialog at the next start.
// It lets anyone holding it drive the desktop, so it lives in a file only the user can read.
#pragma once

#include <optional>
#include <string>

// The token stored at `path`, or nothing when there is none ("" path: nothing kept).
std::optional<std::string> restore_token_read(const std::string &path);

// Replaces the stored token (written to a temporary file of mode 0600, then renamed over it); an
// empty token removes it.
void restore_token_write(const std::string &path, const std::string &token);
