// Pointer handlers: motion, end of gesture, clicks and wheel steps.
#include "zu_server_handler.h"

zu_event *handle_mouse_move(bufferevent *, zu_event *)
{
    return nullptr;
}

zu_event *handle_mouse_stop(bufferevent *, zu_event *)
{
    return nullptr;
}

zu_event *handle_mouse_click(bufferevent *, zu_event *)
{
    return nullptr;
}

zu_event *handle_mouse_scroll(bufferevent *, zu_event *)
{
    return nullptr;
}
