// The per-thread stop check of texts: the caller's answer, asked between characters, so that a text
// its user stopped ends within a key instead of running on to its end.
#include "text_stop.h"

#include "inputbridge.h"

namespace {

struct stop_check {
    int32_t (*should_stop)(void *context) = nullptr;
    void *context = nullptr;
};

thread_local stop_check t_check;

}  // namespace

bool text_stop_requested()
{
    return t_check.should_stop != nullptr && t_check.should_stop(t_check.context) != 0;
}

void enter_text_stop_check(int32_t (*should_stop)(void *context), void *context)
{
    t_check = {should_stop, context};
}
