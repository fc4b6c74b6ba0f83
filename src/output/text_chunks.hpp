// Text collected into a reused buffer of bounded size and handed to a sink in
// large pieces, so a header of hundreds of megabytes never sits in memory whole.
#pragma once

#include "output/output_file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace tessor {

struct TextChunks {
    static constexpr std::size_t chunk_size = std::size_t{64} << 10;
    // Room that a caller may fill through reserve() without a check per byte.
    static constexpr std::size_t max_reserve = 256;

    // The buffer is left uninitialised: a small header touches only its first
    // pages, and every byte handed on has been written first. Without memory
    // for it the text fails as a failing sink would.
    explicit TextChunks(const ByteSink& destination)
        : sink(destination),
          buffer(new (std::nothrow) char[chunk_size + max_reserve]),
          ok(buffer != nullptr) {}

    // A pointer to at least `count` (at most max_reserve) writable bytes; the
    // caller then says how many it used with commit(). Only while healthy().
    char* reserve(std::size_t count) {
        if (used + count > chunk_size) flush();
        return buffer.get() + used;
    }
    void commit(std::size_t count) { used += count; }

    void append(std::string_view text) {
        while (ok && !text.empty()) {
            if (used == chunk_size) flush();
            const std::size_t part = std::min(text.size(), chunk_size - used);
            std::memcpy(buffer.get() + used, text.data(), part);
            used += part;
            text.remove_prefix(part);
        }
    }

    // False once the sink has failed; later text is then dropped unseen.
    [[nodiscard]] bool healthy() const { return ok; }

    // Hands over what is left; false if the sink failed at any point.
    bool finish() {
        flush();
        return ok;
    }

private:
    void flush() {
        if (used > 0 && ok) {
            ok = sink({reinterpret_cast<const std::uint8_t*>(buffer.get()), used});
        }
        used = 0;
    }

    const ByteSink& sink;
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;
    bool ok = true;
};

}  // namespace tessor
