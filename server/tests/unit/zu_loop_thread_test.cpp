// Code of the loop called from another thread stops a checking build, naming the function.
#include <gtest/gtest.h>

#include <thread>

#include "core/zu_loop_thread.h"

namespace {

TEST(loop_thread, loop_code_called_from_another_thread_stops_the_process)
{
#ifndef NV_CHECK_THREADS
    GTEST_SKIP() << "the check is built into sanitizer and debug builds only";
#endif
    std::thread([] { zu_loop_thread_begin(); }).join();
    EXPECT_DEATH(zu_loop_thread_check("zu_client_remove"), "zu_client_remove runs off the loop thread");
    zu_loop_thread_end();
    zu_loop_thread_check("zu_client_remove");  // no loop marked (a unit test driving a module): no check
    zu_loop_thread_begin();
    zu_loop_thread_check("zu_client_remove");  // on the loop thread itself
    zu_loop_thread_end();
}

}  // namespace
