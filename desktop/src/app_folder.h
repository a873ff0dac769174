// The user's app folder, which the application shares with the server (its pid file lives there).
#pragma once

#include <QString>

// NV_APP_DIR when set (tests and portable set-ups), else ~/Library/Norvane on macOS and
// ~/.local/share/Norvane elsewhere, with the home folder from the password database, exactly as the
// server finds it. Empty when there is no home folder.
QString appFolder();
