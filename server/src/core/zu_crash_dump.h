// Crash reports: a plain-text report with a stack trace, written on request or by a fatal-signal
// handler. Nothing in the server initialises this module or installs its handlers by itself.
#pragma once

struct zu_crash_dump_config {
    // Folder for the reports; none selects the default. Not copied: it must outlive the module's use.
    const char *dump_dir;
};

// The module's configuration; a dump_dir of none means the module is not initialised.
extern zu_crash_dump_config g_config;

// The default report folder, in a static 512-byte buffer: "<app folder>/crash-reports" (the app folder
// honours NV_APP_DIR), or "$HOME/Library/Logs/CrashReporter/zuzu" on Apple platforms. When the folder
// is unknown the buffer keeps its previous content (empty at first).
const char *zu_crash_dump_get_default_dir();

// Creates the report folder and takes the configuration over. 0, or -1 for no configuration or a
// folder that cannot be created.
[[nodiscard]] int zu_crash_dump_init(const zu_crash_dump_config *cfg);

// Forgets the configuration; the module is then not initialised.
void zu_crash_dump_cleanup();

// Installs crash_handler for SIGSEGV, SIGABRT, SIGFPE, SIGILL and SIGBUS and writes a report with
// signal 0 and the reason. 0, or -1 when the module is not initialised.
int zu_crash_dump_generate(const char *reason);

// Fatal-signal handler: writes a report for the signal with the reason "Program crashed", then lets
// the signal's default action end the process.
void crash_handler(int sig);

// Writes one report, "crash-YYYYMMDD-HHMMSS.txt" (UTC) in the report folder; a report of the same
// second replaces it. The reason may be none. Failures are logged; the report is then missing.
void generate_crash_dump(int sig, const char *reason);

// A SIGSEGV handler that nothing installs: writes a report for the signal with the reason
// "Segmentation fault" and ends the process with status 1.
void sigsegv_handler(int sig);
