// Keys and buttons this process holds down, in one record file whatever the backend, so that the next
// start releases what a process that ended abruptly left down. The record names the display and the
// backend it was written for, then one line per input in that backend's own terms.
#pragma once

#include "backend.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct x11_record;

// Notes an input going down on `display` (the record is written when it names a new one).
void held_record_note(const std::string &display, const std::string &line);
// Nothing is held any more: the record is removed.
void held_record_none();

// Releases what an earlier process recorded in the file at `path` through the backend that wrote it
// where that can be reached (a record of another backend that cannot is dropped, with a warning:
// its display or compositor went, and what was held with it), then records for `backend`. The number
// released; -1 when the record is the selected backend's own and its display cannot be reached (the
// record is then kept, and nothing recorded).
int held_record_start(const std::string &path, backend_kind backend);

// The numbers of the record's lines of one kind ("key 50", "keysym 64 24": up to two each, 0 where
// missing).
std::vector<std::array<uint32_t, 2>> held_record_entries(const x11_record &record, std::string_view kind);
