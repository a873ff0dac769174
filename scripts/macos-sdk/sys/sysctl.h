// Syntax-check stand-in for sysctl(3) (<sys/sysctl.h>), which Linux's C library no longer ships.
#pragma once

#include <sys/types.h>

#include <cstddef>

#define CTL_NET 4  // the network subtree; its next level is the protocol family

extern "C" int sysctl(int *name, u_int namelen, void *oldp, size_t *oldlenp, void *newp, size_t newlen);
