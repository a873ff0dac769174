// The phones the user allowed: one a line in `trusted-phones` in the app folder, with the address
// each was last seen at and when it was allowed. Saved whole through a temporary file and a rename,
// like the configuration, so a crash never leaves it half written; readable by the user alone, since
// it says which devices may control this computer. Loop thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct zu_trusted_phone {
    std::string identity;
    std::string address;
    int64_t allowed_at;  // seconds since the epoch
};

struct zu_trusted_phones {
    std::string path;  // empty: kept in memory only
    std::vector<zu_trusted_phone> phones;
};

// Reads the file (a missing file is an empty list). Lines that do not read are left out with a WARN.
void zu_trusted_phones_load(zu_trusted_phones &store, const std::string &path);
// The phone's entry, or none.
const zu_trusted_phone *zu_trusted_phones_find(const zu_trusted_phones &store, const std::string &identity);
// Adds or refreshes the phone and saves. 0, or -1 when the file could not be written (the list
// in memory keeps the change).
[[nodiscard]] int zu_trusted_phones_add(zu_trusted_phones &store, const zu_trusted_phone &phone);
// Removes the phone and saves. 0, 1 when it was not there, -1 when the file could not be written.
[[nodiscard]] int zu_trusted_phones_remove(zu_trusted_phones &store, const std::string &identity);
