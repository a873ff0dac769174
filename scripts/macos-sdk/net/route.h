// Syntax-check stand-in for the BSD routing messages (route(4), <net/route.h>): what the ARP lookup
// through sysctl reads. Replaces Linux's own <net/route.h>, which describes another interface.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

// On macOS <sys/socket.h> defines the request; Linux has none, so it is given here.
#ifndef NET_RT_FLAGS
#define NET_RT_FLAGS 2
#endif

#define RTF_LLINFO 0x400  // a route carrying a link-level address: an ARP entry

struct rt_metrics {
    uint32_t rmx_locks;
    uint32_t rmx_mtu;
    uint32_t rmx_hopcount;
    int32_t rmx_expire;
    uint32_t rmx_recvpipe;
    uint32_t rmx_sendpipe;
    uint32_t rmx_ssthresh;
    uint32_t rmx_rtt;
    uint32_t rmx_rttvar;
    uint32_t rmx_pksent;
    uint32_t rmx_state;
    uint32_t rmx_filler[3];
};

// One routing message; its socket addresses follow it, each rounded up to 4 bytes.
struct rt_msghdr {
    u_short rtm_msglen;  // the whole message, addresses included
    u_char rtm_version;
    u_char rtm_type;
    u_short rtm_index;
    int rtm_flags;
    int rtm_addrs;
    pid_t rtm_pid;
    int rtm_seq;
    int rtm_errno;
    int rtm_use;
    uint32_t rtm_inits;
    struct rt_metrics rtm_rmx;
};
