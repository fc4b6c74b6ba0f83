// A scene file: one screen of a game, its mode, its layers and the pictures
// on them, and its sprite sheets, read from TOML into a plain record. Reading
// checks everything that needs no picture: the keys, their types and values,
// the layers the mode has, the names the outputs will take, the alignment of
// given addresses. What needs the pictures (sizes, overlaps) is the plan's.
#pragma once

#include "core/picture.hpp"
#include "scene/vram_plan.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessor {

struct ScenePicture {
    std::string written;   // as the scene file writes it, for messages
    std::string resolved;  // as seen from the scene file's folder, for opening
    std::string stem;      // its file name's stem made an identifier: names its outputs
    std::int32_t line = 0;
    // Not empty: the picture is this tile layer (its name as the map gives
    // it) of the Tiled map `resolved` names.
    std::string tiled_layer;
    std::int32_t tiled_layer_line = 0;  // of the `layer` key
};

struct SceneLayer {
    std::int32_t layer = 1;              // bgN
    std::int32_t colours = 16;           // 4 or 16, as the mode gives the layer
    std::int32_t line = 0;               // of its table
    std::vector<ScenePicture> pictures;  // at least one, stems unique
    bool priority = false;               // sets bit 13 of every map entry (bg3 of mode 1:
                                         // and BGMODE bit 3, in front of bg1 and bg2)
    std::optional<Color> transparent;    // pixels of this 8-bit colour are colour 0
    std::optional<GivenAddress> tiles_at;
    std::optional<GivenAddress> map_at;
    // Animated: every frame, frame 0 first (the layer's one picture); the
    // cells that change between them get tiles of their own.
    std::vector<ScenePicture> frames;
    std::int32_t frames_line = 0;  // of its key
};

struct SceneSpriteSheet {
    ScenePicture picture;
    std::int32_t frame_width = 0;  // multiples of 8, 8 to 128
    std::int32_t frame_height = 0;
    std::int32_t origin_x = 0;  // any point, also outside the frame
    std::int32_t origin_y = 0;
    std::optional<Color> transparent;  // pixels of this 8-bit colour are not drawn
};

struct SceneSprites {
    std::uint8_t size_select = 0;          // OBSEL bits 5-7: 0 is 8/16, the default
    std::vector<SceneSpriteSheet> sheets;  // at least one, stems unique
    std::int32_t line = 0;                 // of its table
};

struct Scene {
    std::string name;            // a C identifier
    std::int32_t name_line = 1;  // of its key; 1 for the name the file's stem gives
    std::int32_t mode = 1;
    std::optional<Color> backdrop;   // CGRAM word 0 (what colour 0 shows); black unless given
    std::vector<SceneLayer> layers;  // bg1 first
    std::optional<SceneSprites> sprites;
    // The backdrop line by line: a picture 224 tall, each line's first pixel.
    std::optional<ScenePicture> gradient;
};

struct SceneFileError {
    std::int32_t line = 0;
    std::string what;  // in words, without the file or the line
};

using SceneFileResult = std::variant<Scene, SceneFileError>;

// `text` is the file's contents and `path` the file as given: the default
// name comes from its stem and pictures are resolved from its folder. Of
// several faults the one on the earliest line is given.
SceneFileResult read_scene(std::string_view text, std::string_view path);

// "FILE:LINE: what", the form every message about a scene file takes.
std::string scene_error_text(std::string_view path, std::int32_t line, const std::string& what);

}  // namespace tessor
