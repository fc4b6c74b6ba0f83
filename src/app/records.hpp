// The records that the stages of a conversion hand to each other.
#pragma once

#include "app/byte_buffer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessor {

// What the command line asked for. Filled by parse_options only.
struct ConvertSettings {
    bool tiles_enabled = true;
    bool palette_enabled = true;
    bool binary_output = false;
    std::int32_t color_count = 16;  // 16 or 256
    // Held modulo 256: only those bits can change an output byte, and a sum with a
    // colour index can then never overflow or turn negative.
    std::int32_t color_shift = 0;
};

// A validated 4- or 8-bit bitmap. Every offset below lies inside `file_bytes`
// together with everything that is read from it.
struct BmpImage {
    ByteBuffer file_bytes;
    std::int32_t pixel_offset = 0;
    std::int32_t width = 0;   // pixels, a non-negative multiple of 8
    std::int32_t height = 0;  // pixels, a non-negative multiple of 8
    bool top_down = false;
    std::uint32_t bits_per_pixel = 0;  // 4 or 8
    std::int64_t color_table_offset = 0;
    std::int32_t color_table_entries = 0;
};

// The encoded tiles, in reading order. `write_pos` ends equal to the size.
struct TileBuffer {
    ByteBuffer bytes;
    std::size_t write_pos = 0;
};

// SNES colour words by palette slot; only the first `color_count` are written out.
struct PaletteTable {
    std::array<std::uint16_t, 256> words{};
};

// All outputs are `base_path` plus an extension; identifiers derive from `symbol_name`.
struct OutputNames {
    std::string base_path;
    std::string symbol_name;
};

}  // namespace tessor
