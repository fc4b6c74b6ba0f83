// Owned bytes for the input file and the tiles. Large buffers come straight
// from the system so that they can use huge pages: a 64 MiB picture then costs
// 32 page faults instead of 16384, which is most of the run's time otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tessor {

// Gives the bytes back the way they were obtained.
struct ByteRelease {
    void* region = nullptr;  // a system mapping holding the bytes, or nullptr for the heap
    std::size_t region_size = 0;
    bool watched = false;  // a mapped input whose lost pages are being caught
    void operator()(std::uint8_t* bytes) const;
};

// The bytes are deliberately left uninitialised unless `zero_filled` says
// otherwise: every one of them is overwritten by the file read or the tile encoder.
struct ByteBuffer {
    std::unique_ptr<std::uint8_t[], ByteRelease> data;
    std::size_t size = 0;
    // Fresh memory from the system reads as zeros; writers may skip zero bytes.
    bool zero_filled = false;

    [[nodiscard]] std::span<const std::uint8_t> view() const { return {data.get(), size}; }
    [[nodiscard]] std::span<std::uint8_t> view() { return {data.get(), size}; }
};

// An empty buffer with a null `data` when memory runs out.
ByteBuffer allocate_bytes(std::size_t size);

}  // namespace tessor
