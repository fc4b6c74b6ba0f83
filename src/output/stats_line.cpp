/*
 * Sums up a finished run as one line of text and gives it to the sink in a single call, whose
 * result is returned unchanged. The numbers come from the product, while the request only decides
 * whether tiles and palette rows are reported as 0.
 */
#include "output/stats_line.hpp"

#include <string>

namespace tessor {

bool render_stats_line(const OutputContext& context, const ByteSink& sink) {
    const Product& product = context.product;
    const std::int64_t tiles = context.request.tiles ? product.tiles.count : 0;
    const std::int32_t row_words = product.tiles.format.colors();
    // Whole division drops a partial row: 40 words at 16 colours give 2. The divisor must not be 0
    // when the palette is requested.
    const std::int32_t rows = context.request.palette ? product.palette.words / row_words : 0;
    std::int64_t entries = product.map ? product.map->count : 0;
    for (const LayerMap& layer : product.layers)
        entries += layer.map.count;  // every layer's map, as written
    if (product.metasprites) {
        // A sheet of frames has no map: its sprites and frames are what counts.
        const std::string line = context.identifier + ": " + std::to_string(tiles) + " tiles, " +
                                 std::to_string(rows) + " palette rows, " +
                                 std::to_string(product.metasprites->sprites) + " sprites in " +
                                 std::to_string(product.metasprites->frames.size()) + " frames\n";
        // The span points into the local line, so the sink must finish with the bytes before it
        // returns.
        return sink({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    }
    const std::string line = context.identifier + ": " + std::to_string(tiles) + " tiles, " +
                             std::to_string(rows) + " palette rows, " + std::to_string(entries) +
                             " map entries\n";
    return sink({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
}

}  // namespace tessor
