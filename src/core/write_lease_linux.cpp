#include "core/write_lease.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace tessor {

struct WriteLease {
    std::size_t slot = 0;
    int descriptor = -1;
    std::shared_ptr<InputChange> change;
    bool ended = false;
};

namespace {

// What the handler of a broken lease reads, lock-free atomics only: a slot is
// filled with its change first and its descriptor last, and emptied the other way.
struct LeaseSlot {
    std::atomic<int> descriptor{-1};
    std::atomic<InputChange*> change{nullptr};
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<InputChange*>::is_always_lock_free);

constexpr std::size_t max_leases = 16;
std::array<LeaseSlot, max_leases> leases;
std::size_t lease_count = 0;
struct sigaction action_before {};

// The kernel tells of a broken lease with the signal set by F_SETSIG, naming
// the descriptor. The writer waits until the lease is given up, so it is given
// up at once: the change is recorded, and holding on would only stall the writer.
extern "C" void on_lease_broken(int signal_number, siginfo_t* info, void* context) {
    static_cast<void>(context);
    if (info != nullptr && info->si_code > 0) {
        for (LeaseSlot& slot : leases) {
            const int descriptor = slot.descriptor.load();
            if (descriptor < 0 || descriptor != info->si_fd) continue;
            InputChange* change = slot.change.load();
            if (change != nullptr) change->happened.store(true);
            static_cast<void>(fcntl(descriptor, F_SETLEASE, F_UNLCK));
            return;
        }
    }
    // Not about a lease of ours: what the signal did before, it does now.
    static_cast<void>(sigaction(SIGIO, &action_before, nullptr));
    static_cast<void>(raise(signal_number));
}

void start_handling() {
    struct sigaction action {};
    action.sa_sigaction = on_lease_broken;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    static_cast<void>(sigaction(SIGIO, &action, &action_before));
}

void stop_handling() {
    static_cast<void>(sigaction(SIGIO, &action_before, nullptr));
}

void release_slot(std::size_t slot) {
    leases[slot].descriptor.store(-1);
    leases[slot].change.store(nullptr);
    if (--lease_count == 0) stop_handling();
}

}  // namespace

void end_lease(WriteLease& lease) {
    if (lease.ended) return;
    lease.ended = true;
    // A break that came before this is handled as this call returns, while the
    // slot still names the lease; after it, there is no lease left to break.
    static_cast<void>(fcntl(lease.descriptor, F_SETLEASE, F_UNLCK));
    release_slot(lease.slot);
}

void WriteLeaseRelease::operator()(WriteLease* lease) const {
    end_lease(*lease);
    static_cast<void>(close(lease->descriptor));
    delete lease;
}

LeaseResult lease_against_writers(std::FILE* file, std::shared_ptr<InputChange> change) {
    const int original = fileno(file);
    if (original < 0) return {};
    std::size_t slot = 0;
    while (slot < max_leases && leases[slot].descriptor.load() >= 0)
        ++slot;
    if (slot == max_leases) return {};
    // A descriptor of its own, so the lease outlives the reading: it is the
    // same open file, not the name opened again (which may be another file by now).
    const int descriptor = fcntl(original, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return {};

    if (lease_count++ == 0) start_handling();
    leases[slot].change.store(change.get());
    leases[slot].descriptor.store(descriptor);
    // The signal must carry the descriptor, which it does only when set here.
    if (fcntl(descriptor, F_SETSIG, SIGIO) != 0 || fcntl(descriptor, F_SETLEASE, F_RDLCK) != 0) {
        // A writer has the file open now: its bytes may be changing as they are read.
        const bool writer_open = errno == EAGAIN;
        release_slot(slot);
        static_cast<void>(close(descriptor));
        return {nullptr, writer_open};
    }
    auto* lease = new (std::nothrow) WriteLease{slot, descriptor, std::move(change)};
    if (lease == nullptr) {
        static_cast<void>(fcntl(descriptor, F_SETLEASE, F_UNLCK));
        release_slot(slot);
        static_cast<void>(close(descriptor));
    }
    return {WriteLeaseHandle(lease), false};
}

}  // namespace tessor
