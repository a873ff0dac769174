// Included before every file the syntax check compiles: the Linux C library still declares its own
// extensions under -D__APPLE__, so the ones a server reaches for are poisoned here, after their
// declarations, and a use in shared code fails as it would on a Mac.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#pragma GCC poison pipe2 dup3 accept4
