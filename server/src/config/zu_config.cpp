// The configuration store: parsing, lookup, update and atomic saving of server.conf.
#include "config/zu_config.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/zu_logger.h"
#include "core/zu_utils.h"

zu_config config;

namespace {

struct file_closer {
    void operator()(FILE *f) const noexcept { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Copies at most size - 1 characters and terminates: longer texts are cut, as stored entries are.
void copy_cut(char *dst, size_t size, const char *src)
{
    size_t len = strnlen(src, size - 1);
    memcpy(dst, src, len);
    dst[len] = '\0';
}

// Reads whole physical lines, however long: cutting a line at a fixed length would turn the rest
// of a long saved value into an entry of its own. Texts are cut to their sizes when stored.
struct line_reader {
    char *buffer = nullptr;
    size_t capacity = 0;
    ~line_reader() { free(buffer); }
    char *next(FILE *in) { return getline(&buffer, &capacity, in) != -1 ? buffer : nullptr; }
};

// Makes room for one more entry: 0, 8, 24, 56, ... entries.
int grow(zu_config *cfg)
{
    if (cfg->count < cfg->capacity)
        return 0;
    size_t capacity = 2 * cfg->capacity + 8;
    void *entries = realloc(cfg->entries, capacity * sizeof(zu_config_entry));
    if (entries == nullptr)
        return -2;
    cfg->entries = static_cast<zu_config_entry *>(entries);
    cfg->capacity = capacity;
    return 0;
}

int append(zu_config *cfg, const char *section, const char *key, const char *value)
{
    if (cfg->count >= ZU_CONFIG_MAX_ENTRIES || grow(cfg) != 0)
        return -2;
    zu_config_entry *entry = &cfg->entries[cfg->count++];
    copy_cut(entry->section, sizeof entry->section, section);
    copy_cut(entry->key, sizeof entry->key, key);
    copy_cut(entry->value, sizeof entry->value, value);
    // A key cut short may end in white space, which the file cannot keep (a value keeps it in quotes).
    trim_whitespace(entry->key);
    return 0;
}

// "[name] ..." sets the current section; a header without "]" is ignored.
void parse_section(char *line, char *section)
{
    char *close = strchr(line, ']');
    if (close == nullptr)
        return;
    *close = '\0';
    char name[64];
    copy_cut(name, sizeof name, line + 1);
    trim_whitespace(name);
    strcpy(section, name);
}

// The value after "=": inline comments cut, then one pair of surrounding quotes removed.
void clean_value(char *value)
{
    trim_whitespace(value);
    value[strcspn(value, ";")] = '\0';
    value[strcspn(value, "#")] = '\0';
    trim_whitespace(value);
    char *last_quote = strrchr(value, '"');
    if (value[0] == '"' && last_quote != value) {
        *last_quote = '\0';
        memmove(value, value + 1, strlen(value + 1) + 1);
    }
}

// A text longer than its entry holds is cut when stored: say so, since the server then runs with
// something other than what the file says.
void warn_if_cut(const char *section, const char *key, const char *value)
{
    const zu_config_entry *e = nullptr;
    if (strlen(key) >= sizeof e->key || strlen(value) >= sizeof e->value)
        ZU_LOG(ZU_LOG_WARN, "Configuration: %s.%.63s is longer than an entry holds (key %zu, value %zu bytes) and was cut",
               section, key, sizeof e->key - 1, sizeof e->value - 1);
}

bool needs_quotes(const char *value)
{
    size_t length = strlen(value);
    bool spaced = length > 0 && (isspace(static_cast<unsigned char>(value[0])) ||
                                 isspace(static_cast<unsigned char>(value[length - 1])));
    return spaced || (value[0] == '"' && strchr(value + 1, '"') != nullptr);
}

// The file's text: sections in the order of their entries, a blank line between two.
std::string entries_text(const zu_config *cfg)
{
    std::string text;
    const char *section = "";
    for (size_t i = 0; i < cfg->count; ++i) {
        const zu_config_entry &entry = cfg->entries[i];
        if (strcmp(entry.section, section) != 0) {
            if (i > 0)
                text += "\n";
            text += std::string("[") + entry.section + "]\n";
            section = entry.section;
        }
        // Quotes keep what reading would otherwise take away: white space at either end, or the
        // quotes of a value that itself is quoted.
        const bool quoted = needs_quotes(entry.value);
        text += std::string(entry.key) + (quoted ? "=\"" : "=") + entry.value + (quoted ? "\"\n" : "\n");
    }
    return text;
}

// New files get the usual mode for the user's umask; an existing file keeps its own.
mode_t target_mode(const char *path)
{
    struct stat st;
    if (stat(path, &st) == 0)
        return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void zu_config_init(zu_config *cfg)
{
    cfg->entries = nullptr;
    cfg->count = 0;
    cfg->capacity = 0;
}

void zu_config_free(zu_config *cfg)
{
    free(cfg->entries);
    zu_config_init(cfg);
}

void trim_whitespace(char *text)
{
    char *start = text;
    while (isspace(static_cast<unsigned char>(*start)))
        ++start;
    size_t len = strlen(start);
    memmove(text, start, len + 1);
    while (len > 0 && isspace(static_cast<unsigned char>(text[len - 1])))
        text[--len] = '\0';
}

int zu_config_parse(const char *path, zu_config *cfg)
{
    file_ptr in(fopen(path, "r"));
    if (!in)
        return -1;
    char section[64] = "";
    line_reader reader;
    while (char *line = reader.next(in.get())) {
        trim_whitespace(line);
        if (line[0] == '\0' || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            parse_section(line, section);
            continue;
        }
        char *equals = strchr(line, '=');
        if (equals == nullptr)
            continue;
        *equals = '\0';
        char *value = equals + 1;
        trim_whitespace(line);
        clean_value(value);
        warn_if_cut(section, line, value);
        if (cfg->count >= ZU_CONFIG_MAX_ENTRIES) {
            ZU_LOG(ZU_LOG_WARN, "Configuration: more than %zu entries in %s; the rest are left out",
                   ZU_CONFIG_MAX_ENTRIES, path);
            return 0;
        }
        if (append(cfg, section, line, value) != 0)
            return -2;
    }
    return 0;
}

const char *zu_config_get(const zu_config *cfg, const char *section, const char *key)
{
    if (section == nullptr || key == nullptr)
        return nullptr;
    for (size_t i = 0; i < cfg->count; ++i) {
        const zu_config_entry &entry = cfg->entries[i];
        if (strcmp(entry.section, section) == 0 && strcmp(entry.key, key) == 0)
            return entry.value;
    }
    return nullptr;
}

int zu_config_set(zu_config *cfg, const char *section, const char *key, const char *value)
{
    if (cfg == nullptr || section == nullptr || key == nullptr || value == nullptr)
        return -1;
    for (size_t i = 0; i < cfg->count; ++i) {
        zu_config_entry &entry = cfg->entries[i];
        if (strcmp(entry.section, section) == 0 && strcmp(entry.key, key) == 0) {
            copy_cut(entry.value, sizeof entry.value, value);
            return 0;
        }
    }
    return append(cfg, section, key, value);
}

int zu_config_save(const zu_config *cfg, const char *path)
{
    return zu_write_file_atomic(path, entries_text(cfg), target_mode(path));
}
