#include "core/system_reason.hpp"

#include <cstring>

namespace tessor {

SystemReason last_system_reason() {
    return {SystemReason::Source::system, errno};
}

std::string reason_text(const SystemReason& reason) {
    if (!reason.known()) return {};
    // strerror's buffer is the library's; it is copied at once.
    return std::strerror(reason.code);
}

}  // namespace tessor
