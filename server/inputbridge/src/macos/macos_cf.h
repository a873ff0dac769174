// Owned Core Foundation handles (events, event sources, input sources): released with CFRelease.
#pragma once

#include <ApplicationServices/ApplicationServices.h>

#include <memory>
#include <type_traits>

struct cf_releaser {
    void operator()(CFTypeRef object) const noexcept { CFRelease(object); }
};

// A Create or Copy result, null when the call failed.
template <typename Ref>
using cf_ptr = std::unique_ptr<std::remove_pointer_t<Ref>, cf_releaser>;
