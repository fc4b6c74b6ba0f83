#include "app/run.hpp"

#include "app/messages.hpp"
#include "app/options.hpp"
#include "app/read_picture.hpp"
#include "core/input_file.hpp"
#include "output/binary_writer.hpp"
#include "output/c_header_writer.hpp"
#include "output/output_names.hpp"
#include "output/preview_file.hpp"
#include "preview/preview_layout.hpp"
#include "preview/preview_renderer.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/palette.hpp"
#include "tiles/sprite_sheet.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <string>
#include <string_view>

namespace tessor {
namespace {

RunOutcome failed(std::string message) {
    return {1, std::move(message)};
}

// Help and version come first only; anywhere else the first argument is the input.
std::optional<RunOutcome> informational(std::string_view first_argument) {
    if (first_argument == "--help" || first_argument == "-h") return RunOutcome{0, help_text()};
    if (first_argument == "--version") return RunOutcome{0, version_text()};
    return std::nullopt;
}

// Where the preview shows each written tile: as the map places it, as video
// memory holds a sprite sheet, or in the picture's own order.
PreviewLayout preview_layout(const ConvertSettings& settings, const TileGrid& grid,
                             const Conversion& conversion) {
    if (conversion.map) {
        return tilemap_layout(*conversion.map, map_layout(grid, conversion.tiles.format),
                              settings.tilemap.tile_base, settings.tilemap.palette_base);
    }
    if (settings.sprite_size != 0) return sprite_sheet_layout(conversion.tiles.count);
    return picture_layout(grid.columns, grid.rows);
}

}  // namespace

RunOutcome run_tessor(std::span<const char* const> arguments) {
    if (arguments.size() < 2) return {0, std::string(usage_text)};
    if (auto outcome = informational(arguments[1])) return std::move(*outcome);

    // The input is opened before any option is looked at, whatever it is called.
    const std::string input_path = arguments[1];
    OpenResult opened = open_input(input_path);
    if (opened.error) return failed(message_for(*opened.error, input_path));

    const ParsedOptions parsed = parse_options(arguments.subspan(2));
    if (parsed.error) return failed(message_for(*parsed.error));
    if (parsed.action == RunAction::show_help) return {0, help_text()};
    if (parsed.action == RunAction::show_version) return {0, version_text()};
    const ConvertSettings& settings = parsed.settings;
    const TileFormat format = tile_format_for(settings);

    std::optional<ByteBuffer> file_bytes = read_whole_file(std::move(opened.file));
    if (!file_bytes) return failed(message_for(PictureError::cannot_read, input_path));
    PictureResult read = read_picture(std::move(*file_bytes), max_tile_count(format));
    if (read.error) return failed(message_for(*read.error, input_path));
    // Until a picture of colours has its palette built, the run takes none.
    if (!std::holds_alternative<IndexedPicture>(read.picture))
        return failed(message_for(PictureError::png_corrupt, input_path));
    IndexedPicture picture = std::move(std::get<IndexedPicture>(read.picture));
    const TileGrid grid = tile_grid(picture);
    // Checked on the validated picture: a sheet takes whole sprites only.
    const std::int32_t sprite_size = settings.sprite_size;
    if (sprite_size != 0 && !fits_sprite_cells(picture, sprite_size)) {
        return failed(sprite_alignment_message(sprite_size));
    }
    // The Mode 7 plane is 128x128 cells; its tiles alone may come from any size.
    if (settings.mode7 && settings.tilemap.enabled && !fits_mode7_map(picture)) {
        return failed(mode7_size_message());
    }

    // Both conversions always run; the enable options only choose what is written.
    const auto shift = static_cast<std::uint8_t>(settings.color_shift);
    EncodeResult encoded = sprite_size != 0
                               ? encode_sprite_sheet(picture, format, shift, sprite_size)
                               : encode_tiles(picture, format, shift);
    if (encoded.error) return failed(message_for(*encoded.error));
    EncodedTiles tiles = std::move(encoded.tiles);
    std::optional<TileMap> map;
    std::int32_t palette_rows = 1;
    if (settings.tilemap.enabled) {
        // The map reads the picture's pixels for their palette rows, so the
        // picture lives until it is built.
        MapResult mapped = build_tilemap(std::move(tiles), picture, settings.tilemap, shift);
        if (mapped.error) return failed(message_for(*mapped.error));
        tiles = std::move(mapped.tiles);
        map = std::move(mapped.map);
        palette_rows = mapped.palette_rows;
    }
    // A map's palette holds the rows its tiles use; otherwise the format's own.
    const MapPalette palette =
        map ? map_palette(picture, format, settings.color_shift, palette_rows)
            : MapPalette{convert_palette(picture, settings.color_shift, format.colors()),
                         format.colors()};
    const Conversion conversion{std::move(tiles), palette.table, palette.words, std::move(map)};
    picture = IndexedPicture{};

    const OutputNames names = make_output_names(input_path, settings.out_dir, settings.symbol_name);
    const auto written = settings.binary_output
                             ? write_binary_files(input_path, names, settings, conversion)
                             : write_c_header(input_path, names, settings, conversion);
    if (written) return failed(message_for(*written, input_path));

    if (settings.preview) {
        // Drawn from the written bytes alone, after the other outputs, so that
        // it shows what they hold.
        const PreviewLayout layout = preview_layout(settings, grid, conversion);
        const RgbBands preview =
            preview_bands(conversion.tiles, {conversion.palette, conversion.palette_words}, layout);
        if (const auto error = write_preview_file(input_path, names, preview)) {
            return failed(message_for(*error, input_path));
        }
    }
    return {0, ""};
}

}  // namespace tessor
