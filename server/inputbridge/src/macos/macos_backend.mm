// The backend choice on macOS, which has one backend: it needs no state folder, always has the
// general pasteboard, and never borrows keys.
#include "backend.h"

bool backend_select(std::string_view name, std::string_view)
{
    return name == "auto" || name == "macos";
}

backend_kind backend_selected()
{
    return backend_kind::macos;
}

bool backend_has_clipboard()
{
    return true;
}

// macOS asks for the Accessibility permission in its own settings, not in a dialog of ours.
void backend_consent_ask_again() {}

// The accessibility permission is asked at the first input; there is no session to lose.
bool backend_active()
{
    return true;
}

void backend_watch_active(void (*)(int32_t, void *), void *) {}

// Text goes through Unicode key events here, so there is never a borrowed key to record.
int borrowed_keys_record(const std::string &)
{
    return 0;
}

// The system releases the keys of an event source whose process ended.
int held_input_record(const std::string &)
{
    return 0;
}
