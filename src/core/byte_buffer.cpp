#include "core/byte_buffer.hpp"

#include "core/mapped_input.hpp"

#include <new>

#if defined(__unix__) || defined(__APPLE__)
#define TESSOR_HAS_MMAP 1
#include <sys/mman.h>
#endif

namespace tessor {
namespace {

#if defined(__linux__)
constexpr std::size_t huge_page = std::size_t{2} << 20;
// Below this the heap is as fast and wastes nothing.
constexpr std::size_t huge_page_threshold = std::size_t{8} << 20;

// Anonymous memory aligned to a huge page, with the kernel asked to back it
// with huge pages; nullptr when that fails, and the heap is used instead.
std::uint8_t* map_huge(std::size_t size, ByteRelease& release) {
    const std::size_t region_size = (size + 2 * huge_page - 1) / huge_page * huge_page;
    void* region =
        mmap(nullptr, region_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
    std::uint8_t* bytes = static_cast<std::uint8_t*>(region) + (aligned - start);
    // Only advice: without huge pages the memory works the same, just slower.
    static_cast<void>(madvise(bytes, region_size - (aligned - start), MADV_HUGEPAGE));
    release = {region, region_size};
    return bytes;
}
#endif

}  // namespace

void ByteRelease::operator()(std::uint8_t* bytes) const {
#if defined(TESSOR_HAS_MMAP)
    if (region != nullptr) {
        if (watched) stop_watching_mapping(region);
        static_cast<void>(munmap(region, region_size));
        return;
    }
#endif
    delete[] bytes;
}

ByteBuffer allocate_bytes(std::size_t size) {
    ByteBuffer buffer;
    ByteRelease release;
    std::uint8_t* bytes = nullptr;
#if defined(__linux__)
    if (size >= huge_page_threshold) bytes = map_huge(size, release);
#endif
    const bool zero_filled = bytes != nullptr;
    if (bytes == nullptr) bytes = new (std::nothrow) std::uint8_t[size == 0 ? 1 : size];
    if (bytes == nullptr) return buffer;
    buffer.zero_filled = zero_filled;
    buffer.data = std::unique_ptr<std::uint8_t[], ByteRelease>(bytes, release);
    buffer.size = size;
    return buffer;
}

}  // namespace tessor
