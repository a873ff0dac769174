// Record files of the Linux backends: what this process has changed on the display (keys it borrowed,
// keys and buttons it holds), kept in the app folder so that the next start can undo what a process
// that ended abruptly left behind. The file is "display NAME", then "backend NAME" where a backend
// other than X11 wrote it (a line that earlier readers pass over), then one line per entry.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct x11_record {
    std::string display; // the display it was written for: another display's keys are not ours
    std::string backend; // the backend that wrote it; "" for X11
    std::vector<std::string> lines;
};

// Writes the record whole through a temporary file and a rename, so that a crash never leaves half
// of it; the file is the user's alone (0600). Without lines the file is removed.
void x11_record_write(const std::string &path, const x11_record &record);

// Reads a record; nothing when the file is absent or not a record.
std::optional<x11_record> x11_record_read(const std::string &path);
