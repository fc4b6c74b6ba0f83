#include "bmp_builder.hpp"

#include "bmp/bmp_reader.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace tessor::testing {

void put_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

std::vector<std::uint8_t> build_bmp(const BmpRecipe& recipe) {
    const std::uint32_t full_table = 1U << recipe.bits_per_pixel;
    const std::uint32_t entries =
        recipe.clr_used > 0 && recipe.clr_used < full_table ? recipe.clr_used : full_table;
    const auto width = static_cast<std::size_t>(recipe.width);
    const auto height = static_cast<std::size_t>(recipe.height);
    const std::size_t unpadded = recipe.bits_per_pixel == 8 ? width : (width + 1) / 2;
    const std::size_t stride = (unpadded + 3) / 4 * 4;
    const std::size_t table_offset = 14 + recipe.info_header_size;
    const std::size_t pixel_offset = table_offset + 4 * entries;

    std::vector<std::uint8_t> bytes(pixel_offset + stride * height, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_u32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    put_u32(bytes, 10, static_cast<std::uint32_t>(pixel_offset));
    put_u32(bytes, 14, recipe.info_header_size);
    put_u32(bytes, 18, static_cast<std::uint32_t>(recipe.width));
    put_u32(bytes, 22,
            static_cast<std::uint32_t>(recipe.top_down ? -recipe.height : recipe.height));
    put_u16(bytes, 26, 1);
    put_u16(bytes, 28, recipe.bits_per_pixel);
    put_u32(bytes, 34, static_cast<std::uint32_t>(stride * height));
    put_u32(bytes, 46, recipe.clr_used);

    for (std::size_t i = 0; i < entries && i < recipe.colors.size(); ++i) {
        bytes[table_offset + 4 * i] = recipe.colors[i].blue;
        bytes[table_offset + 4 * i + 1] = recipe.colors[i].green;
        bytes[table_offset + 4 * i + 2] = recipe.colors[i].red;
    }

    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t stored_row = recipe.top_down ? y : height - 1 - y;
        std::uint8_t* row = bytes.data() + pixel_offset + stored_row * stride;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t index = y * width + x;
            const std::uint8_t value = index < recipe.pixels.size() ? recipe.pixels[index] : 0;
            if (recipe.bits_per_pixel == 8) {
                row[x] = value;
            } else {
                // The left pixel of each pair sits in the high nibble.
                row[x / 2] |=
                    static_cast<std::uint8_t>(x % 2 == 0 ? (value & 15) << 4 : value & 15);
            }
        }
    }
    return bytes;
}

ByteBuffer to_buffer(const std::vector<std::uint8_t>& bytes) {
    ByteBuffer buffer = allocate_bytes(bytes.size());
    if (!bytes.empty()) std::memcpy(buffer.data.get(), bytes.data(), bytes.size());
    return buffer;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

IndexedPicture picture_of(const BmpRecipe& recipe) {
    PictureResult read =
        read_bmp(to_buffer(build_bmp(recipe)), std::numeric_limits<std::int64_t>::max());
    // A broken recipe is a broken test, not a case to go on with.
    if (read.error) std::abort();
    return std::move(read.picture);
}

}  // namespace tessor::testing
