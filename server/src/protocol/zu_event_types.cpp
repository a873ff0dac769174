// The event-type table and the compile-time checks that it lists every type once, in type order.
#include "protocol/zu_event_types.h"

#include <iterator>

namespace {

constexpr uint32_t session_control = ZU_TYPE_BEFORE_AUTH | ZU_TYPE_WHILE_PENDING;

// The type number is the row's position plus one, so a lookup is an index.
constexpr zu_event_type_row rows[] = {
    {MOUSE_MOVE, "MOUSE_MOVE", parse_common_request, serialize_common_request, ZU_TYPE_ORDERED},
    {MOUSE_CLICK, "MOUSE_CLICK", parse_common_request, serialize_common_request, ZU_TYPE_ORDERED},
    {MOUSE_SCROLL, "MOUSE_SCROLL", parse_common_request, serialize_common_request, ZU_TYPE_ORDERED},
    {KEYBOARD, "KEYBOARD", parse_keyboard_request, serialize_keyboard_request, ZU_TYPE_ORDERED},
    {INPUT_TEXT, "INPUT_TEXT", parse_text_input_request, serialize_text_input_request, ZU_TYPE_ORDERED},
    {INPUT_GET, "INPUT_GET", parse_text_get_response, serialize_text_get_response, ZU_TYPE_ORDERED},
    {DISCOVER, "DISCOVER", parse_discover_request, serialize_discover_response, session_control},
    {MOUSE_STOP, "MOUSE_STOP", nullptr, nullptr, ZU_TYPE_ORDERED},
    {CONTROL, "CONTROL", parse_common_request, serialize_common_request, ZU_TYPE_ORDERED},
    {AUTHORIZE, "AUTHORIZE", parse_authorize_request, serialize_authorize_response, session_control},
    {HEARTBEAT, "HEARTBEAT", nullptr, nullptr, session_control},
    // A pointer scale set while the phone waits is kept for when it is admitted.
    {SESSION_OPTION, "SESSION_OPTION", parse_session_option_request, nullptr,
     ZU_TYPE_WHILE_PENDING | ZU_TYPE_ORDERED},
};

constexpr bool one_row_per_type()
{
    for (size_t i = 0; i < std::size(rows); ++i)
        if (rows[i].type != i + 1 || rows[i].name == nullptr)
            return false;
    return true;
}
static_assert(std::size(rows) == ZU_EVENT_TYPE_COUNT, "every event type has a row");
static_assert(one_row_per_type(), "rows are in type order, one per type, each named");

} // namespace

const zu_event_type_row *zu_event_type_find(uint32_t type)
{
    return type >= 1 && type <= std::size(rows) ? &rows[type - 1] : nullptr;
}

const zu_event_type_row *zu_event_types_begin()
{
    return std::begin(rows);
}

const zu_event_type_row *zu_event_types_end()
{
    return std::end(rows);
}

bool zu_event_type_has(uint32_t type, zu_event_type_flag flag)
{
    const zu_event_type_row *row = zu_event_type_find(type);
    return row != nullptr && (row->flags & flag) != 0;
}
