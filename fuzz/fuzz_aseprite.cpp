// libFuzzer target: the Aseprite reader alone on arbitrary bytes, every frame
// drawn, then the first frame as the picture a run converts.
#include "aseprite/aseprite_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Small enough that a fuzzed canvas of 65535x65535 pixels is refused as too large.
constexpr std::int64_t fuzz_max_tiles = 4096;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (!tessor::is_aseprite_file(bytes)) return 0;
    const tessor::AsepriteResult all = tessor::read_aseprite(bytes, fuzz_max_tiles, true);
    if (!all.error && all.sprite.frames.empty()) std::abort();

    tessor::ByteBuffer copy = tessor::allocate_bytes(size);
    if (!copy.data) return 0;
    if (size != 0) std::memcpy(copy.data.get(), data, size);
    const tessor::PictureResult first = tessor::read_aseprite_picture(std::move(copy), fuzz_max_tiles);
    // A file whose frames all read has a first frame that reads.
    if (!all.error && first.error) std::abort();
    return 0;
}
