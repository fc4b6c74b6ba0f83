#include "output/binary_writer.hpp"

#include <array>

namespace tessor {

bool render_tile_file(const EncodedTiles& tiles, const ByteSink& sink) {
    return sink(tiles.bytes.view());
}

bool render_palette_file(const PaletteTable& palette, std::int32_t words, const ByteSink& sink) {
    std::array<std::uint8_t, sizeof palette.words> bytes{};
    const auto count = static_cast<std::size_t>(words);
    for (std::size_t slot = 0; slot < count; ++slot) {
        bytes[2 * slot] = static_cast<std::uint8_t>(palette.words[slot] & 0xFFU);
        bytes[2 * slot + 1] = static_cast<std::uint8_t>(palette.words[slot] >> 8);
    }
    return sink(std::span<const std::uint8_t>(bytes.data(), 2 * count));
}

bool render_map_file(const TileMap& map, const ByteSink& sink) {
    return sink(map.entries.view());
}

std::optional<OutputError> write_binary_files(const std::string& input_path,
                                              const OutputNames& names,
                                              const ConvertSettings& settings,
                                              const Conversion& conversion) {
    if (settings.tiles_enabled) {
        const auto error = write_output_file(names.base_path + ".chr", input_path,
                                             [&conversion](const ByteSink& sink) {
                                                 return render_tile_file(conversion.tiles, sink);
                                             });
        if (error) return error;
    }
    if (settings.palette_enabled) {
        const auto error =
            write_output_file(names.base_path + ".pal", input_path, [&](const ByteSink& sink) {
                return render_palette_file(conversion.palette, conversion.palette_words, sink);
            });
        if (error) return error;
    }
    if (conversion.map) {
        const auto error = write_output_file(
            names.base_path + ".map", input_path,
            [&](const ByteSink& sink) { return render_map_file(*conversion.map, sink); });
        if (error) return error;
    }
    return std::nullopt;
}

}  // namespace tessor
