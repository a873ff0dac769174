// Saving and restoring a selection where the backend knows only its text.
#include "backend.h"

bool clipboard::save(selection_kind kind)
{
    saved_text_[static_cast<size_t>(kind)] = read(kind);
    return true;
}

int clipboard::restore(selection_kind kind)
{
    auto &saved = saved_text_[static_cast<size_t>(kind)];
    int result = saved && *saved ? write(kind, **saved) : 0;
    saved.reset();
    return result;
}
