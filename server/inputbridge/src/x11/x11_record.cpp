// Record files of the X11 backend, written whole and readable by their user only.
#include "x11_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

void x11_record_write(const std::string &path, const x11_record &record)
{
    if (record.lines.empty()) {
        std::remove(path.c_str());
        return;
    }
    std::string text = "display " + record.display + "\n";
    for (const std::string &line : record.lines)
        text += line + "\n";
    std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // A temporary file left by an earlier run keeps its mode through O_CREAT.
    bool ok = fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0)
        std::remove(temp.c_str());
}

std::optional<x11_record> x11_record_read(const std::string &path)
{
    std::ifstream in(path);
    std::string word;
    x11_record record;
    if (!(in >> word >> record.display) || word != "display")
        return std::nullopt;
    in.ignore(1);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            record.lines.push_back(line);
    return record;
}
