// A metasprite sheet as the console shows it: every frame drawn from the
// written sprite tiles, palette words and frame tables, each in its place of
// the picture's sheet of frames.
#pragma once

#include "convert/product.hpp"
#include "preview/preview_renderer.hpp"

namespace tessor {

// The picture the frames were cut from, redrawn: each frame's entries read
// back from their bytes and drawn by the PPU's rules (the first entry in
// front, flips mirroring the whole sprite, the tiles of a large sprite
// fetched as t + 16y + x within its sheet row and 256-tile half, value 0 not
// drawn), clipped to the frame. Where no sprite draws, word 0 of the palette.
PreviewResult render_metasprite_preview(const EncodedTiles& tiles, const Palette& palette,
                                        const MetaspriteTables& tables);

}  // namespace tessor
