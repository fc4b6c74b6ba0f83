// A mark that another program changed the input while this one used it. Set
// from signal handlers (a page lost under a mapping, a lease broken by a
// writer), read once by the entry before it writes anything.
#pragma once

#include <atomic>

namespace tessor {

struct InputChange {
    std::atomic<bool> happened{false};
};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace tessor
