// Syntax-check stand-in for the unified system log, written from its documentation. In the SDK
// os_log_with_type is a macro whose format must be a string literal; this one insists on that too.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_log_s *os_log_t;
extern struct os_log_s os_log_default_object; // stands in for the SDK's shared default log
#define OS_LOG_DEFAULT (&os_log_default_object)

typedef uint8_t os_log_type_t;
enum : os_log_type_t {
    OS_LOG_TYPE_DEFAULT = 0x00,
    OS_LOG_TYPE_INFO = 0x01,
    OS_LOG_TYPE_DEBUG = 0x02,
    OS_LOG_TYPE_ERROR = 0x10,
    OS_LOG_TYPE_FAULT = 0x11,
};

bool os_log_type_enabled(os_log_t oslog, os_log_type_t type);
void os_log_with_type_call(os_log_t log, os_log_type_t type, const char *format, ...);
#define os_log_with_type(log, type, format, ...) os_log_with_type_call(log, type, "" format __VA_OPT__(,) __VA_ARGS__)

#ifdef __cplusplus
}
#endif
