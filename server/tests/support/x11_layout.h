// Test support: a keyboard layout set with setxkbmap for the life of a scope, then the previous
// rules, model, layout, variant and options put back.
#pragma once

#include <string>

namespace nv_test {

class x11_layout {
public:
    // `layout` and `variant` as setxkbmap takes them ("us", "de", "us,ru").
    explicit x11_layout(const std::string &layout, const std::string &variant = "");
    ~x11_layout();
    x11_layout(const x11_layout &) = delete;
    x11_layout &operator=(const x11_layout &) = delete;

private:
    std::string restore_;
};

// Locks the keyboard group (0 first layout, 1 second).
void x11_lock_group(int group);

}  // namespace nv_test
