// libFuzzer target: the Aseprite reader alone on arbitrary bytes, every frame
// drawn, then the first frame as the picture a run converts; bytes that are no
// Aseprite file go to the plain inflater, held to zlib.
#include "aseprite/aseprite_reader.hpp"
#include "aseprite/cel_inflate.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Small enough that a fuzzed canvas of 65535x65535 pixels is refused as too large.
constexpr std::int64_t fuzz_max_tiles = 4096;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (!tessor::is_aseprite_file(bytes)) {
        // Anything else is a zlib stream for the plain inflater Windows builds use,
        // held to zlib's rows wherever zlib takes the stream whole.
        std::vector<std::uint8_t> plain_rows;
        std::vector<std::uint8_t> zlib_rows;
        const auto keep = [](std::vector<std::uint8_t>& rows) {
            return [&rows](std::uint64_t, const std::uint8_t* row) {
                rows.insert(rows.end(), row, row + 16);
            };
        };
        const tessor::InflateOutcome plain =
            tessor::inflate_rows_plain(bytes, 16, 64, keep(plain_rows));
        const tessor::InflateOutcome zlib = tessor::inflate_rows(bytes, 16, 64, keep(zlib_rows));
        if (zlib == tessor::InflateOutcome::whole &&
            (plain != tessor::InflateOutcome::whole || plain_rows != zlib_rows)) {
            std::abort();
        }
        return 0;
    }
    const tessor::AsepriteResult all = tessor::read_aseprite(bytes, fuzz_max_tiles, true);
    if (!all.error && all.sprite.frames.empty()) std::abort();

    tessor::ByteBuffer copy = tessor::allocate_bytes(size);
    if (!copy.data) return 0;
    if (size != 0) std::memcpy(copy.data.get(), data, size);
    const tessor::PictureResult first =
        tessor::read_aseprite_picture(std::move(copy), fuzz_max_tiles);
    // A file whose frames all read has a first frame that reads.
    if (!all.error && first.error) std::abort();
    return 0;
}
