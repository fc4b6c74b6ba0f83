// The chunk structure of a PNG file, checked without decoding any pixels:
// both decoders trust it, so a cut or damaged file gets the same answer from
// each of them, whatever the system's own codec would let through.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tessor {

inline constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

[[nodiscard]] bool has_png_signature(std::span<const std::uint8_t> bytes);

// What IHDR and PLTE say; fields exactly as stored.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
    bool interlaced = false;
    std::span<const std::uint8_t> palette;  // PLTE's data, three bytes an entry; may be empty
};

// A file is checked in the order it is read: `header` is set when every chunk
// up to the first IDAT is whole, has its CRC, and IHDR (first) and PLTE (for
// a palette picture) are valid; `complete` when, in addition, the image data
// chunks follow one another and every chunk through IEND is whole with its CRC.
struct PngStructure {
    std::optional<PngHeader> header;
    bool complete = false;
};

PngStructure walk_png_chunks(std::span<const std::uint8_t> bytes);

}  // namespace tessor
