#include "core/write_lease.hpp"

namespace tessor {

// This system has no leases a program may take: nothing is ever held.
struct WriteLease {};

void WriteLeaseRelease::operator()(WriteLease* lease) const {
    delete lease;
}

void end_lease(WriteLease& lease) {
    static_cast<void>(lease);
}

LeaseResult lease_against_writers(std::FILE* file, std::shared_ptr<InputChange> change) {
    static_cast<void>(file);
    static_cast<void>(change);
    return {};
}

}  // namespace tessor
