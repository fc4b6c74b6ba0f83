// Turning what tessor writes back into the colours the console shows: the
// written tiles, decoded by the tile stage's reference decoder, placed as a
// layout says and coloured from the written palette words.
#pragma once

#include "core/picture.hpp"
#include "core/rgb_picture.hpp"
#include "palette/palette.hpp"
#include "preview/preview_layout.hpp"
#include "tiles/tile_encoder.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace tessor {

enum class PreviewError {
    out_of_memory,  // no memory for the preview's pixels
};

struct PreviewResult {  // exactly one of picture / error is meaningful
    RgbPicture picture;
    std::optional<PreviewError> error;
};

// The layout's cells, 8x8 pixels each. Pixel value 0 shows slot 0, the
// backdrop, in every palette row; value v of a tile in palette row r shows
// slot r * colours + v, where colours is what one tile can hold (4, 16 or
// 256, whose tiles all use row 0). A cell without a tile, or with an index
// past the written tiles, shows the backdrop. A slot past the written palette
// (which the converter never produces: it writes every slot its tiles reach)
// shows black, as nothing defines it.
PreviewResult render_preview(const EncodedTiles& tiles, const Palette& palette,
                             const PreviewLayout& layout);

// The same picture drawn a band of eight rows at a time, for writing without
// holding it whole. The tiles, palette and layout must outlive the bands.
RgbBands preview_bands(const EncodedTiles& tiles, const Palette& palette,
                       const PreviewLayout& layout);

}  // namespace tessor
