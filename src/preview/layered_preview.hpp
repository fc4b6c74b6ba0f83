// Several maps of one tile set drawn over each other, as a map editor shows
// its layers: the first map at the bottom, pixel value 0 of every layer
// transparent, down to slot 0 of the written palette where no layer draws.
#pragma once

#include "convert/product.hpp"
#include "core/rgb_picture.hpp"
#include "palette/palette.hpp"
#include "tiles/tile_encoder.hpp"

#include <vector>

namespace tessor {

// The picture of the first layer's own cells (every layer has the same);
// layers not shown are left out. The tiles, palette and layers must outlive
// the bands.
RgbBands layered_preview_bands(const EncodedTiles& tiles, const Palette& palette,
                               const std::vector<LayerMap>& layers);

}  // namespace tessor
