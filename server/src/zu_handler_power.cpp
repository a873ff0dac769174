// Power and control: power off, restart and sleep, through the user's scripts or the system.
#include "zu_server_handler.h"

zu_event *handle_control(bufferevent *, zu_event *)
{
    return nullptr;
}
