// The files a scene run writes, from the bytes it has made: each layer's
// tiles and each picture's map, video memory, colour memory, the registers,
// the plan, or one C header in place of the binary files; and the preview,
// drawn from the video memory, colour memory and registers written.
#pragma once

#include "convert/product.hpp"
#include "output/output_file.hpp"
#include "output/output_request.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessor {

struct ScenePictureMap {
    std::string stem;                   // an identifier, unique within its layer
    std::vector<std::uint8_t> entries;  // little-endian, as the layer's map slot reads them
};

struct SceneLayerFiles {
    std::int32_t layer = 1;           // bgN
    std::vector<std::uint8_t> tiles;  // the layer's tile set
    std::int64_t tile_count = 0;
    std::int64_t tiles_at = 0;  // video memory byte addresses
    std::int64_t map_at = 0;
    std::int64_t map_slot_bytes = 0;    // the slot's size, which the map size gives
    std::vector<ScenePictureMap> maps;  // the first is in video memory
};

struct SceneSheetFiles {
    std::string stem;  // an identifier, unique among the sheets
    MetaspriteTables tables;
};

// The sprites every sheet shares: their tiles (at OBSEL's base, where tile
// numbers count from) and their rows at colour memory words 128-255.
struct SceneSpriteFiles {
    std::vector<std::uint8_t> tiles;
    std::int64_t tiles_at = 0;  // video memory byte address
    std::int32_t rows = 0;
    std::vector<SceneSheetFiles> sheets;
};

struct SceneFiles {
    std::string scene_path;  // the scene file as given, for the header's comment
    std::string name;        // the scene's name: a C identifier
    std::string base_path;   // the outputs' folder and the name
    std::vector<SceneLayerFiles> layers;
    std::vector<std::uint8_t> vram;   // 65536 bytes
    std::vector<std::uint8_t> cgram;  // 512 bytes
    std::vector<std::uint8_t> regs;   // (address less 0x2100, value) pairs
    std::string plan;                 // NAME.plan.txt
    std::int32_t palette_rows = 0;    // rows written, of every layer and the sprites
    std::optional<SceneSpriteFiles> sprites;
};

// The files to write, in order: binary files with -b (the sprite tiles as
// NAME_obj.chr and each sheet's frames as NAME_STEM.msp among them), else the
// header; the plan; the preview when asked (the layers only: sprites need
// object memory, which the game's loader fills from the frame tables).
std::vector<PlannedFile> scene_files(const SceneFiles& files, const OutputRequest& request);

// --stats: "NAME: L layers, P pictures, T tiles, R palette rows, E map
// entries, V bytes of video memory used\n" (tiles and map entries as written,
// every layer's; rows of the layers and the sprites; video memory used is
// the tiles, the sprite tiles and the map slots).
std::string scene_stats_line(const SceneFiles& files);

}  // namespace tessor
