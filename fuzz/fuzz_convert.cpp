// libFuzzer target: the whole conversion in memory on arbitrary bytes.
// The first three bytes choose the options, the rest is the input file, read
// through the same choice of reader as a run.
#include "app/read_picture.hpp"
#include "output/binary_writer.hpp"
#include "output/c_header_writer.hpp"
#include "tilemap/map_layout.hpp"
#include "tilemap/tile_mirror.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/palette.hpp"
#include "tiles/reference_codec.hpp"
#include "tiles/sprite_sheet.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t option_bytes = 3;

// Byte 0: bits 0-1 leave out tiles / palette; bits 2-3 16, 256 or 4 colours,
// or Mode 7; bit 4 a map, bits 5-7 no flips, no dedup, priority. Byte 1: the
// shift. Byte 2 with a map: the tile base (high five bits) and the palette
// base (low three); without one, at 16 colours: sprites of 16, 32 or 64
// pixels (low two bits, 0 for none). Combinations the command line refuses
// are left out.
tessor::ConvertSettings settings_from(const std::uint8_t* options) {
    const std::uint8_t flags = options[0];
    tessor::ConvertSettings settings;
    settings.tiles_enabled = (flags & 1) == 0;
    settings.palette_enabled = (flags & 2) == 0;
    const int format = (flags >> 2) & 3;
    settings.color_count = format == 1 ? 256 : (format == 2 ? 4 : 16);
    settings.mode7 = format == 3;
    settings.color_shift = options[1];
    settings.tilemap.enabled = (flags & 16) != 0;
    if (settings.tilemap.enabled) {
        settings.tilemap.flips = (flags & 32) == 0 && !settings.mode7;
        settings.tilemap.dedup = (flags & 64) == 0;
        settings.tilemap.priority = (flags & 128) != 0 && !settings.mode7;
        const int base_limit = settings.mode7 ? 255 : 1023;
        settings.tilemap.tile_base = std::min((options[2] >> 3) * 33, base_limit);
        // 256-colour and Mode 7 tiles have no palette rows to add a base to.
        settings.tilemap.palette_base = format == 1 || format == 3 ? 0 : options[2] & 7;
    } else if (format == 0 && (options[2] & 3) != 0) {
        settings.sprite_size = 8 << (options[2] & 3);
    }
    return settings;
}

// Anything the stages promise but the fuzzer could break is checked here.
void require(bool condition) {
    if (!condition) std::abort();
}

// Every cell drawn through its entry is the cell as encoded.
void require_map_draws_the_cells(const tessor::EncodedTiles& cells, const tessor::MapResult& built,
                                 const tessor::IndexedPicture& picture,
                                 const tessor::MapSettings& settings) {
    const tessor::TileGrid grid = tessor::tile_grid(picture);
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(cells.format.bytes_per_tile()));
    for (std::int64_t cell = 0; cell < cells.count; ++cell) {
        const std::int64_t x = cell % grid.columns;
        const std::int64_t y = cell / grid.columns;
        const std::int64_t at =
            tessor::map_layout(grid, cells.format)
                .position(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        const std::uint16_t entry = built.map.entry(at);
        const std::int64_t tile = (entry & 1023) - settings.tile_base;
        require(tile >= 0 && tile < built.tiles.count);
        require(settings.dedup || tile == cell);
        require(((entry >> 13) & 1) == (settings.priority ? 1 : 0));
        const unsigned flip = (entry >> 14) & 3U;
        require(settings.flips || flip == 0);
        tessor::mirror_tile(built.tiles.tile(tile), cells.format, flip, drawn);
        const auto original = cells.tile(cell);
        require(std::equal(drawn.begin(), drawn.end(), original.begin()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < option_bytes) return 0;
    const tessor::ConvertSettings settings = settings_from(data);
    const tessor::TileFormat format = tessor::tile_format_for(settings);
    const auto shift = static_cast<std::uint8_t>(settings.color_shift);

    tessor::ByteBuffer file = tessor::allocate_bytes(size - option_bytes);
    if (size > option_bytes) std::memcpy(file.data.get(), data + option_bytes, size - option_bytes);
    // A few bytes of PNG or RLE data can describe a picture of gigabytes, all
    // colour 0: a valid picture, but one that only measures the machine. The
    // limit keeps each run small; the size checks themselves are the tests'.
    constexpr std::int64_t fuzz_tile_limit = std::int64_t{1} << 16;
    const tessor::PictureResult read = tessor::read_picture(
        std::move(file), std::min(fuzz_tile_limit, tessor::max_tile_count(format)));
    if (read.error || !std::holds_alternative<tessor::IndexedPicture>(read.picture)) return 0;
    const tessor::IndexedPicture& picture = std::get<tessor::IndexedPicture>(read.picture);
    const tessor::TileGrid grid = tessor::tile_grid(picture);

    const std::int32_t sprite_size = settings.sprite_size;
    if (sprite_size != 0 && !tessor::fits_sprite_cells(picture, sprite_size)) return 0;
    if (settings.mode7 && settings.tilemap.enabled && !tessor::fits_mode7_map(picture)) return 0;
    tessor::EncodeResult encoded =
        sprite_size != 0 ? tessor::encode_sprite_sheet(picture, format, shift, sprite_size)
                         : tessor::encode_tiles(picture, format, shift);
    require(!encoded.error);
    require(encoded.tiles.count == (sprite_size != 0
                                        ? tessor::SpriteSheetShape{grid, sprite_size}.sheet_tiles()
                                        : grid.cells()));
    // The first tiles in reading order decode to the picture's shifted pixels.
    if (sprite_size == 0) {
        for (std::int64_t index = 0; index < std::min<std::int64_t>(grid.cells(), 16); ++index) {
            const auto column = static_cast<std::int32_t>(index % grid.columns);
            const auto row = static_cast<std::int32_t>(index / grid.columns);
            const tessor::TilePixels expected = tessor::tile_pixels(picture, column, row, shift);
            const tessor::TilePixels decoded =
                tessor::decode_tile(encoded.tiles.tile(index), format);
            for (std::size_t i = 0; i < expected.size(); ++i)
                require(decoded[i] == expected[i] % format.colors());
        }
    }
    tessor::Conversion conversion{
        std::move(encoded.tiles),
        tessor::convert_palette(picture, settings.color_shift, format.colors()), format.colors(),
        std::nullopt};

    if (settings.tilemap.enabled) {
        // A second encoding to hold the map against: the stage takes the first one over.
        const tessor::EncodeResult cells = tessor::encode_tiles(picture, format, shift);
        tessor::MapResult built =
            tessor::build_tilemap(std::move(conversion.tiles), picture, settings.tilemap, shift);
        if (built.error) {
            require(built.error->kind != tessor::MapError::Kind::out_of_memory);
            return 0;
        }
        require(built.tiles.count <= cells.tiles.count);
        require(built.palette_rows >= 1 && built.palette_rows + settings.tilemap.palette_base <= 8);
        require_map_draws_the_cells(cells.tiles, built, picture, settings.tilemap);
        const tessor::MapPalette palette =
            tessor::map_palette(picture, format, settings.color_shift, built.palette_rows);
        conversion = {std::move(built.tiles), palette.table, palette.words, std::move(built.map)};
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
    require(written == 2 * static_cast<std::size_t>(conversion.palette_words));
    if (conversion.map) {
        written = 0;
        require(tessor::render_map_file(*conversion.map, counting));
        require(written == conversion.map->entries.size);
    }
    const tessor::OutputNames names{"fuzz/input", "input"};
    require(tessor::render_c_header("fuzz/input.bmp", names, settings, conversion, counting));
    return 0;
}
