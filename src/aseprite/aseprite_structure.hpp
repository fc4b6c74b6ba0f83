// The chunks of an Aseprite file read into plain records: the layer tree, each
// frame's cels (their pixels still where the file holds them), the palette of
// the first frame and the tags. Every size is checked against the bytes that
// hold it, so later steps only ever look inside the file.
#pragma once

#include "core/file_problem.hpp"
#include "core/picture.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tessor {

struct AsepriteHeader {
    std::uint16_t frames = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t depth = 0;      // bits a pixel: 8 indexed, 16 grey and alpha, 32 RGBA
    bool layer_opacity = false;   // layers' opacity fields hold their opacity
    bool group_blending = false;  // groups are composed on their own, then blended
    std::uint16_t speed = 0;      // the old files' duration of every frame, in ms
    std::uint8_t transparent_index = 0;
};

struct AsepriteLayer {
    static constexpr std::uint16_t image = 0;
    static constexpr std::uint16_t group = 1;
    static constexpr std::uint16_t tilemap = 2;

    std::uint16_t flags = 0;
    std::uint16_t type = image;
    std::uint16_t blend_mode = 0;
    std::uint8_t opacity = 255;
    std::string name;
    std::int64_t parent = -1;  // the group it sits in, or -1 at the top
};

struct AsepriteCel {
    static constexpr std::uint16_t raw = 0;
    static constexpr std::uint16_t linked = 1;
    static constexpr std::uint16_t compressed = 2;
    static constexpr std::uint16_t tilemap = 3;

    std::uint16_t layer = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint8_t opacity = 255;
    std::uint16_t type = raw;
    std::int16_t z_index = 0;
    std::uint16_t width = 0;  // raw and compressed cels
    std::uint16_t height = 0;
    std::uint16_t linked_frame = 0;      // linked cels
    std::span<const std::uint8_t> data;  // the pixels, raw or zlib, inside the file
};

struct AsepriteFrameCels {
    std::uint16_t duration_ms = 0;
    std::vector<AsepriteCel> cels;
};

struct AsepriteTag {
    std::uint16_t from = 0;
    std::uint16_t to = 0;
    std::string name;
};

struct AsepriteStructure {
    AsepriteHeader header;
    std::vector<AsepriteLayer> layers;  // in the file's order: bottom to top
    std::vector<AsepriteFrameCels> frames;
    std::vector<Color> colors;         // the first frame's palette, at most 256 entries
    std::vector<std::uint8_t> alphas;  // an alpha for each colour
    std::vector<AsepriteTag> tags;
};

using StructureResult = std::variant<AsepriteStructure, FileProblem>;

// The header's magic 0xA5E0 at offset 4 and, where the file is long enough to
// hold one, the first frame's magic 0xF1FA.
[[nodiscard]] bool has_aseprite_signature(std::span<const std::uint8_t> bytes);

// Reads the header and every frame's chunks. Chunks the picture does not need
// (user data, slices, tilesets, colour profiles, ...) are skipped whole.
StructureResult read_aseprite_structure(std::span<const std::uint8_t> bytes);

}  // namespace tessor
