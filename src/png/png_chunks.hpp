// The chunk structure of a PNG file, checked without decoding any pixels:
// both decoders trust it, so a cut or damaged file gets the same answer from
// each of them, whatever the system's own codec would let through.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessor {

inline constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// IHDR's colour types.
inline constexpr std::uint8_t png_grey = 0;
inline constexpr std::uint8_t png_truecolour = 2;
inline constexpr std::uint8_t png_palette = 3;
inline constexpr std::uint8_t png_grey_alpha = 4;
inline constexpr std::uint8_t png_truecolour_alpha = 6;

[[nodiscard]] bool has_png_signature(std::span<const std::uint8_t> bytes);

// The CRC-32 that PNG puts after each chunk (over its type and data).
[[nodiscard]] std::uint32_t png_crc32(std::span<const std::uint8_t> bytes);

// What IHDR and PLTE say; fields exactly as stored.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
    bool interlaced = false;
    std::span<const std::uint8_t> palette;  // PLTE's data, three bytes an entry; may be empty
    // tRNS's data, checked against the colour type: a palette picture's
    // alphas (at most one a PLTE entry), or the transparent colour of a grey
    // (one 16-bit sample) or truecolour (three) picture. Empty without a
    // valid tRNS.
    std::span<const std::uint8_t> transparency;
};

// A file is checked in the order it is read: `header` is set when every chunk
// up to the first IDAT is whole, has its CRC, and IHDR (first) and PLTE (for
// a palette picture) are valid; `complete` when, in addition, the image data
// chunks follow one another and every chunk through IEND is whole with its CRC.
struct PngStructure {
    std::optional<PngHeader> header;
    bool complete = false;
    // The data of each IDAT chunk, in file order: together one zlib stream.
    std::vector<std::span<const std::uint8_t>> image_data;
};

PngStructure walk_png_chunks(std::span<const std::uint8_t> bytes);

}  // namespace tessor
