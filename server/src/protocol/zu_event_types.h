// The event types, one row each: what the protocol calls the type, how its parameter section is
// decoded and encoded, and what may pass before the phone is authorised or admitted. The codec,
// dispatch, admission, norvane-remote and the fault suite all read this table, so a new type is one
// row here and one in dispatch's handler table (which checks at compile time that it has them all).
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"

enum zu_event_type_flag : uint32_t {
    // Session control: handled for any peer, known or not, authorised or not, whatever its kind and uid.
    ZU_TYPE_BEFORE_AUTH = 1u << 0,
    // Passes while the phone waits for the user's answer and while input is paused.
    ZU_TYPE_WHILE_PENDING = 1u << 1,
    // Taken only with an index newer than the client's last one.
    ZU_TYPE_ORDERED = 1u << 2,
};

struct zu_event_type_row {
    zu_event_type type;
    const char *name;         // as the protocol and norvane-remote write it
    zu_param_decoder decode;  // none: the parameter section is dropped
    zu_param_encoder encode;  // none: the section is left empty
    uint32_t flags;           // zu_event_type_flag bits
};

// The row of a type, or none for a number no type has.
const zu_event_type_row *zu_event_type_find(uint32_t type);

// Every row, in type order.
const zu_event_type_row *zu_event_types_begin();
const zu_event_type_row *zu_event_types_end();

// Whether a row of the type exists and carries the flag.
bool zu_event_type_has(uint32_t type, zu_event_type_flag flag);
