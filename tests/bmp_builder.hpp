// Writes small BMP files in memory for the tests, with every header field
// open to being pushed out of range afterwards.
#pragma once

#include "core/byte_buffer.hpp"
#include "core/picture.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tessor::testing {

using Rgb = Color;

struct BmpRecipe {
    std::int32_t width = 8;
    std::int32_t height = 8;
    std::uint16_t bits_per_pixel = 4;
    bool top_down = false;                // stored top row first, with a negative biHeight
    std::uint32_t info_header_size = 40;  // 40, 108 or 124
    std::uint32_t clr_used = 0;           // 0 writes the full table
    std::vector<Rgb> colors;              // missing entries are written black
    // Picture order: row 0 is the top row. Missing pixels are 0.
    std::vector<std::uint8_t> pixels;
};

std::vector<std::uint8_t> build_bmp(const BmpRecipe& recipe);

// Little-endian field pokes for malformed files.
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

ByteBuffer to_buffer(const std::vector<std::uint8_t>& bytes);

// The picture the BMP reader makes of the recipe's file; the recipe must be valid.
IndexedPicture picture_of(const BmpRecipe& recipe);

// Reads and writes whole files for the tests that go through the file system.
std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace tessor::testing
