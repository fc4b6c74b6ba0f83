// libFuzzer target: the whole conversion in memory on arbitrary bytes.
// The first two bytes choose the options, the rest is the input file, read
// through the same choice of reader as a run.
#include "app/read_picture.hpp"
#include "output/binary_writer.hpp"
#include "output/c_header_writer.hpp"
#include "tiles/palette.hpp"
#include "tiles/reference_codec.hpp"
#include "tiles/sprite_sheet.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

tessor::ConvertSettings settings_from(std::uint8_t flags, std::uint8_t shift) {
    tessor::ConvertSettings settings;
    settings.tiles_enabled = (flags & 1) == 0;
    settings.palette_enabled = (flags & 2) == 0;
    // Bits 2-3: 16, 256 or 4 colours, or Mode 7; bits 4-5 with 16 colours:
    // no sheet, or sprites of 16, 32 or 64 pixels.
    const int format = (flags >> 2) & 3;
    settings.color_count = format == 1 ? 256 : (format == 2 ? 4 : 16);
    settings.mode7 = format == 3;
    if (format == 0) settings.sprite_size = ((flags >> 4) & 3) == 0 ? 0 : 8 << ((flags >> 4) & 3);
    settings.color_shift = shift;
    return settings;
}

// Anything the stages promise but the fuzzer could break is checked here.
void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const tessor::ConvertSettings settings = settings_from(data[0], data[1]);
    const tessor::TileFormat format = tessor::tile_format_for(settings);

    tessor::ByteBuffer file = tessor::allocate_bytes(size - 2);
    if (size > 2) std::memcpy(file.data.get(), data + 2, size - 2);
    // A few bytes of PNG or RLE data can describe a picture of gigabytes, all
    // colour 0: a valid picture, but one that only measures the machine. The
    // limit keeps each run small; the size checks themselves are the tests'.
    constexpr std::int64_t fuzz_tile_limit = std::int64_t{1} << 16;
    const tessor::PictureResult read = tessor::read_picture(
        std::move(file), std::min(fuzz_tile_limit, tessor::max_tile_count(format)));
    if (read.error) return 0;
    const tessor::IndexedPicture& picture = read.picture;

    const auto shift = static_cast<std::uint8_t>(settings.color_shift);
    const std::int32_t sprite_size = settings.sprite_size;
    if (sprite_size != 0 && !tessor::fits_sprite_cells(picture, sprite_size)) return 0;
    tessor::EncodeResult encoded =
        sprite_size != 0 ? tessor::encode_sprite_sheet(picture, format, shift, sprite_size)
                         : tessor::encode_tiles(picture, format, shift);
    require(!encoded.error);
    const tessor::Conversion conversion{
        std::move(encoded.tiles),
        tessor::convert_palette(picture, settings.color_shift, format.colors()), format.colors()};
    const tessor::TileGrid grid = tessor::tile_grid(picture);
    require(conversion.tiles.count ==
            (sprite_size != 0 ? tessor::SpriteSheetShape{grid, sprite_size}.sheet_tiles()
                              : grid.cells()));
    // The first tiles in reading order decode to the picture's shifted pixels.
    if (sprite_size == 0) {
        for (std::int64_t index = 0; index < std::min<std::int64_t>(grid.cells(), 16); ++index) {
            const auto column = static_cast<std::int32_t>(index % grid.columns);
            const auto row = static_cast<std::int32_t>(index / grid.columns);
            const tessor::TilePixels expected = tessor::tile_pixels(picture, column, row, shift);
            const tessor::TilePixels decoded =
                tessor::decode_tile(conversion.tiles.tile(index), format);
            for (std::size_t i = 0; i < expected.size(); ++i)
                require(decoded[i] == expected[i] % format.colors());
        }
    }

    std::size_t written = 0;
    const tessor::ByteSink counting = [&written](std::span<const std::uint8_t> bytes) {
        written += bytes.size();
        return true;
    };
    require(tessor::render_tile_file(conversion.tiles, counting));
    require(written == static_cast<std::size_t>(conversion.tiles.count) *
                           static_cast<std::size_t>(format.bytes_per_tile()));
    written = 0;
    require(tessor::render_palette_file(conversion.palette, conversion.palette_words, counting));
    require(written == 2 * static_cast<std::size_t>(format.colors()));
    const tessor::OutputNames names{"fuzz/input", "input"};
    require(tessor::render_c_header("fuzz/input.bmp", names, settings, conversion, counting));
    return 0;
}
