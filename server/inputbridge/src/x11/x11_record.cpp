// Record files of the Linux backends, written whole and readable by their user only.
#include "x11_record.h"

#include "nv_file_write.h"

#include <cstdio>
#include <fstream>
#include <string_view>

void x11_record_write(const std::string &path, const x11_record &record)
{
    if (record.lines.empty()) {
        std::remove(path.c_str());
        return;
    }
    std::string text = "display " + record.display + "\n";
    if (!record.backend.empty())
        text += "backend " + record.backend + "\n";
    for (const std::string &line : record.lines)
        text += line + "\n";
    // A write that fails leaves the previous record; the next change writes it again.
    (void)nv_write_file_atomic(path, text, 0600, false);
}

std::optional<x11_record> x11_record_read(const std::string &path)
{
    std::ifstream in(path);
    std::string word;
    x11_record record;
    if (!(in >> word >> record.display) || word != "display")
        return std::nullopt;
    in.ignore(1);
    constexpr std::string_view k_backend = "backend ";
    for (std::string line; std::getline(in, line);)
        if (record.lines.empty() && record.backend.empty() && line.starts_with(k_backend))
            record.backend = line.substr(k_backend.size());
        else if (!line.empty())
            record.lines.push_back(line);
    return record;
}
