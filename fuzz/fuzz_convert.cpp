// libFuzzer target: the whole conversion in memory on arbitrary bytes.
// The first three bytes choose the options, the rest is the input file.
#include "bmp/bmp_reader.hpp"
#include "output/binary_writer.hpp"
#include "output/c_header_writer.hpp"
#include "tilemap/tile_mirror.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/palette.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t option_bytes = 3;

// Byte 0: flags; byte 1: the shift; byte 2: the tile base (high five bits,
// spread over 0-1023) and the palette base (low three bits).
tessor::ConvertSettings settings_from(const std::uint8_t* options) {
    const std::uint8_t flags = options[0];
    tessor::ConvertSettings settings;
    settings.tiles_enabled = (flags & 1) == 0;
    settings.palette_enabled = (flags & 2) == 0;
    settings.color_count = (flags & 4) != 0 ? 256 : 16;
    settings.tilemap.enabled = (flags & 8) != 0;
    settings.tilemap.flips = (flags & 16) == 0;
    settings.tilemap.dedup = (flags & 32) == 0;
    settings.tilemap.priority = (flags & 64) != 0;
    settings.binary_output = (flags & 128) != 0;
    settings.color_shift = options[1];
    settings.tilemap.tile_base = (options[2] >> 3) * 33;
    // 256-colour tiles have no palette rows to add a base to.
    settings.tilemap.palette_base = settings.color_count == 256 ? 0 : options[2] & 7;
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
    const bool in_screens = grid.columns > 32;
    const std::int64_t across = (grid.columns + 31) / 32;
    std::vector<std::uint8_t> drawn(static_cast<std::size_t>(cells.format.bytes_per_tile()));
    for (std::int64_t cell = 0; cell < cells.count; ++cell) {
        const std::int64_t x = cell % grid.columns;
        const std::int64_t y = cell / grid.columns;
        const std::int64_t at =
            in_screens ? ((y / 32) * across + x / 32) * 1024 + y % 32 * 32 + x % 32 : cell;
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
    const tessor::PictureResult read =
        tessor::read_bmp(std::move(file), tessor::max_tile_count(format));
    if (read.error) return 0;
    const tessor::IndexedPicture& picture = read.picture;

    tessor::EncodeResult encoded = tessor::encode_tiles(picture, format, shift);
    require(!encoded.error);
    require(encoded.tiles.count == tessor::tile_grid(picture).cells());
    tessor::Conversion conversion{
        std::move(encoded.tiles),
        tessor::convert_palette(picture, settings.color_shift, settings.color_count),
        settings.color_count, std::nullopt};
    std::size_t expected_tile_bytes = static_cast<std::size_t>(conversion.tiles.count) *
                                      static_cast<std::size_t>(format.bytes_per_tile());
    std::size_t expected_palette_words = static_cast<std::size_t>(settings.color_count);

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
        expected_tile_bytes = static_cast<std::size_t>(conversion.tiles.count) *
                              static_cast<std::size_t>(format.bytes_per_tile());
        expected_palette_words = static_cast<std::size_t>(palette.words);
    }

    std::size_t written = 0;
    const tessor::ByteSink counting = [&written](std::span<const std::uint8_t> bytes) {
        written += bytes.size();
        return true;
    };
    require(tessor::render_tile_file(conversion.tiles, counting));
    require(written == expected_tile_bytes);
    written = 0;
    require(tessor::render_palette_file(conversion.palette, conversion.palette_words, counting));
    require(written == 2 * expected_palette_words);
    if (conversion.map) {
        written = 0;
        require(tessor::render_map_file(*conversion.map, counting));
        require(written == 2 * static_cast<std::size_t>(conversion.map->count));
    }
    const tessor::OutputNames names{"fuzz/input", "input"};
    require(tessor::render_c_header("fuzz/input.bmp", names, settings, conversion, counting));
    return 0;
}
