// Syntax-check stand-in for dyld's executable path call, written from its manual page (dyld(3)).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0, or -1 when the buffer is too small (*bufsize then holds the size needed).
int _NSGetExecutablePath(char *buf, uint32_t *bufsize);

#ifdef __cplusplus
}
#endif
