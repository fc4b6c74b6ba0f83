// libFuzzer target: the whole conversion in memory on arbitrary bytes.
// The first two bytes choose the options, the rest is the input file.
#include "bmp/bmp_loader.hpp"
#include "bmp/palette.hpp"
#include "output/binary_writer.hpp"
#include "output/c_header_writer.hpp"
#include "tiles/tile_converter.hpp"
#include "tiles/tile_layout.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

tessor::ConvertSettings settings_from(std::uint8_t flags, std::uint8_t shift) {
    tessor::ConvertSettings settings;
    settings.tiles_enabled = (flags & 1) == 0;
    settings.palette_enabled = (flags & 2) == 0;
    settings.color_count = (flags & 4) != 0 ? 256 : 16;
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

    tessor::ByteBuffer file = tessor::allocate_bytes(size - 2);
    if (size > 2) std::memcpy(file.data.get(), data + 2, size - 2);
    tessor::LoadResult loaded = tessor::parse_bmp(std::move(file), settings);
    if (loaded.error) return 0;
    const tessor::BmpImage& image = loaded.image;

    tessor::TileBuffer tiles;
    tiles.bytes = tessor::allocate_bytes(static_cast<std::size_t>(
        tessor::tile_buffer_size(image.width, image.height, settings.color_count)));
    require(tiles.bytes.data != nullptr);
    tessor::PaletteTable palette;
    tessor::convert_palette(image, settings, palette);
    tessor::convert_all_tiles(image, settings, tiles);
    require(tiles.write_pos == tiles.bytes.size);

    std::size_t written = 0;
    const tessor::ByteSink counting = [&written](std::span<const std::uint8_t> bytes) {
        written += bytes.size();
        return true;
    };
    require(tessor::render_tile_file(tiles, counting));
    require(written == tiles.bytes.size);
    written = 0;
    require(tessor::render_palette_file(palette, settings.color_count, counting));
    require(written == 2 * static_cast<std::size_t>(settings.color_count));
    const tessor::OutputNames names{"fuzz/input", "input"};
    require(tessor::render_c_header("fuzz/input.bmp", names, settings, tiles, palette, counting));
    return 0;
}
