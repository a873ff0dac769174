// Syntax-check stand-in for the BSD link-level socket address (link_addr(3), <net/if_dl.h>).
#pragma once

#include <sys/types.h>

// On macOS <sys/socket.h> defines the family; Linux has none, so it is given here.
#ifndef AF_LINK
#define AF_LINK 18
#endif

struct sockaddr_dl {
    u_char sdl_len;
    u_char sdl_family;
    u_short sdl_index;
    u_char sdl_type;
    u_char sdl_nlen;   // length of the interface name at the start of sdl_data
    u_char sdl_alen;   // length of the link-level address after it
    u_char sdl_slen;
    char sdl_data[12];
};

// The link-level address: after the interface name in sdl_data.
#define LLADDR(s) ((caddr_t)((s)->sdl_data + (s)->sdl_nlen))
