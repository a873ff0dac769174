// Entry point: finds and reads the configuration, sets up the configured logger, parses the
// listen addresses and runs the server.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "admission/zu_admission.h"
#include "config/zu_config.h"
#include "config/zu_config_check.h"
#include "config/zu_config_default.h"
#include "core/zu_logger.h"
#include "protocol/zu_msgpack.h"
#include "app/zu_server.h"
#include "core/zu_utils.h"

namespace {

// realpath of the argument, or of the configuration a start without one reads (server.conf beside
// the executable, else the user's in the app folder); empty when unresolvable.
std::string resolve_config_path(int argc, char **argv)
{
    char resolved[PATH_MAX];
    if (argc > 1)
        return realpath(argv[1], resolved) != nullptr ? resolved : "";
    char exe[1024];
    if (zu_get_executable_path(exe, sizeof exe) != 0 || zu_get_dir_path(exe) == nullptr)
        return "";
    std::string why;
    const std::string candidate =
        zu_config_default_path(exe, std::string(exe) + "/" NV_DATA_FROM_BIN "/server.conf", why);
    if (candidate.empty())
        ZU_LOG(ZU_LOG_ERROR, "No configuration: %s", why.c_str());
    return realpath(candidate.c_str(), resolved) != nullptr ? resolved : "";
}

// The logger comes first, so that what start-up says of the configuration reaches the log file.
zu_logger_settings logger_settings()
{
    zu_logger_settings s{ZU_LOG_INFO, nullptr, 1, 1, 0, 0};
    const char *level = zu_config_value(&config, "logger", "level");
    for (uint32_t i = 0; i < std::size(zu_log_level_names); ++i)
        if (strcmp(level, zu_log_level_names[i]) == 0)
            s.level = static_cast<zu_log_level>(i);
    s.file = zu_config_get(&config, "logger", "file");
    s.use_console = static_cast<int>(zu_config_number(&config, "logger", "use_console"));
    s.use_system_log = static_cast<int>(zu_config_number(&config, "logger", "use_system_log"));
    s.max_file_size = zu_config_number(&config, "logger", "max_file_size");
    s.max_backup_files = static_cast<int>(zu_config_number(&config, "logger", "max_backup_files"));
    return s;
}

// Creates the folders above the log file. False when that fails.
bool ensure_log_dir(const char *file)
{
    const char *slash = strrchr(file, '/');
    const char *backslash = strrchr(file, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    if (cut == nullptr || cut == file || cut - file >= 512)
        return true;
    char dir[512];
    memcpy(dir, file, cut - file);
    dir[cut - file] = '\0';
    return zu_ensure_dir(dir) == 0;
}

// Reads [name] listener, which start-up has checked, into text and addr.
void parse_listener(const char *name, std::string &text, void *addr, size_t addr_len)
{
    text = zu_config_get(&config, name, "listener");
    sockaddr_storage parsed;
    if (zu_parse_listener(text.c_str(), strcmp(name, "http") == 0, &parsed))
        memcpy(addr, &parsed, addr_len);
}

// "--config-schema PATH": what GET /config?schema=1 would answer for the file at PATH, on standard
// output, read by this very server's rules, for an editor of the file while no server runs. 0, or 1
// when the file cannot be read or the answer written.
int describe_config(const char *path)
{
    zu_config file;
    zu_config_init(&file);
    int rc = zu_config_parse(path, &file) == 0 ? 0 : 1;
    zu_msgpack_writer writer;
    zu_config_write_listing(&file, true, &writer);
    zu_config_free(&file);
    if (rc != 0 || writer.error || fwrite(writer.data, 1, writer.size, stdout) != writer.size || fflush(stdout) != 0)
        return 1;
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--config-schema") == 0)
        return describe_config(argv[2]);
    zu_logger_settings bootstrap{ZU_LOG_INFO, nullptr, 1, 0, 0, 0};
    zu_logger *boot_logger = zu_logger_init(&bootstrap);
    if (boot_logger == nullptr)
        fputs("Failed to initialize bootstrap logger\n", stderr);

    svr_context.config_path = resolve_config_path(argc, argv);
    if (svr_context.config_path.empty() || !file_exists(svr_context.config_path.c_str())) {
        ZU_LOG(ZU_LOG_FATAL, "Failed to resolve the path for the configuration file.");
        exit(1);
    }
    zu_config_init(&config);
    if (zu_config_parse(svr_context.config_path.c_str(), &config) != 0) {
        ZU_LOG(ZU_LOG_FATAL, "Failed to parse the configuration file '%s'.", svr_context.config_path.c_str());
        exit(1);
    }
    zu_logger_destroy(boot_logger);

    zu_logger_settings settings = logger_settings();
    if (settings.file != nullptr && settings.file[0] != '\0' && !ensure_log_dir(settings.file)) {
        fprintf(stderr, "Failed to create log directory for: %s\n", settings.file);
        exit(1);
    }
    if (zu_logger_init(&settings) == nullptr) {
        fputs("Failed to initialize logger\n", stderr);
        exit(1);
    }
    ZU_LOG(ZU_LOG_INFO, "Server starting with config file: %s", svr_context.config_path.c_str());

    // Every value the server cannot use is named before it gives up, so one start shows them all.
    if (!zu_config_check_all(&config))
        exit(1);
    parse_listener("session", svr_context.session_listener, &svr_context.session_addr, sizeof(sockaddr_in));
    parse_listener("command", svr_context.command_listener, &svr_context.command_addr, sizeof(sockaddr_in));
    parse_listener("http", svr_context.http_listener, &svr_context.http_addr, sizeof(sockaddr_storage));
    std::string admission_error;
    if (!zu_admission_init(zu_app_dir(), admission_error)) {
        ZU_LOG(ZU_LOG_FATAL, "Invalid configuration: %s", admission_error.c_str());
        exit(1);
    }

    ZU_LOG(ZU_LOG_DEBUG, "Starting server...");
    int rc = start_server();
    zu_logger_destroy(g_logger);
    zu_config_free(&config);
    return rc;
}
