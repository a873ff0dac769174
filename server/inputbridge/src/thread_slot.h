// A per-thread instance slot: set up at the thread's first use, filled again on every call while
// empty (a failure is never remembered) or while its instance is lost, and disposed with its
// instance when the thread ends. While the backend cannot post input (its compositor is gone) the
// slot stays empty without an attempt: each would fail, and name the failure once per key.
#pragma once

#include "backend.h"
#include "bridge_log.h"

#include <string>

template <typename Ptr>
class thread_slot {
public:
    using create_fn = Ptr (*)(std::string &reason);

    thread_slot(create_fn create, const char *what) : create_(create), what_(what) {}

    // The instance, or null when it cannot be created now (each failed attempt is logged).
    typename Ptr::pointer get()
    {
        if (!set_up_) {
            set_up_ = true;
            bridge_log_setup();
            instance_ = attempt("initialisation");
        }
        if (instance_ && instance_->lost())
            instance_.reset();
        if (!instance_ && backend_active())
            instance_ = attempt("lazy initialisation");
        return instance_.get();
    }

    // The instance when there is one and it is not lost; none is made.
    typename Ptr::pointer existing() const { return instance_ && !instance_->lost() ? instance_.get() : nullptr; }

    // Makes the instance now where it is missing or lost: 1 made by this call, 0 there already, -1
    // none can be made now.
    int prepare()
    {
        if (set_up_ && instance_ && !instance_->lost())
            return 0;
        return get() != nullptr ? 1 : -1;
    }

private:
    Ptr attempt(const char *stage)
    {
        std::string reason;
        Ptr made = create_(reason);
        if (!made)
            bridge_log_write(k_log_bridge, spdlog::level::err, "inputbridge: {} {} failed: {}", what_,
                             stage, reason);
        return made;
    }

    create_fn create_;
    const char *what_;
    bool set_up_ = false;
    Ptr instance_;
};
