// The scene stage: a scene file already read and its pictures already read,
// in; everything the console needs for the screen, out. The layers share
// tile sets and colour rows (convert/scene_layers.hpp), the sprite sheets
// share sprite tiles and rows (convert/scene_sprites.hpp), video memory is
// planned (vram_plan.hpp), and the product holds every map as its slot reads
// it, video memory and colour memory as the loader copies them, and the
// registers. No paths, no files, no messages: the command line, the fuzz
// target and the tests all call it.
#pragma once

#include "convert/product.hpp"
#include "convert/scene_frames.hpp"
#include "convert/scene_layers.hpp"
#include "core/picture.hpp"
#include "scene/plan_text.hpp"
#include "scene/ppu_registers.hpp"
#include "scene/scene_file.hpp"
#include "scene/vram_plan.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tessor {

struct SceneMap {
    std::string stem;                   // the picture's: an identifier, unique within its layer
    std::vector<std::uint8_t> entries;  // little-endian, as the layer's map slot reads them
};

// An animated layer's block of changing tiles and what each frame sends.
struct SceneAnimation {
    std::int32_t frames = 0;
    std::int64_t block_tiles = 0;     // the changing cells' tiles, numbered after the tile set
    std::int64_t at = 0;              // video memory byte address: right after the tile set
    std::vector<std::uint8_t> tiles;  // every frame's block, frame 0 first
    std::vector<std::vector<BlockTransfer>> transfers;  // each frame's, from the frame before
};

struct SceneLayerProduct {
    std::int32_t layer = 1;           // bgN
    std::vector<std::uint8_t> tiles;  // the layer's tile set, tile 0 blank
    std::int64_t tile_count = 0;
    std::int64_t tiles_at = 0;  // video memory byte addresses
    std::int64_t map_at = 0;
    std::int64_t map_slot_bytes = 0;  // the slot's size, which the map size gives
    std::vector<SceneMap> maps;       // one a picture; the first is in video memory
    std::optional<SceneAnimation> animation;
};

struct SceneSheetProduct {
    std::string stem;  // the sheet picture's: an identifier, unique among the sheets
    MetaspriteTables tables;
};

// The sprites every sheet shares: their tiles (at OBSEL's base, where tile
// numbers count from) and their rows at colour memory words 128-255.
struct SceneSpritesProduct {
    std::vector<std::uint8_t> tiles;
    std::int64_t tiles_at = 0;  // video memory byte address
    std::int32_t rows = 0;
    std::vector<SceneSheetProduct> sheets;
};

// A plain record, so that what later scenes add (animated layers, colour
// gradients) is one more field.
struct SceneProduct {
    std::string name;  // the scene's: a C identifier
    std::vector<SceneLayerProduct> layers;
    std::optional<SceneSpritesProduct> sprites;
    std::vector<std::uint8_t> vram;   // 65536 bytes: video memory at the start
    std::vector<std::uint8_t> cgram;  // 512 bytes: all 256 colour words, unused ones 0
    ScreenRegisters registers;
    VramPlan plan;
    std::vector<CgramRegion> cgram_regions;  // what the layers and sprites use of colour memory
    std::int32_t palette_rows = 0;           // rows written, of every layer and the sprites
    // The backdrop's word for each of the screen's 224 lines, with a gradient.
    std::vector<std::uint16_t> backdrop_lines;

    // Frames the scene steps through: its longest animation's, at least 1.
    [[nodiscard]] std::int32_t frame_count() const;
};

// Why a scene cannot be made, for the entry to put in words.
struct SceneFault {
    enum class Kind {
        picture,          // picture `picture`'s own fault: `error`
        layer_rows,       // the layers of `share` need more rows (`error.palette`); `layer` first
        layer_tiles,      // layer `layer` needs `tiles` tiles, past what a map entry numbers
        sprites,          // all sheets together: `error` (their rows, or their tiles)
        video_memory,     // `plan`: a given address at its line, or the scene as a whole
        out_of_memory,    // the machine's, not the console's
        picture_count,    // not one picture for each that scene_pictures lists
        frame_size,       // frame `frame` of layer `layer` is not of the picture's size
        first_frame,      // frame 0 of layer `layer` is not the layer's picture
        dma_table,        // layer `layer`'s transfers take `tiles` bytes, past a 16-bit offset
        anim_tiles,       // layer `layer`'s frames' tiles take `tiles` bytes, past a 24-bit source
        gradient_height,  // the gradient is `tiles` lines tall, not 224
    };
    Kind kind = Kind::out_of_memory;
    // Into the scene's pictures in their order: every layer's, bg1 first,
    // then the sprite sheets'.
    std::size_t picture = 0;
    std::size_t layer = 0;  // into the scene's layers
    std::size_t frame = 0;  // into that layer's frames
    ConvertError error;
    CgramShare share;
    std::int64_t tiles = 0;
    PlanError plan;
};

using SceneResult = std::variant<SceneProduct, SceneFault>;

// The scene's pictures in their order (scene_pictures), as colours.
// Each animated layer's frames must be of its picture's size, frame 0 the
// same colours as the picture; a gradient 224 lines tall.
// `cell_priority`, when given, holds for each layer picture (in the same
// order) the cells, in reading order, whose entries set the priority bit
// (a Tiled map's tiles and layers ask for it); an empty one asks for none.
SceneResult convert_scene(const Scene& scene, std::span<const ColorPicture> pictures,
                          std::span<const std::vector<bool>> cell_priority = {});

// Video memory at frame `frame` as a loader has it that starts from
// product.vram and sends, at each frame f from 1, every animated layer's
// transfers of its frame f modulo its frame count.
std::vector<std::uint8_t> frame_vram(const SceneProduct& product, std::int32_t frame);

// Every picture the scene reads, in the order convert_scene takes them: the
// layers' pictures, bg1 first, the sprite sheets, every animated layer's
// frames, the gradient.
std::vector<const ScenePicture*> scene_pictures(const Scene& scene);

}  // namespace tessor
