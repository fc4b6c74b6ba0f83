// The layers of a scene converted together: each layer's pictures share one
// tile set, which starts with a blank tile (tile 0, colour 0 only) so that
// map cells beyond a picture show colour 0, and each picture gets a map of
// its own; the palette rows are built once for all the layers that read the
// same colour memory.
//
// Colour 0 of a layer's pictures is what the reader found transparent and,
// when the layer names one, its `transparent` colour; the backdrop is only
// what colour 0 shows (CGRAM word 0, and word 0 of every row written), so no
// opaque pixel of its colour is lost.
//
// Colour memory (256 words; word 0 is the backdrop):
// - mode 1: bg3 has rows of 4 colours from word 0; bg1 and bg2 share rows of
//   16 colours, from the first 16-word row that bg3's rows leave free (word
//   0 without bg3), up to word 127.
// - mode 0: bgN has 8 rows of 4 colours from word 32 * (N - 1).
// bg3's rows are packed first, as few as possible, so that bg1 and bg2 keep
// as many 16-colour rows as they can; bg1 and bg2 are then packed jointly.
#pragma once

#include "convert/scene_frames.hpp"
#include "core/picture.hpp"
#include "palette/built_palette.hpp"
#include "palette/palette.hpp"
#include "tilemap/tilemap.hpp"
#include "tiles/tile_encoder.hpp"
#include "tiles/tile_format.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tessor {

struct LayerArt {
    std::int32_t layer = 1;                     // bgN
    std::int32_t colours = 16;                  // 4 or 16, as the mode gives the layer
    bool priority = false;                      // sets bit 13 of every entry
    std::optional<Color> transparent;           // pixels of this 8-bit colour are colour 0
    std::vector<const ColorPicture*> pictures;  // at least one; owned by the caller
    // Animated (one picture): every frame, frame 0 first, of the picture's
    // size; owned by the caller. Empty for a layer that does not change.
    std::vector<const ColorPicture*> frames;
};

struct SceneLayersJob {
    std::int32_t mode = 1;          // 0 or 1
    std::optional<Color> backdrop;  // what colour 0 shows: word 0 of every row
    std::vector<LayerArt> layers;   // bg1 first
};

struct ConvertedLayer {
    std::int32_t layer = 1;
    EncodedTiles tiles;           // tile 0 is blank
    std::vector<TileMap> maps;    // one a picture, laid out as a single picture's map is
    std::vector<TileGrid> grids;  // each picture's cells
    // Animated: the changing cells' tiles, numbered from tiles.count on.
    std::optional<AnimationBlock> block;
};

// A part of colour memory that one or more layers read.
struct CgramShare {
    std::vector<std::int32_t> layers;  // bgN
    std::int32_t first_word = 0;       // of its first row
    std::int32_t row_words = 16;       // 16 or 4
    std::int32_t rows = 0;             // written
    std::int32_t most_rows = 8;        // the rows it could have had
    bool minimum_proven = false;       // `rows` are the fewest possible
};

struct ConvertedScene {
    std::vector<ConvertedLayer> layers;  // in the job's order
    PaletteTable cgram;                  // all 256 words, unused ones 0
    std::vector<CgramShare> shares;
};

struct SceneConvertError {
    enum class Kind {
        picture_palette,  // one picture's colours (`palette` says why)
        shared_rows,      // the layers of `share` need more rows than they have
        too_many_tiles,   // a layer's tile set is past what an entry numbers
        out_of_memory,
    };
    Kind kind = Kind::out_of_memory;
    std::size_t layer = 0;    // index into the job's layers
    std::size_t picture = 0;  // index into that layer's pictures
    BuildError palette;       // picture_palette, shared_rows
    CgramShare share;         // shared_rows
    std::int64_t tiles = 0;   // too_many_tiles: every tile the layer needs
};

using SceneConvertResult = std::variant<ConvertedScene, SceneConvertError>;

SceneConvertResult convert_scene_layers(const SceneLayersJob& job);

}  // namespace tessor
