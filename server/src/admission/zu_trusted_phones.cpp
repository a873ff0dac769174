// The trusted phones' file: "identity address allowed_at" lines, saved atomically.
#include "admission/zu_trusted_phones.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/zu_logger.h"
#include "core/zu_utils.h"

namespace {

int save(const zu_trusted_phones &store)
{
    if (store.path.empty())
        return 0;
    std::ostringstream text;
    for (const zu_trusted_phone &p : store.phones)
        text << p.identity << ' ' << p.address << ' ' << p.allowed_at << '\n';
    if (zu_write_file_atomic(store.path, text.str(), 0600) != 0) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to save %s: %s", store.path.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

template <typename Store>
auto find(Store &store, const std::string &identity)
{
    return std::find_if(store.phones.begin(), store.phones.end(),
                        [&](const zu_trusted_phone &p) { return p.identity == identity; });
}

}  // namespace

void zu_trusted_phones_load(zu_trusted_phones &store, const std::string &path)
{
    store.path = path;
    store.phones.clear();
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        zu_trusted_phone phone;
        if (fields >> phone.identity >> phone.address >> phone.allowed_at)
            store.phones.push_back(phone);
        else if (!line.empty())
            ZU_LOG(ZU_LOG_WARN, "Left out an unreadable line of %s: %s", path.c_str(), line.c_str());
    }
}

const zu_trusted_phone *zu_trusted_phones_find(const zu_trusted_phones &store, const std::string &identity)
{
    auto it = find(store, identity);
    return it != store.phones.end() ? &*it : nullptr;
}

int zu_trusted_phones_add(zu_trusted_phones &store, const zu_trusted_phone &phone)
{
    auto it = find(store, phone.identity);
    if (it != store.phones.end())
        *it = phone;
    else
        store.phones.push_back(phone);
    return save(store);
}

int zu_trusted_phones_remove(zu_trusted_phones &store, const std::string &identity)
{
    auto it = find(store, identity);
    if (it == store.phones.end())
        return 1;
    store.phones.erase(it);
    return save(store);
}
