#include "core/mapped_input.hpp"

#include <array>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessor {
namespace {

// What the bus-error handler reads, lock-free atomics only. A region is
// published with its begin last and withdrawn with its begin first, so the
// handler sees a whole region or none.
struct WatchedRegion {
    std::atomic<void*> begin{nullptr};
    std::atomic<std::size_t> length{0};  // whole pages
    std::atomic<InputChange*> change{nullptr};
};
static_assert(std::atomic<void*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<InputChange*>::is_always_lock_free);

// A run maps one input; a few more leave room for a caller holding several.
constexpr std::size_t max_watched = 16;
std::array<WatchedRegion, max_watched> watched;
// Keep each change alive while its region is watched; the handler never touches these.
std::array<std::shared_ptr<InputChange>, max_watched> change_owners;
std::size_t watched_count = 0;
struct sigaction action_before {};

extern "C" void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    static_cast<void>(context);
    // Only a fault the kernel raised names the page it hit; a bus error that
    // another process sent is never a lost page.
    if (info != nullptr && info->si_code > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (WatchedRegion& region : watched) {
            void* begin = region.begin.load();
            const auto start = reinterpret_cast<std::uintptr_t>(begin);
            const std::size_t length = region.length.load();
            if (begin == nullptr || address < start || address - start >= length) continue;
            // Once one page is lost the bytes are not the file's any more and
            // the run's result will be refused, so the whole region becomes
            // zeros at once: one fault, not one a page. mmap is a plain system
            // call, safe to make here.
            void* zeros =
                mmap(begin, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros == MAP_FAILED) break;
            InputChange* change = region.change.load();
            if (change != nullptr) change->happened.store(true);
            return;
        }
    }
    // Any other bus error ends the program as it would have without the watch.
    static_cast<void>(sigaction(SIGBUS, &action_before, nullptr));
    static_cast<void>(raise(signal_number));
}

void start_handling() {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    static_cast<void>(sigaction(SIGBUS, &action, &action_before));
}

void stop_handling() {
    static_cast<void>(sigaction(SIGBUS, &action_before, nullptr));
}

std::size_t page_rounded(std::size_t size) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    return (size + page_size - 1) / page_size * page_size;
}

}  // namespace

ByteBuffer map_input_bytes(std::FILE* file, std::size_t size, std::shared_ptr<InputChange> change) {
    ByteBuffer buffer;
    const int descriptor = fileno(file);
    struct stat status {};
    if (size == 0 || descriptor < 0 || fstat(descriptor, &status) != 0 ||
        !S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) != size) {
        return buffer;
    }
    std::size_t slot = 0;
    while (slot < max_watched && watched[slot].begin.load() != nullptr)
        ++slot;
    if (slot == max_watched) return buffer;

    int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
    // The whole file is read anyway: map every page now, not one fault at a time.
    flags |= MAP_POPULATE;
#endif
    // The handler is in place before the first page can be touched.
    if (watched_count++ == 0) start_handling();
    void* region = mmap(nullptr, size, PROT_READ, flags, descriptor, 0);
    if (region == MAP_FAILED) {
        if (--watched_count == 0) stop_handling();
        return buffer;
    }
    change_owners[slot] = std::move(change);
    watched[slot].change.store(change_owners[slot].get());
    watched[slot].length.store(page_rounded(size));
    watched[slot].begin.store(region);

    buffer.data = std::unique_ptr<std::uint8_t[], ByteRelease>(static_cast<std::uint8_t*>(region),
                                                               ByteRelease{region, size, true});
    buffer.size = size;
    return buffer;
}

void stop_watching_mapping(const void* region) {
    for (std::size_t slot = 0; slot < max_watched; ++slot) {
        if (watched[slot].begin.load() != region) continue;
        watched[slot].begin.store(nullptr);
        watched[slot].length.store(0);
        watched[slot].change.store(nullptr);
        change_owners[slot].reset();
        if (--watched_count == 0) stop_handling();
        return;
    }
}

}  // namespace tessor
