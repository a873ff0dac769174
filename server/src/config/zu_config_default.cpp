// The configuration of a server started without an argument, and the one a user's first start writes.
#include "config/zu_config_default.h"

#include <cerrno>
#include <cstring>

#include "config/zu_config.h"
#include "core/zu_logger.h"
#include "core/zu_utils.h"

namespace {

// A store freed however the function holding it returns.
struct owned_config {
    zu_config cfg;
    owned_config() { zu_config_init(&cfg); }
    ~owned_config() { zu_config_free(&cfg); }
    owned_config(const owned_config &) = delete;
    owned_config &operator=(const owned_config &) = delete;
};

// True when entry i is in section logger and no later entry is, so that entry ends the shipped
// logger section. For the sections A, logger, logger, B it is true only at index 2.
bool is_last_logger_entry(const zu_config &cfg, size_t i)
{
    if (strcmp(cfg.entries[i].section, "logger") != 0)
        return false;
    for (size_t j = i + 1; j < cfg.count; ++j)
        if (strcmp(cfg.entries[j].section, "logger") == 0)
            return false;
    return true;
}

}  // namespace

int zu_config_write_first(const char *shipped, const char *target, const char *log_file)
{
    owned_config in;
    owned_config out;
    if (zu_config_parse(shipped, &in.cfg) != 0)
        return -1;
    // Copied entry by entry so that the log file joins the shipped [logger] section instead of
    // starting a second one at the end of the file.
    bool logged = false;
    for (size_t i = 0; i < in.cfg.count; ++i) {
        const zu_config_entry &e = in.cfg.entries[i];
        // The shipped file's own log file is dropped so that the only log file written is
        // `log_file`.
        if (strcmp(e.section, "logger") == 0 && strcmp(e.key, "file") == 0)
            continue;
        if (zu_config_set(&out.cfg, e.section, e.key, e.value) != 0)
            return -1;
        // The check runs on the entries of `in`, so a skipped logger/file entry still counts as a
        // later logger entry for the ones before it.
        if (is_last_logger_entry(in.cfg, i)) {
            logged = true;
            if (zu_config_set(&out.cfg, "logger", "file", log_file) != 0)
                return -1;
        }
    }
    // Reached when the shipped file has no logger section, or when its last logger entry is the
    // skipped file entry. In that second case, every earlier logger entry saw a later logger
    // entry, so none of them set the key.
    if (!logged && zu_config_set(&out.cfg, "logger", "file", log_file) != 0)
        return -1;
    // The target is touched only here, so every earlier -1 leaves it as it was.
    return zu_config_save(&out.cfg, target);
}

std::string zu_config_default_path(const std::string &exe_dir, const std::string &installed_default,
                                   std::string &why)
{
    // This is checked before the app folder, so a server.conf beside the executable wins even when
    // the app folder has one.
    const std::string beside = exe_dir + "/server.conf";
    if (file_exists(beside.c_str()))
        return beside;
    const std::string app = zu_app_dir();
    if (app.empty()) {
        why = "no server.conf beside the executable (" + beside + ") and no home folder for the app folder";
        return "";
    }
    const std::string user = app + "/server.conf";
    if (file_exists(user.c_str()))
        return user;
    if (!file_exists(installed_default.c_str())) {
        why = "no server.conf beside the executable (" + beside + "), in the app folder (" + user +
              ") or installed (" + installed_default + ")";
        return "";
    }
    // The app folder is made first because a first start may find none. `why` takes errno from
    // whichever of the two steps failed.
    if (zu_ensure_dir(app.c_str()) != 0 ||
        zu_config_write_first(installed_default.c_str(), user.c_str(), (app + "/server.log").c_str()) != 0) {
        why = "cannot write " + user + " from " + installed_default + ": " + strerror(errno);
        return "";
    }
    ZU_LOG(ZU_LOG_INFO, "Wrote the configuration %s from %s", user.c_str(), installed_default.c_str());
    // Later starts find `user` at the earlier check and never write it again.
    return user;
}
