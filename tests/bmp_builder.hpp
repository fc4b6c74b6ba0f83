// Writes small BMP files in memory for the tests, with every header field
// open to being pushed out of range afterwards.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessor::testing {

using Rgb = Color;

struct BmpRecipe {
    std::int32_t width = 8;
    std::int32_t height = 8;
    // 1, 4 or 8 with a colour table, 16, 24 or 32 without (any other value is
    // written as it is).
    std::uint16_t bits_per_pixel = 4;
    // 0 stores the rows; 1 (RLE8) and 2 (RLE4) run-length encode the pixels,
    // unless `compressed` gives the data to store in their place; 3 stores the
    // rows with `masks`.
    std::uint32_t compression = 0;
    std::optional<std::vector<std::uint8_t>> compressed;
    bool top_down = false;                // stored top row first, with a negative biHeight
    std::uint32_t info_header_size = 40;  // 40, 108 or 124
    std::uint32_t clr_used = 0;           // 0 writes the full table (none at 16 bits and more)
    std::vector<Rgb> colors;              // missing entries are written black
    // Picture order: row 0 is the top row. Missing pixels are 0.
    std::vector<std::uint8_t> pixels;
    // 16, 24 and 32 bits: each pixel's stored value, in picture order. Missing ones are 0.
    std::vector<std::uint32_t> values;
    // Bit fields: the red, green, blue and alpha masks, written inside a header
    // of 52 bytes or more (alpha from 56 on), else the three colour masks
    // right behind the header.
    std::array<std::uint32_t, 4> masks{};
};

std::vector<std::uint8_t> build_bmp(const BmpRecipe& recipe);

// A plain run-length encoder: runs of three or more equal pixels as runs (a
// run of colour 0 that ends its row is left out, as is the last row's),
// shorter stretches in absolute mode where it allows, each row ended by the
// end-of-line escape and the picture by the end-of-bitmap one. Rows in file
// order (bottom-up), `bits` 8 or 4.
std::vector<std::uint8_t> rle_encode(const std::vector<std::uint8_t>& pixels, std::int32_t width,
                                     std::int32_t height, int bits);

// Little-endian field pokes for malformed files.
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

ByteBuffer to_buffer(const std::vector<std::uint8_t>& bytes);

// The picture the BMP reader makes of the recipe's file; the recipe must be valid.
IndexedPicture picture_of(const BmpRecipe& recipe);
ColorPicture color_picture_of(const BmpRecipe& recipe);

// Reads and writes whole files for the tests that go through the file system.
std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace tessor::testing
