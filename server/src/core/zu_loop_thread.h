// The thread that runs the event loop, and the check that code written for it runs there.
//
// The server's threads, and what each owns:
// - the loop thread (the main thread): the event base and all that hangs on it: the session,
//   command and HTTP listeners, the client registry, admission, session sends, timers. Other
//   threads hand it work through zu_loop_post.
// - the input thread (input/input_queue): the input facade, and through it the bridge's
//   per-thread simulator and clipboard connection.
// - the discovery thread (zu_server_discover): answers discovery broadcasts on its own socket.
// - the power worker (zu_handler_power): runs power actions in order; answers go through the loop.
// Sanitizer and debug builds stop the server when loop-only code runs on another thread.
#pragma once

// Marks the calling thread as the loop's until zu_loop_thread_end().
void zu_loop_thread_begin();
void zu_loop_thread_end();

// In checking builds, aborts naming `function` when a loop thread is marked and the caller is
// another thread; nothing otherwise (unit tests drive loop modules without a loop).
void zu_loop_thread_check(const char *function);

#define ZU_ASSERT_LOOP_THREAD() zu_loop_thread_check(__func__)
