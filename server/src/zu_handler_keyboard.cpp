// Keyboard and text handlers: keys with modifiers, whole texts, and the focused field's text.
#include "zu_server_handler.h"

zu_event *handle_keyboard(bufferevent *, zu_event *)
{
    return nullptr;
}

zu_event *handle_input_text(bufferevent *, zu_event *)
{
    return nullptr;
}

zu_event *handle_input_get(bufferevent *, zu_event *)
{
    return nullptr;
}
